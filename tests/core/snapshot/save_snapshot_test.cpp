/*
 * Drives the save_snapshot and load_snapshot commands against a store and checks what is stored,
 * replied, logged and emitted. The fixture serves both commands, so a test saves a snapshot as
 * JSON arguments and reads it back with load_snapshot or with SQL inside with_store. Some tests
 * compare the two ways of reading a payload, from its text and from a parsed tree; a parameterised
 * one runs refusals that must leave the stored rows as they were; others cover privacy, note
 * groups and rollback. Whatever a test plants in the store or its privacy state has to be there
 * before the save it should influence.
 */
#include "snapshot/save_snapshot.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "core/store/snapshot_generator.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "commands/diagnostics.h"
#include "snapshot/load_snapshot.h"

namespace quorvelle::snapshot {
namespace {

using commands::Json;
using store::testing::exec;
using store::testing::int_of;
using store::testing::text_of;

// Keeps each event as one line, the name, a space and the dumped context, so that tests can
// compare whole strings. Both methods take the mutex, so an event logged on another thread cannot
// race with a test that reads.
class RecordingDiagnostics : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const nlohmann::json& context) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(name) + " " + context.dump());
    }
    // Hands out a copy made under the lock, which stays valid while further events are added.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    // Mutable because lines() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Seals by prefixing, so that tests can see what was sealed; stored notes cannot be sealed in place.
class SealingPrivacyLayer : public fakes::FakePrivacyLayer {
  public:
    // Ignores its second argument and always succeeds: "日记" becomes "quorvelle-private-v1:日记". A
    // refusal seen with this layer therefore never comes from this call.
    [[nodiscard]] std::expected<std::string, std::string> protect_private_text(
        std::string_view text, std::string_view) const override {
        return std::string(privacy::kPrivateTextPrefix) + std::string(text);
    }
};

class SaveSnapshotTest : public commands::fixtures::DataSpaceFixture<SealingPrivacyLayer> {
  protected:
    SaveSnapshotTest() { serve({save_snapshot_command(), load_snapshot_command()}); }
    void SetUp() override {
        // Registered ahead of the base class's SetUp, so whatever that step starts already finds
        // the recorder.
        app.registry.manage<commands::Diagnostics>(diagnostics);
        DataSpaceFixture::SetUp();
    }

    // The snapshot travels as JSON, not as a C++ object, so a field that the serialiser dropped
    // would be missing from the save too. Without remarks the key "timelineRemarks" is left out
    // altogether, which differs from sending an empty array.
    commands::Outcome save(const model::AppSnapshot& snapshot, std::optional<Json> remarks = std::nullopt) {
        Json arguments{{"snapshot", Json::parse(model::snapshot_to_json(snapshot))}};
        if (remarks)
            arguments["timelineRemarks"] = *remarks;
        return call("save_snapshot", std::move(arguments));
    }

    static model::AppSnapshot small() {
        model::AppSnapshot snapshot;
        model::CategoryRecord list;
        list.id = "list";
        list.title = "待办";
        model::CategoryRecord note;
        note.id = "note";
        note.kind = 0;
        note.sort_order = 1;
        // One timeline entry with the id "e1"; the refusal cases point at it, or at "gone", which
        // is not there.
        note.content = R"(zq-timeline-v1:{"version":1,"entries":[{"id":"e1","text":"记录"}]})";
        snapshot.categories = {list, note};
        model::TodoRecord todo;
        todo.id = "a";
        todo.title = "写报告";
        todo.category_id = "list";
        todo.created_at = "c";
        snapshot.todos = {todo};
        snapshot.settings = Json{{"themeId", "warm-order"}};
        return snapshot;
    }

    // Shared between the registry and the test, so the test sees the lines that the command
    // logged.
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
};

