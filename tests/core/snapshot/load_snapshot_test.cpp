/*
 * Drives the snapshot command through a dispatcher and checks what reaches the calling window. The
 * fixture registers the shared state; a test then opens a data space, may add rows, scripts the
 * fake privacy lock and ends in call(), which sends one invocation under a window label and waits
 * for the reply. That label decides between full data, masked notes, export rules and a refusal.
 * The modes recorded by the fake show whether the privacy layer was asked to load, and how.
 */
#include "snapshot/load_snapshot.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::snapshot {
namespace {

using commands::Json;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using store::testing::exec;

using commands::fixtures::kDataSpace;

// The dispatcher with `load_snapshot`, an AppState over the fake privacy lock, and a store holding a
// list "l" and a note "p" with tags and a title reference.
class LoadSnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override { app.registry.manage(state); }

    // Passing nullopt leaves the state without an account data space, the case in which the
    // command has to refuse.
    void open_data_space(std::optional<std::string> space = std::string(kDataSpace)) {
        commands::fixtures::open_data_space(*state, temp.path(), journal, std::move(space));
    }
    // Needs open_data_space() first, since the rows go into the slot's open store. The guard lives
    // until the return, so the store is unlocked again before call() runs. A failed ASSERT ends
    // only this helper, not the test that called it.
    void add_rows() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        exec(
            guard->slot().store->connection(),
            "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
            "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
            "('l','待办',1,0,'','c','u',0,300,340,0,0,'[]','[]'),"
            "('p','日记',0,1,'我的秘密','c','u',0,300,340,0,0,'[\"t\"]','[{\"kind\":\"todo\",\"id\":\"x\"}]'"
            ")");
    }

    // Blocks until one reply is recorded, because the dispatcher has a pool and may answer from
    // another thread. Error replies keep their value as it came; only successful ones are parsed.
    commands::Outcome call(const std::string& caller) {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(
            dispatcher, fakes::make_invocation("load_snapshot", Json::object(), caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcome = replies.outcomes().at(0);
        // A snapshot arrives as the writer's text, which must be one JSON object.
        if (outcome.ok) {
            EXPECT_TRUE(outcome.ready_json.has_value());
            // If the text is missing, "null" parses to a JSON null, so the expectation above
            // reports the problem instead of an exception.
            outcome.value = Json::parse(outcome.ready_json.value_or("null"));
        }
        return outcome;
    }

    // Returns a reference into the snapshot, so the caller's outcome must stay alive while the
    // result is used. An unknown id throws, which gtest reports as a failure of the running test.
    static const Json& category(const Json& snapshot, std::string_view id) {
        for (const Json& item : snapshot.at("categories"))
            if (item.at("id") == id)
                return item;
        throw std::runtime_error("no such category");
    }

    TempFolder temp;
    FakeRestoreJournal journal;
    // Declared before state, whose initializer takes it. In the same way app and pool must come
    // before the dispatcher that is built from them.
    std::shared_ptr<fakes::FakePrivacyLayer> privacy = std::make_shared<fakes::FakePrivacyLayer>();
    std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>(privacy);
    fakes::FakeApp app;
    util::TaskPool pool{2};
    commands::Dispatcher dispatcher{app, pool, {load_snapshot_command()}};
};

TEST_F(LoadSnapshotTest, WithoutAnAccountDataSpaceNothingIsRead) {
    open_data_space(std::nullopt);
    const auto outcome = call("main");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间"));
    // No recorded mode means the refusal came before the privacy layer was asked to load.
    EXPECT_TRUE(privacy->modes().empty());
}

TEST_F(LoadSnapshotTest, AnUnfinishedRestoreIsRefused) {
    open_data_space();
    // The file appears after the data space was opened, so the command has to look for it at call
    // time.
    fakes::write_file(temp / "migration-pending.sealed", "journal");
    const auto outcome = call("main");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("备份恢复尚未完成，请重启Quorvelle完成自动回退，暂时不要继续编辑"));
    EXPECT_TRUE(privacy->modes().empty());
}

TEST_F(LoadSnapshotTest, AnEmptyStoreRepliesTheDefaultSnapshotAsAnObjectWithPrivacy) {
    open_data_space();
    const auto outcome = call("main");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    ASSERT_TRUE(outcome.value.is_object()) << outcome.value;
    // The default snapshot carries version 10 and two categories, while a store with rows reports
    // 17 in the next test, so the two sources can be told apart.
    EXPECT_EQ(outcome.value.at("schemaVersion"), 10);
    EXPECT_EQ(outcome.value.at("categories").size(), 2u);
    EXPECT_TRUE(outcome.value.contains("privacy"));
    EXPECT_EQ(outcome.value.at("settings").at("themeId"), "warm-order");
    EXPECT_EQ(outcome.value.at("categories")[0].at("floatWidth").get<double>(), 300.0);
}