// The forty rounds use the same store, so every save after the first also has to replace what the
// round before left behind.
TEST_F(SaveSnapshotTest, SavedSnapshotsLoadBackThroughTheCommands) {
    store::testing::SnapshotGenerator generator(7);
    for (int round = 0; round < 40; ++round) {
        model::AppSnapshot snapshot = generator.next();
        // Every snapshot shares a list with the store, so that emptying the to-dos is allowed.
        snapshot.categories.front().id = "shared";
        // The sources are dropped before saving, so this round trip says nothing about
        // source_timeline_record.
        for (model::TodoRecord& todo : snapshot.todos)
            todo.source_timeline_record.reset();
        const auto saved = save(snapshot);
        ASSERT_TRUE(saved.ok) << saved.value;
        // Success carries no data: the reply is JSON null.
        EXPECT_EQ(saved.value, nullptr);
        const auto loaded = call("load_snapshot", Json::object());
        ASSERT_TRUE(loaded.ok) << loaded.value;
        // The loaded value is compared with as_loaded(snapshot), not with the snapshot itself.
        // Parsing and dumping it again gives both sides the same formatting, so the strings can be
        // compared.
        Json expected = Json::parse(model::snapshot_to_json(store::testing::as_loaded(snapshot)));
        Json actual = loaded.value;
        // The load reply has a "privacy" key that the serialised snapshot lacks.
        actual.erase("privacy");
        ASSERT_EQ(actual.dump(), expected.dump()) << "round " << round;
    }
    // Successful saves leave no log line, and these emit nothing either; an event is expected once
    // something is protected, as a later test shows.
    EXPECT_TRUE(diagnostics->lines().empty());
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_TRUE(std::filesystem::exists(temp / "backups"));
}

// The bridge's road for a save: the records straight from the text where that is sure, the tree road
// otherwise. Wherever the text road answers, the arguments equal the tree road's to the last field.
TEST_F(SaveSnapshotTest, ThePayloadTextRoadReadsWhatTheTreeRoadReads) {
    // Both readers take the command's description as their first argument, so the comparison runs
    // on the same parameters.
    const commands::Command* command = dispatcher().find("save_snapshot");
    ASSERT_NE(command, nullptr);
    store::testing::SnapshotGenerator generator(11);
    struct Case {
        std::string payload;
        // True where the text reader has to answer by itself; false where it has to decline, no
        // matter whether the tree reader would accept the payload or refuse it.
        bool parsed_road;
    };
    std::vector<Case> cases;
    for (int round = 0; round < 30; ++round) {
        const std::string text = model::snapshot_to_json(generator.next());
        cases.push_back({R"({"snapshot":)" + text + "}", true});
        // With the remarks in front, the text reader cannot count on the snapshot being the first
        // key.
        cases.push_back({R"({"timelineRemarks":[{"todoId":"t","content":"记"}],"snapshot":)" + text + "}", true});
    }
    const std::string good = model::snapshot_to_json(small());
    // A null for the remarks does not make the text road decline; the check further down then
    // wants both roads to agree on whether the key is present.
    cases.push_back({R"({"snapshot":)" + good + R"(,"timelineRemarks":null})", true});
    // A repeated key keeps its last occurrence on the tree road, so the text road leaves it.
    cases.push_back({R"({"snapshot":{"todos":[],"todos":[{"title":"b"}]}})", false});
    // Repeats must be noticed inside the settings too, where the tree would end up with {"a":2}.
    cases.push_back({R"({"snapshot":{"settings":{"a":1,"a":2}}})", false});
    cases.push_back({R"({"snapshot":)" + good + R"(,"snapshot":{}})", false});
    // Values the tree reader refuses or converts, and texts simdjson refuses.
    cases.push_back({R"({"snapshot":{"schemaVersion":-0}})", true});  // the integer 0 on both roads
    // Unlike -0 above, -0.0 is a floating-point number; the text road declines it in a typed field
    // and, in the next case, in the settings.
    cases.push_back({R"({"snapshot":{"schemaVersion":-0.0}})", false});
    cases.push_back({R"({"snapshot":{"settings":{"x":-0.0}}})", false});
    cases.push_back({R"({"snapshot":{"schemaVersion":1.5}})", false});
    cases.push_back({R"({"snapshot":{"todos":null}})", false});
    // Thirty digits fit no 64-bit integer. The tree parser falls back to a double, and the text
    // road leaves the number alone.
    cases.push_back({R"({"snapshot":{"settings":123456789012345678901234567890}})", false});
    cases.push_back({R"({"snapshot":"x"})", false});
    cases.push_back({R"({"snapshot":null})", false});
    cases.push_back({R"({"timelineRemarks":[]})", false});
    // The snapshot alone could be read, but the draft lacks "content": one bad argument makes the
    // text road decline the whole payload, not just that argument.
    cases.push_back({R"({"snapshot":{},"timelineRemarks":[{"todoId":"t"}]})", false});
    cases.push_back({R"({"snapshot":{},"timelineRemarks":{}})", false});
    // The escape is a low surrogate without its high half, which stands for no character.
    cases.push_back({R"({"snapshot":{"settings":"\udc00"}})", false});
    // The first value is complete, but a second one follows it, so the payload as a whole is not a
    // single JSON document.
    cases.push_back({R"({"snapshot":{}} [])", false});
    for (const Case& c : cases) {
        // Cut to 200 bytes, so that a failure names its case without printing a whole generated
        // snapshot.
        SCOPED_TRACE(c.payload.substr(0, 200));
        auto parsed = commands::read_payload_parsed(*command, c.payload);
        EXPECT_EQ(parsed.has_value(), c.parsed_road);
        // Declined payloads are not compared, and some could not be: the one with a trailing array
        // would make Json::parse throw.
        if (!parsed)
            continue;
        // Needed only as input for read_parameters. No handler runs, so the reply channel gets a
        // callback that does nothing.
        const commands::Invocation tree_call{"save_snapshot", Json::parse(c.payload), "main",
                                             commands::ReplyChannel([](commands::Outcome) {})};
        auto tree = commands::read_parameters(*command, tree_call, app);
        ASSERT_TRUE(tree.has_value()) << tree.error();
        // Each side must hold exactly an AppSnapshot, since any_cast to a reference throws
        // std::bad_any_cast for another type.
        EXPECT_EQ(std::any_cast<const model::AppSnapshot&>(parsed->at("snapshot")),
                  std::any_cast<const model::AppSnapshot&>(tree->at("snapshot")));
        using Drafts = std::vector<model::TimelineRemarkDraft>;
        // Presence is settled before contents: once both agree, asking the tree alone is enough to
        // read the key from both.
        ASSERT_EQ(parsed->contains("timelineRemarks"), tree->contains("timelineRemarks"));
        if (tree->contains("timelineRemarks")) {
            EXPECT_EQ(std::any_cast<const Drafts&>(parsed->at("timelineRemarks")),
                      std::any_cast<const Drafts&>(tree->at("timelineRemarks")));
        }
    }
}

// A save handed over as the bridge hands it, read ahead from the text, stores what the tree road stores.
TEST_F(SaveSnapshotTest, ASaveReadAheadFromTheTextLoadsBack) {
    const commands::Command* command = dispatcher().find("save_snapshot");
    ASSERT_NE(command, nullptr);
    const model::AppSnapshot snapshot = small();
    auto read_ahead =
        commands::read_payload_parsed(*command, R"({"snapshot":)" + model::snapshot_to_json(snapshot) + "}");
    ASSERT_TRUE(read_ahead.has_value());
    fakes::ReplyRecorder replies;
    // The arguments are an empty object, so a snapshot that ends up in the store can only have
    // come from read_ahead.
    auto handed = fakes::make_invocation("save_snapshot", Json::object(), "main", replies);
    handed.read_ahead = std::move(*read_ahead);
    ASSERT_TRUE(dispatcher().invoke_handler(std::move(handed)));
    // The handler may finish after invoke_handler has returned, so the reply is awaited before the
    // outcome is read and the load is started.
    ASSERT_TRUE(replies.wait_for(1));
    ASSERT_TRUE(replies.outcomes().at(0).ok) << replies.outcomes().at(0).value;
    const auto loaded = call("load_snapshot", Json::object());
    ASSERT_TRUE(loaded.ok) << loaded.value;
    Json expected = Json::parse(model::snapshot_to_json(store::testing::as_loaded(snapshot)));
    Json actual = loaded.value;
    actual.erase("privacy");
    EXPECT_EQ(actual.dump(), expected.dump());
}