TEST_F(LoadSnapshotTest, TheMainPanelGetsAnUnlockedNoteWithItsToken) {
    open_data_space();
    add_rows();
    privacy->protected_notes = {"p"};
    privacy->unlocked_notes = {"p"};
    privacy->edit_tokens = {{"p", "token-7"}};
    const auto outcome = call("main");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    const Json& note = category(outcome.value, "p");
    EXPECT_EQ(note.at("content"), "我的秘密");
    EXPECT_EQ(note.at("privacyEditToken"), "token-7");
    EXPECT_EQ(note.at("privacyProtected"), true);
    EXPECT_EQ(note.at("privacyLocked"), false);
    EXPECT_EQ(outcome.value.at("schemaVersion"), 17);
    // One entry shows that a single call loads once, in the normal mode.
    EXPECT_EQ(privacy->modes(), std::vector<privacy::PrivacyMode>{privacy::PrivacyMode::Normal});
}

TEST_F(LoadSnapshotTest, OtherWindowsGetProtectedNotesMaskedEvenWhileUnlocked) {
    open_data_space();
    add_rows();
    privacy->protected_notes = {"p"};
    privacy->unlocked_notes = {"p"};
    privacy->edit_tokens = {{"p", "token-7"}};
    // The other windows that read the account's data do so through the main panel.
    for (const char* caller : {"todo-editor", "calendar", "settings", "note-p", "note-image-preview"}) {
        // These callers get an error and no snapshot at all, which is stricter than the masking
        // checked in the second loop.
        const auto outcome = call(caller);
        EXPECT_FALSE(outcome.ok) << caller;
        EXPECT_EQ(outcome.value, "请从主面板读取账号数据") << caller;
    }
    for (const char* caller : {"quick-add"}) {
        const auto outcome = call(caller);
        ASSERT_TRUE(outcome.ok) << caller << ": " << outcome.value;
        const Json& note = category(outcome.value, "p");
        EXPECT_EQ(note.at("content"), "") << caller;
        EXPECT_EQ(note.at("privacyLocked"), true) << caller;
        EXPECT_EQ(note.at("privacyProtected"), true) << caller;
        // at() throws on an absent key, so the token must be present as null, not left out.
        EXPECT_EQ(note.at("privacyEditToken"), nullptr) << caller;
        // The stored row has the tag "t", so the empty array shows that tags are masked with the
        // content, while the title and its one reference stay readable.
        EXPECT_EQ(note.at("tagIds"), Json::array()) << caller;
        EXPECT_EQ(note.at("title"), "日记") << caller;
        EXPECT_EQ(note.at("titleReferences").size(), 1u) << caller;
        EXPECT_EQ(category(outcome.value, "l").at("privacyProtected"), false);
    }
}

TEST_F(LoadSnapshotTest, TheExportWindowLoadsInTheExportMode) {
    open_data_space();
    add_rows();
    privacy->protected_notes = {"p"};
    privacy->unlocked_notes = {"p"};
    privacy->edit_tokens = {{"p", "token-7"}};

    // Until export is allowed the call still succeeds; the protected note comes back locked even
    // though the fake lists it as unlocked.
    const auto refused = call("export");
    ASSERT_TRUE(refused.ok);
    EXPECT_EQ(category(refused.value, "p").at("privacyLocked"), true);

    privacy->export_allowed = true;
    const auto allowed = call("export");
    ASSERT_TRUE(allowed.ok);
    EXPECT_EQ(category(allowed.value, "p").at("content"), "我的秘密");
    // The export window gets the text but no edit token, although the fake holds "token-7" for
    // this note.
    EXPECT_EQ(category(allowed.value, "p").at("privacyEditToken"), nullptr);
    EXPECT_EQ(privacy->modes(), (std::vector<privacy::PrivacyMode>{privacy::PrivacyMode::Export,
                                                                   privacy::PrivacyMode::Export}));
}

TEST_F(LoadSnapshotTest, FailuresAreTheReply) {
    open_data_space();
    add_rows();
    // This text must arrive unchanged, unlike a store error, which gains a prefix in the next
    // test.
    privacy->failure = "隐私数据格式异常";
    const auto outcome = call("main");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("隐私数据格式异常"));
}

TEST_F(LoadSnapshotTest, AStoreErrorIsItsText) {
    open_data_space();
    add_rows();
    {
        // The block releases the store before the command runs. SQLite accepts the text 'one'
        // where the other rows hold a number, so the update succeeds and the error appears only
        // when the row is loaded.
        auto guard = state->lock_store();
        exec(guard->slot().store->connection(), "UPDATE categories SET kind='one' WHERE id='l'");
    }
    const auto outcome = call("main");
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.value.get<std::string>().starts_with("数据库错误：")) << outcome.value;
}

// Stays outside the fixture, whose SetUp would register the state. With nothing managed, the reply
// must be an error that names the `state` field.
TEST(LoadSnapshotSetupTest, WithoutTheSharedStateTheCallIsRefused) {
    fakes::FakeApp app;
    util::TaskPool pool{1};
    commands::Dispatcher dispatcher{app, pool, {load_snapshot_command()}};
    fakes::ReplyRecorder replies;
    ASSERT_TRUE(fakes::bridge_invoke(
        dispatcher, fakes::make_invocation("load_snapshot", Json::object(), "main", replies)));
    ASSERT_TRUE(replies.wait_for(1));
    EXPECT_FALSE(replies.outcomes()[0].ok);
    EXPECT_TRUE(
        replies.outcomes()[0].value.get<std::string>().starts_with("state not managed for field `state`"));
}

}  // namespace
}  // namespace quorvelle::snapshot