TEST_F(SaveSnapshotTest, AGuardRefusalIsRepliedUnlogged) {
    // This file in the data folder is enough to stop the save. The user gets a reply, but no
    // storage.save_failed line is logged, unlike for the refusals below.
    fakes::write_file(temp / "migration-pending.sealed", "journal");
    const auto outcome = save(small());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("备份恢复尚未完成，请重启Quorvelle完成自动回退，暂时不要继续编辑"));
    EXPECT_TRUE(diagnostics->lines().empty());
}

struct RefusalCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Runs after a first accepted save and before the one to be refused. It can change the
    // snapshot to send, the remarks or the store, so a case may set up either side of a conflict.
    std::function<void(model::AppSnapshot&, Json& remarks, store::Store&)> arrange;
    const char* reply;
};

// Takes its parameter through WithParamInterface because SaveSnapshotTest already brings in
// ::testing::Test, which TestWithParam would add a second time.
class SaveRefusalTest : public SaveSnapshotTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SaveRefusalTest, IsRepliedLoggedAndLeavesTheStoreUnchanged) {
    // Fills the store first, so that there are rows which a failing save could damage.
    ASSERT_TRUE(save(small()).ok);
    model::AppSnapshot snapshot = small();
    // Would show up in the rows if the refused save wrote even this one to-do.
    snapshot.todos.front().title = "changed";
    Json remarks = Json::array();
    std::string before;
    with_store([&](store::Store& store) {
        GetParam().arrange(snapshot, remarks, store);
        // Taken after arrange, since a case may change rows itself, as RestoredBackup does with
        // app_settings. An earlier picture could differ although the save wrote nothing.
        before = model::snapshot_to_json(*store::load_all_rows(store));
    });
    const auto outcome = save(snapshot, remarks);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json(GetParam().reply));
    // One line for the whole test: the accepted save adds none, and the refused one logs the kind
    // of error but not the text of the reply.
    EXPECT_EQ(diagnostics->lines(),
              std::vector<std::string>{R"(storage.save_failed {"errorKind":"storage"})"});
    with_store([&](store::Store& store) {
        EXPECT_EQ(model::snapshot_to_json(*store::load_all_rows(store)), before);
    });
}

// Builds a to-do that names a timeline entry as its source. The ids come from the caller, so a
// case can pick an entry that small() holds, "note" with "e1", or one that it does not.
model::TodoRecord from_entry(std::string id, std::string note, std::string entry) {
    model::TodoRecord todo;
    todo.id = std::move(id);
    todo.category_id = "list";
    todo.created_at = "c";
    todo.source_timeline_record = model::TimelineRecordSource{std::move(note), std::move(entry)};
    return todo;
}

// A well-formed draft for the to-do "b", so in the cases that use it the refusal comes from the
// to-do or its note and not from the draft.
const Json kDraftFor_b = Json::array({{{"todoId", "b"}, {"content", R"(zq-rich-note-v1:{"type":"doc"})"}}});

INSTANTIATE_TEST_SUITE_P(
    Refusals, SaveRefusalTest,
    ::testing::Values(
        RefusalCase{"TrashedDraftTodo",
                    [](model::AppSnapshot& s, Json& r, store::Store&) {
                        s.todos.push_back(from_entry("b", "note", "e1"));
                        // Note and entry both exist, so the deletion mark alone makes the target
                        // invalid.
                        s.todos.back().deleted_at = "d";
                        r = kDraftFor_b;
                    },
                    "导入数据无效：待办已失效"},
        RefusalCase{"RemovedEntry",
                    [](model::AppSnapshot& s, Json& r, store::Store&) {
                        // The note is there, but its only entry is "e1".
                        s.todos.push_back(from_entry("b", "note", "gone"));
                        r = kDraftFor_b;
                    },
                    "导入数据无效：找不到原时间轴记录，请重新打开便签"},
        RefusalCase{"ArchivedNote",
                    [](model::AppSnapshot& s, Json& r, store::Store&) {
                        // The entry is still in the note's content; archiving alone gives the same
                        // reply as a removed entry.
                        s.categories[1].is_archived = true;
                        s.todos.push_back(from_entry("b", "note", "e1"));
                        r = kDraftFor_b;
                    },
                    "导入数据无效：找不到原时间轴记录，请重新打开便签"},
        RefusalCase{"LockedNote",
                    [](model::AppSnapshot& s, Json& r, store::Store& store) {
                        // The protection is set in the store and nothing unlocks the note, while
                        // the snapshot itself does not mention a lock.
                        store.privacy().config.protected_notes = {"note"};
                        s.todos.push_back(from_entry("b", "note", "e1"));
                        r = kDraftFor_b;
                    },
                    "导入数据无效：便签已锁定，请先输入隐私锁密码"},
        RefusalCase{"ImageInAPlainDraft",
                    [](model::AppSnapshot&, Json& r, store::Store&) {
                        // The to-do "a" exists and has no timeline source, which leaves the image
                        // node in the draft as the reason for the refusal.
                        r = Json::array(
                            {{{"todoId", "a"},
                              {"content", R"(zq-rich-note-v1:{"type":"doc","content":[{"type":"noteImage",)"
                                          R"("attrs":{"attachmentId":"i"}}]})"}}});
                    },
                    "导入数据无效：草稿中的图片尚未保存"},
        RefusalCase{"RestoredBackup",
                    [](model::AppSnapshot& s, Json&, store::Store& store) {
                        // The store is now at "g2" while the snapshot below still says "g1", so
                        // its contents date from before the restore.
                        exec(store.connection(),
                             R"(UPDATE app_settings SET json='{"migrationGeneration":"g2"}')");
                        s.settings["migrationGeneration"] = "g1";
                    },
                    "导入数据无效：备份已恢复，请重新加载当前内容后再编辑"},
        RefusalCase{"GroupsNotLoaded",
                    [](model::AppSnapshot&, Json&, store::Store& store) {
                        // The snapshot carries no "noteLibraryData", so it does not tell which
                        // notes belong to the protected group.
                        store.privacy().config.protected_groups = {"g"};
                    },
                    "导入数据无效：便签分组信息尚未加载，未改变隐私保护"},
        RefusalCase{"SealedPlainNote",
                    [](model::AppSnapshot& s, Json&, store::Store&) {
                        // The content already has the sealing prefix although nothing in the store
                        // is protected.
                        s.categories[1].content = "quorvelle-private-v1:AAAA";
                    },
                    "导入数据无效：不能导入缺少隐私锁配置的受保护内容"},
        RefusalCase{"UnloadedEmptyPanel",
                    [](model::AppSnapshot& s, Json&, store::Store&) {
                        // Emptying the to-dos is not enough to be refused. Both category ids
                        // change as well, so that the snapshot has none in common with the store.
                        s.todos.clear();
                        s.categories[0].id = "fresh-list";
                        s.categories[1].id = "fresh-note";
                    },
                    "拒绝用未加载的空面板覆盖已有待办"},
        RefusalCase{"TagThatNoTagHas",
                    [](model::AppSnapshot& s, Json&, store::Store&) { s.todos[0].tag_ids = {"missing"}; },
                    "数据库错误：FOREIGN KEY constraint failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of RestoredBackup and UnloadedEmptyPanel: the generations match, and "list" is
// still shared with the store, so the empty to-do list is taken at its word and the row count goes
// from 1 to 0.
TEST_F(SaveSnapshotTest, TheSameRestoreGenerationPassesAndEmptyingTheListIsAllowed) {
    ASSERT_TRUE(save(small()).ok);
    with_store([](store::Store& store) {
        exec(store.connection(), R"(UPDATE app_settings SET json='{"migrationGeneration":"g2"}')");
    });
    model::AppSnapshot snapshot = small();
    snapshot.settings["migrationGeneration"] = "g2";
    snapshot.todos.clear();
    const auto outcome = save(snapshot);
    ASSERT_TRUE(outcome.ok) << outcome.value;
    with_store(
        [](store::Store& store) { EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM todos"), 0); });
}

TEST_F(SaveSnapshotTest, AnythingProtectedEmitsPrivacyChangedAfterEverySave) {
    with_store([](store::Store& store) { store.privacy().config.protected_notes = {"note"}; });
    model::AppSnapshot snapshot = small();
    ASSERT_TRUE(save(snapshot).ok);
    ASSERT_TRUE(save(snapshot).ok);
    const auto events = app.emitted();
    // Saving the same snapshot twice gives two events, so the event follows each save and not a
    // change of the protected set.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "privacy-changed");
    EXPECT_EQ(events[0].payload.at("protectedIds"), Json::array({"note"}));
}

TEST_F(SaveSnapshotTest, StoredReminderMessagesOfExistingNotesAreKept) {
    model::AppSnapshot snapshot = small();
    ASSERT_TRUE(save(snapshot).ok);
    // The messages are planted directly in the store and the saved snapshot has none, so what
    // remains must come from there. Message "a" names the existing note and stays; "b" names
    // "deleted", which is no category, and goes.
    with_store([](store::Store& store) {
        exec(store.connection(),
             R"(UPDATE app_settings SET json='{"timelineReminderMessages":[{"id":"a","noteId":"note"},)"
             R"({"id":"b","noteId":"deleted"}]}')");
    });
    ASSERT_TRUE(save(snapshot).ok);
    with_store([](store::Store& store) {
        const Json settings = Json::parse(text_of(store.connection(), "SELECT json FROM app_settings"));
        EXPECT_EQ(settings.at("timelineReminderMessages"), Json::array({{{"id", "a"}, {"noteId", "note"}}}));
    });
}

TEST_F(SaveSnapshotTest, ALockedProtectedNoteKeepsItsStoredVersionAndCannotBeDeleted) {
    model::AppSnapshot snapshot = small();
    snapshot.categories[1].content = "日记";
    // Protected before the first save, so that "日记" is sealed as it is written.
    with_store([](store::Store& store) { store.privacy().config.protected_notes = {"note"}; });
    ASSERT_TRUE(save(snapshot).ok);

    model::AppSnapshot later = small();
    // A locked note arrives with its flag set and no content; writing that as it stands would wipe
    // the stored text.
    later.categories[1].privacy_locked = true;
    later.categories[1].content.clear();
    later.categories[1].title = "变了";
    ASSERT_TRUE(save(later).ok);
    // Next the note is left out altogether, which for an unprotected note would mean deletion.
    later.categories.pop_back();
    ASSERT_TRUE(save(later).ok);
    with_store([](store::Store& store) {
        EXPECT_EQ(text_of(store.connection(), "SELECT content FROM categories WHERE id='note'"),
                  "quorvelle-private-v1:日记");
        // small() gives the note no title, so an empty one here shows that "变了" was not written.
        EXPECT_EQ(text_of(store.connection(), "SELECT title FROM categories WHERE id='note'"), "");
    });
}

TEST_F(SaveSnapshotTest, CheckNoteLibraryGroupsReadsGroupsAndSkipsUnknownOnes) {
    model::AppSnapshot snapshot = small();
    // The group id 3 is not a string, and "n2" names a group that is not listed. Both are skipped
    // without an error, which leaves the group "g" and the pair n1 to g.
    snapshot.settings["noteLibraryData"] =
        Json{{"groups", {{{"id", "g"}}, {{"id", 3}}}},
             {"notes", {{{"id", "n1"}, {"groupId", "g"}}, {{"id", "n2"}, {"groupId", "other"}}}}};
    const auto library = check_note_library_groups(snapshot);
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->groups, std::set<std::string>{"g"});
    EXPECT_EQ(library->note_groups, (std::map<std::string, std::string>{{"n1", "g"}}));
    // An empty group list passes, but the missing "notes" key does not; a value of the wrong type
    // for "groups" gets a message of its own below.
    snapshot.settings["noteLibraryData"] = Json{{"groups", Json::array()}};
    EXPECT_EQ(check_note_library_groups(snapshot).error(), "便签所属分组信息无效");
    snapshot.settings["noteLibraryData"] = Json{{"groups", 1}};
    EXPECT_EQ(check_note_library_groups(snapshot).error(), "便签分组信息无效");
}

TEST_F(SaveSnapshotTest, ANewNoteInAProtectedGroupIsProtectedAndWrittenSealed) {
    // Only the group is protected at first. The note belongs to it through "noteLibraryData" and
    // has no row yet, so its text can be sealed as it is first written.
    with_store([](store::Store& store) { store.privacy().config.protected_groups = {"g"}; });
    model::AppSnapshot snapshot = small();
    snapshot.categories[1].content = "秘密";
    snapshot.settings["noteLibraryData"] =
        Json{{"groups", {{{"id", "g"}}}}, {"notes", {{{"id", "note"}, {"groupId", "g"}}}}};
    const auto outcome = save(snapshot);
    ASSERT_TRUE(outcome.ok) << outcome.value;
    with_store([](store::Store& store) {
        EXPECT_EQ(store.privacy().config.protected_notes, std::set<std::string>{"note"});
        // Records that the note's protection came from the group "g".
        EXPECT_EQ(store.privacy().config.inherited_groups,
                  (std::map<std::string, std::string>{{"note", "g"}}));
        EXPECT_EQ(text_of(store.connection(), "SELECT content FROM categories WHERE id='note'"),
                  "quorvelle-private-v1:秘密");
        // The privacy state in memory is not enough; the copy in app_meta has to name the note
        // too.
        const Json stored = Json::parse(
            text_of(store.connection(), "SELECT value FROM app_meta WHERE key='privacy-lock-v1'"));
        EXPECT_EQ(stored.at("protected"), Json::array({"note"}));
    });
}

TEST_F(SaveSnapshotTest, AStoredNoteThatCannotBeSealedRollsTheGroupReconciliationBack) {
    // Stores the note in plain text before its group becomes protected. The next save would have
    // to seal a stored note in place, which this privacy layer cannot do.
    ASSERT_TRUE(save(small()).ok);
    with_store([](store::Store& store) {
        // "gone" is missing from the snapshot's groups and sits in both sets, so a reconciliation
        // that was only half undone would show in one of them.
        store.privacy().config.protected_groups = {"g", "gone"};
        store.privacy().unlocked_groups = {"gone"};
    });
    model::AppSnapshot snapshot = small();
    snapshot.todos[0].title = "changed";
    snapshot.settings["noteLibraryData"] =
        Json{{"groups", {{{"id", "g"}}}}, {"notes", {{{"id", "note"}, {"groupId", "g"}}}}};
    const auto outcome = save(snapshot);
    EXPECT_EQ(outcome.value, Json("导入数据无效：保存便签失败"));
    with_store([](store::Store& store) {
        // An SQL rollback does not reach these sets in memory, so they are checked apart from the
        // rows.
        EXPECT_EQ(store.privacy().config.protected_groups, (std::set<std::string>{"g", "gone"}));
        EXPECT_EQ(store.privacy().unlocked_groups, std::set<std::string>{"gone"});
        EXPECT_TRUE(store.privacy().config.protected_notes.empty());
        EXPECT_EQ(text_of(store.connection(), "SELECT title FROM todos"), "写报告");
    });
}

}  // namespace
}  // namespace quorvelle::snapshot
