// Restoring a prepared backup or an earlier restore over the open account's data and this machine's
// device files: what is replaced, what stays, the refusals, the warnings and the rollback.
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/backup/restore_fixture.h"
#include "privacy/lock_password.h"
#include "store/local_stamps.h"
#include "store/row_loading.h"
#include "store/snapshot_writing.h"

namespace quorvelle::backup {
namespace {

using testing::BackupSpec;
using testing::device_record;
using testing::kBackupRows;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// One row for each of the six tables that a data restore must leave empty. Without them the zero
// counts after the restore would prove nothing. The two history tables are not among these,
// because their rows are kept and sealed again.
const std::string kSyncRows =
    "INSERT INTO cloud_meta VALUES(1,'{}');"
    "INSERT INTO cloud_records(key,observed) VALUES('todo/a','o');"
    "INSERT INTO cloud_outbox(op_id,key,payload) VALUES('op','todo/a','p');"
    "INSERT INTO cloud_conflicts(key,remote) VALUES('todo/a','r');"
    "INSERT INTO cloud_baselines VALUES(1,'b');"
    "INSERT INTO cloud_resolution_outbox VALUES('c','todo/a');";

// The bytes all have the value 7, so a test can rebuild the expected verifier from its length
// alone.
std::string base64_of(std::size_t bytes) {
    return privacy::encode_base64(std::vector<std::uint8_t>(bytes, 7));
}

// The sizes are parameters so that a case can sit just beside the accepted 32 and 16 bytes. Zero
// verifier bytes give a record with protected notes but no verifier. The failure count 3 and the
// block time 99 are deliberately not 0, so a restore that copied them would show.
std::string portable(std::size_t verifier_bytes, std::size_t salt_bytes, const Json& protected_notes) {
    return Json{{"verifier", verifier_bytes == 0 ? std::string() : base64_of(verifier_bytes)},
                {"salt", std::string(salt_bytes, 's')},
                {"protected", protected_notes},
                {"failures", 3},
                {"blockedUntil", 99}}
        .dump();
}

class RestoreCommandTest : public testing::RestoreFixture {
  protected:
    // The live rows have ids that differ from the backup's, so one count tells which side a row
    // came from. The settings hold the keys whose handling depends on what is restored: the cloud
    // keys, the generation, the reminder cutoff, the list order and an ordinary preference.
    void SetUp() override {
        RestoreFixture::SetUp();
        run("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
            "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
            "('live-list','本机清单',1,0,'','c','u',0,300,340,0,0,'[]','[]');"
            "INSERT INTO tags(id,name,color,sort_order) VALUES('live-tag','标签','#fff',0);");
        live_settings({{"migrationGeneration", "before"},
                       {"migrationReminderCutoff", "2020-01-01T00:00:00+08:00"},
                       {"cloud", {{"enabled", true}}},
                       {"cloudDevice", "this-machine"},
                       {"todoLists", {{{"id", "live-list"}}}},
                       {"theme", "dark"}});
    }

    // Replaces the single settings row, id 1. The JSON is bound as a parameter, so quotes in it
    // need no escaping. The ASSERTs leave the lambda, not the calling test.
    void live_settings(const Json& settings) {
        with_store([&](store::Store& store) {
            auto statement = store.connection().prepare("INSERT OR REPLACE INTO app_settings(id,json) VALUES(1,?1)");
            ASSERT_TRUE(statement.has_value());
            ASSERT_TRUE(statement->bind_text(1, settings.dump()).has_value());
            ASSERT_TRUE(statement->step().has_value());
        });
    }
    // Reads the row back from the database instead of from a reply, so the tests see what was
    // really stored. Text that is not JSON throws here and fails the test.
    Json stored_settings() {
        std::string text;
        with_store([&](store::Store& store) {
            text = store::testing::text_of(store.connection(), "SELECT json FROM app_settings WHERE id=1");
        });
        return Json::parse(text);
    }
    std::string text(std::string_view sql) {
        std::string value;
        with_store([&](store::Store& store) { value = store::testing::text_of(store.connection(), sql); });
        return value;
    }
};

// Follows one data-only restore through its whole result: the reply, the emptied tables, the
// merged settings, the sealing under this machine's key, and the refusal of a stale save. The
// backup carries its notes, verifier and history opened, so each must be sealed on arrival, and
// each is opened again here to prove that it still holds the same content.
TEST_F(RestoreCommandTest, ADataRestoreReplacesTheDataEmptiesTheSyncTablesAndSealsForThisMachine) {
    // A backup carries the sync history opened.
    const std::string history_rows =
        "INSERT INTO cloud_versions VALUES('v1','note','note','2026-01-01','历史正文',1);"
        "INSERT INTO cloud_version_parts VALUES('p1','历史片段');";
    const std::string token = prepare({.sql = std::string(kBackupRows) + kSyncRows + history_rows,
                                       .portable_privacy = portable(32, 16, {"note"}),
                                       .selection = {.data = true, .settings = false}});
    // Read before the restore because it plays the window that was open at the time; the stale
    // save below sends it. The inner lambda returns nothing, as ASSERT_TRUE requires, and the
    // outer one hands out the value.
    const Json before_snapshot = [&] {
        Json loaded;
        with_store([&](store::Store& store) {
            auto snapshot = store::load_all_rows(store);
            ASSERT_TRUE(snapshot.has_value());
            loaded = Json::parse(model::snapshot_to_json(*snapshot));
        });
        return loaded;
    }();
    // Taken just before the call as the lower bound for the new reminder cutoff.
    const auto started = std::chrono::system_clock::now();

    const auto outcome = restore(token);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    const Json& reply = outcome.value;
    // Null because settings were not selected; a settings restore answers with the backup's
    // frontend values here.
    EXPECT_TRUE(reply.at("frontend").is_null());
    EXPECT_EQ(reply.at("warnings"), Json::array());
    EXPECT_EQ(reply.at("historyId").get<std::string>().rfind("恢复前_", 0), 0u);

    // The sync state in the backup belongs to another history of the data, and all six tables end
    // up empty, although the backup brought a row for each.
    for (std::string_view table : {"cloud_meta", "cloud_records", "cloud_outbox", "cloud_conflicts",
                                   "cloud_baselines", "cloud_resolution_outbox"})
        EXPECT_EQ(number(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
    EXPECT_EQ(number("SELECT count(*) FROM todos WHERE id='backup-todo'"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM categories WHERE id='live-list'"), 0);

    // Although only data was restored, the settings row changes too: the cloud keys go, the
    // generation is renewed and the cutoff moves to the time of the restore. The settings-only
    // test below shows the opposite for the cloud keys and the cutoff.
    const Json settings = stored_settings();
    EXPECT_FALSE(settings.contains("cloud"));
    EXPECT_FALSE(settings.contains("migration"));
    EXPECT_NE(settings.at("migrationGeneration"), "before");
    EXPECT_EQ(settings.at("theme"), "dark");  // the live preferences stay when settings are not restored
    const std::string cutoff = settings.at("migrationReminderCutoff").get<std::string>();
    // Compares texts, which works because both are local times in the same layout. The first 19
    // characters end at the seconds, so a cutoff equal up to there is still greater through its
    // longer tail. The second taken off leaves room for rounding.
    EXPECT_GE(cutoff, store::local_rfc3339(started - std::chrono::seconds(1)).substr(0, 19)) << cutoff;

    // The note is sealed under this machine's key and opens again to the backup's text.
    const std::string sealed = text("SELECT content FROM categories WHERE id='note'");
    ASSERT_TRUE(sealed.starts_with(privacy::kPrivateTextPrefix)) << sealed;
    // The portable record held the opened verifier, so it must not stay in the database once the
    // lock settings have been rebuilt from it.
    EXPECT_EQ(text("SELECT count(*) FROM app_meta WHERE key='backup-portable-privacy'"), "0");
    const Json config = Json::parse(text("SELECT value FROM app_meta WHERE key='privacy-lock-v1'"));
    EXPECT_EQ(config.at("protected"), Json::array({"note"}));
    // The backup said 3 failures and a block until 99; both start again at 0 on this machine.
    EXPECT_EQ(config.at("failures"), 0);
    EXPECT_EQ(config.at("blockedUntil"), 0);
    const std::string verifier = config.at("verifier").get<std::string>();
    // The stored verifier must differ from the backup's plain base64, yet unprotecting it has to
    // return the same 32 bytes. The two checks together show that it was protected and not
    // damaged.
    EXPECT_NE(verifier, base64_of(32));
    auto opened = privacy->codec().dpapi_protect(*privacy::decode_base64(verifier), privacy::kVerifierEntropy,
                                                  privacy::Direction::unprotect);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, std::vector<std::uint8_t>(32, 7));
    // The sync history is sealed again for this machine, under the purposes its reader uses.
    for (const auto& [sql, purpose, plain] :
         {std::tuple{"SELECT payload FROM cloud_versions WHERE version='v1'", "sync:version:v1", "历史正文"},
          std::tuple{"SELECT payload FROM cloud_version_parts WHERE key='p1'", "sync:history-part:p1", "历史片段"}}) {
        // The purpose is part of the sealing, as the note id is for a note. A row sealed under
        // another purpose would keep the right prefix but fail to open when the history is read,
        // so each row is opened with its own purpose, such as "sync:version:v1".
        const std::string payload = text(sql);
        ASSERT_TRUE(payload.starts_with(privacy::kPrivateTextPrefix)) << payload;
        auto history = privacy->unseal_private_text(payload, purpose);
        ASSERT_TRUE(history.has_value()) << history.error();
        EXPECT_EQ(*history, plain);
    }
    // The reply shows the note as the lock does: protected and masked.
    const Json& notes = reply.at("snapshot").at("categories");
    // The database holds the note sealed, but the reply is a second way out for its text. The
    // whole record is searched, so the secret may not turn up in any field.
    const auto note = std::ranges::find_if(notes, [](const Json& n) { return n.at("id") == "note"; });
    ASSERT_NE(note, notes.end());
    EXPECT_EQ(note->dump().find("备份里的秘密"), std::string::npos);

    // A window that still holds the data from before cannot write it back.
    const auto stale = call("save_snapshot", Json{{"snapshot", before_snapshot}});
    ASSERT_FALSE(stale.ok);
    EXPECT_NE(stale.value.get<std::string>().find(store::kBackupRestoredText), std::string::npos) << stale.value;
    // A pending journal left after success would make the next opening of the store roll the
    // restore back.
    EXPECT_FALSE(fs::exists(temp / "migration-pending.sealed"));
}

TEST_F(RestoreCommandTest, ASettingsOnlyRestoreKeepsTheCloudKeysTheCutoffAndTheLiveDataKeys) {
    const Json device = device_record();
    const std::string token = prepare({.preferences = {{"settings",
                                                        {{"theme", "light"},
                                                         {"todoLists", {{{"id", "backup-list"}}}},
                                                         {"cloud", {{"enabled", false}}},
                                                         {"migration", {{"x", 1}}}}},
                                                       {"device", device}},
                                       .selection = {.data = false, .settings = true}});
    // The call passes the window's present frontend values, while the reply below carries those of
    // the backup's device record.
    const auto outcome = restore(token, {{"frontend", {{"theme-cache", "dark"}}}});
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();

    const Json settings = stored_settings();
    EXPECT_EQ(settings.at("theme"), "light");
    EXPECT_EQ(settings.at("todoLists"), Json::parse(R"([{"id":"live-list"}])"));
    EXPECT_EQ(settings.at("cloud"), Json::parse(R"({"enabled":true})"));
    EXPECT_EQ(settings.at("cloudDevice"), "this-machine");
    EXPECT_EQ(settings.at("migrationReminderCutoff"), "2020-01-01T00:00:00+08:00");
    EXPECT_FALSE(settings.contains("migration"));
    EXPECT_EQ(number("SELECT count(*) FROM categories WHERE id='live-list'"), 1);

    EXPECT_EQ(outcome.value.at("frontend"), device.at("frontend"));
    EXPECT_EQ(outcome.value.at("reopenCalendar"), true);
    const auto files = device_files();
    EXPECT_EQ(Json::parse(files.at("calendar-fixed.json")), true);
    EXPECT_EQ(Json::parse(files.at("calendar-bottom.json")), false);
    EXPECT_EQ(Json::parse(files.at("calendar-bounds.json")), device.at("files").at("calendar-bounds.json"));
    EXPECT_EQ(Json::parse(files.at("shortcuts.json")), Json::parse(R"({"bindings":{"showPanel":"Ctrl+Alt+T"}})"));
    // The shortcuts are registered once, after being stored, and the autostart switch is set once,
    // to false. A second call of either would fail these checks.
    ASSERT_EQ(applied_shortcuts.size(), 1u);
    EXPECT_EQ(applied_shortcuts[0], (ShortcutMap{{"showPanel", "Ctrl+Alt+T"}}));
    EXPECT_EQ(autostart_calls, std::vector<bool>{false});

    std::vector<std::string> events;
    // An event without a target window gives an empty part before the colon, as in
    // ":privacy-changed". The comparison fixes the order and allows no further events.
    for (const auto& emitted : app.emitted())
        events.push_back(emitted.target + ":" + emitted.event);
    EXPECT_EQ(events, (std::vector<std::string>{"main:todo-editor-closed", ":privacy-changed", ":cloud-sync-state"}));
}

TEST_F(RestoreCommandTest, AnUnreadableSyncStateSendsNoSyncEventAndTheRestoreStillSucceeds) {
    // Spoils the live sync state. Because only settings are restored, the cloud tables are left
    // alone and the bad row is still there when the state is read for the event.
    run("INSERT OR REPLACE INTO cloud_meta VALUES(1,'not json')");
    const std::string token = prepare({.preferences = {{"settings", Json::object()}, {"device", device_record()}},
                                       .selection = {.data = false, .settings = true}});
    const auto outcome = restore(token);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    for (const auto& emitted : app.emitted())
        EXPECT_NE(emitted.event, "cloud-sync-state");
}

TEST_F(RestoreCommandTest, ArgumentsOfTheWrongShapeAreTheArgumentError) {
    const std::string token = prepare({.sql = std::string(kBackupRows)});
    // A history id that is a number, a frontend that is a text, a frontend whose value is an
    // object, and a token that is a number. Only the start of the message is compared, since the
    // argument named after it differs.
    for (const Json& arguments : {Json{{"token", token}, {"historyId", 5}}, Json{{"token", token}, {"frontend", "x"}},
                                  Json{{"token", token}, {"frontend", {{"a", {{"b", "c"}}}}}}, Json{{"token", 1}}}) {
        SCOPED_TRACE(arguments.dump());
        EXPECT_TRUE(error_of(call("restore_migration_backup", arguments)).starts_with("invalid args `"));
    }
    // None of them took the prepared backup.
    EXPECT_TRUE(restore(token).ok);
}

// Three ids are listed: "plain" is sealed, "sealed" already has the prefix and must stay byte for
// byte, because sealing it twice would hide its content behind a second layer, and "missing" has
// no row, which must not stop the restore. The plain note opens under its own id, "plain", and not
// under "note", the value listed beside it.
TEST_F(RestoreCommandTest, OlderListNotesAreSealedForThisMachineUnlessAlreadySealed) {
    const std::string already = std::string(privacy::kPrivateTextPrefix) + "c2VhbGVk";
    const std::string token = prepare(
        {.sql = std::string(kBackupRows) +
                fmt::format("INSERT INTO legacy_notes VALUES('plain','旧','旧便签内容','c','u',0),"
                            "('sealed','旧','{}','c','u',1)",
                            already),
         .portable_privacy = Json{{"verifier", base64_of(32)},
                                  {"salt", std::string(16, 's')},
                                  {"legacyNotes", {{"plain", "note"}, {"sealed", "note"}, {"missing", "note"}}}}
                                 .dump()});
    ASSERT_TRUE(restore(token).ok);
    const std::string plain = text("SELECT content FROM legacy_notes WHERE id='plain'");
    ASSERT_TRUE(plain.starts_with(privacy::kPrivateTextPrefix)) << plain;
    auto opened = privacy->unseal_private_text(plain, "plain");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, "旧便签内容");
    EXPECT_EQ(text("SELECT content FROM legacy_notes WHERE id='sealed'"), already);
}

// The value "gone" names no restored category, so the key is removed and no dead list stays
// selected. "list" exists in the restored data and stays. The number 5 is not a text, so it is not
// looked up and is kept as it is.
TEST_F(RestoreCommandTest, AnActiveListThatTheRestoredDataLacksIsForgotten) {
    const std::vector<std::pair<Json, bool>> cases = {{"gone", false}, {"list", true}, {5, true}};
    for (const auto& [active, kept] : cases) {
        SCOPED_TRACE(active.dump());
        const std::string token =
            prepare({.sql = std::string(kBackupRows),
                     .preferences = {{"settings", {{"activeCategoryId", active}}}, {"device", device_record()}},
                     .selection = {.data = true, .settings = true}});
        ASSERT_TRUE(restore(token).ok);
        const Json settings = stored_settings();
        EXPECT_EQ(settings.contains("activeCategoryId"), kept);
        if (kept) {
            EXPECT_EQ(settings.at("activeCategoryId"), active);
        }
    }
}

// The files hold values chosen for this machine before the state is recorded, so any write by the
// restore would show. The calendar window exists as well, and the reply's "reopenCalendar" has to
// agree with whether that window is visible.
TEST_F(RestoreCommandTest, ADataOnlyRestoreLeavesThisMachinesFilesAndStartAlone) {
    fakes::write_file(app_data / "shortcuts.json", R"({"bindings":{"showPanel":"Ctrl+Alt+Q"}})");
    fakes::write_file(app_data / "calendar-fixed.json", "false");
    fakes::write_file(app_data / "calendar-bounds.json", R"({"x":1,"y":2,"width":300,"height":200})");
    window_system->add("calendar");
    const auto before = device_files();
    const std::string token = prepare({.sql = std::string(kBackupRows), .selection = {.data = true, .settings = false}});
    const auto outcome = restore(token);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_EQ(device_files(), before);
    EXPECT_TRUE(outcome.value.at("frontend").is_null());
    EXPECT_TRUE(applied_shortcuts.empty());
    EXPECT_TRUE(autostart_calls.empty());
    EXPECT_EQ(outcome.value.at("reopenCalendar"), window_system->visible("calendar"));
}

TEST_F(RestoreCommandTest, NeitherListsNorToDosGiveTheDefaultDataWithTheBackupsStoredSettings) {
    const std::string token = prepare(
        {.sql = R"(INSERT OR REPLACE INTO app_settings(id,json) VALUES(1,'{"todoLists":[{"id":"from-backup"}]}'))",
         .selection = {.data = true, .settings = false}});
    const auto outcome = restore(token);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    const model::AppSnapshot defaults = store::default_app_snapshot();
    // Guards the count below, which would also hold for 0 defaults against an empty table.
    ASSERT_FALSE(defaults.categories.empty());
    EXPECT_EQ(number("SELECT count(*) FROM categories"), static_cast<std::int64_t>(defaults.categories.size()));
    EXPECT_EQ(stored_settings().at("todoLists"), Json::parse(R"([{"id":"from-backup"}])"));
}

TEST_F(RestoreCommandTest, TriggersAndViewsABackupBringsNeverRunAndNeverArrive) {
    const std::string token = prepare(
        {.sql = std::string(kBackupRows) +
                "CREATE TRIGGER planted_insert AFTER INSERT ON app_settings BEGIN DELETE FROM todos; END;"
                "CREATE TRIGGER planted_update AFTER UPDATE ON app_settings BEGIN DELETE FROM todos; END;"
                "CREATE VIEW planted_view AS SELECT id FROM todos;"});
    const auto outcome = restore(token);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_EQ(number("SELECT count(*) FROM todos WHERE id='backup-todo'"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE name LIKE 'planted%'"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE name='preserve_note_content_before_update'"), 1);
}

// Each refusal leaves the live database and the device files as they were.
struct Refusal {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    std::string name;
    // Runs inside the test's own fixture, so a case can prepare a backup or change the account,
    // the lock or the recording state before the call.
    std::function<Json(testing::RestoreFixture&)> arrange;  // the call's arguments
    std::string text;
};

// The parameter comes through WithParamInterface because the fixture is an ordinary test class;
// this keeps the live rows of its SetUp for each case.
class RestoreRefusalTest : public RestoreCommandTest, public ::testing::WithParamInterface<Refusal> {};

Json token_of(std::string token) { return Json{{"token", std::move(token)}}; }

// Selects both data and settings. A bad device record must then also keep the valid data rows from
// being restored, which the unchanged database shows.
BackupSpec with_device(Json device) {
    return {.sql = std::string(kBackupRows),
            .preferences = {{"settings", Json::object()}, {"device", std::move(device)}},
            .selection = {.data = true, .settings = true}};
}
// Replaces the bounds of an otherwise usable record, so the width alone decides the outcome. The
// cases use 0 and 20001.
Json device_with_bounds(int width) {
    Json device = device_record();
    device["files"]["calendar-bounds.json"] = {{"x", 0}, {"y", 0}, {"width", width}, {"height", 300}};
    return device;
}

TEST_P(RestoreRefusalTest, RefusesWithItsTextAndChangesNothing) {
    fakes::write_file(app_data / "shortcuts.json", R"({"bindings":{}})");
    fakes::write_file(app_data / "calendar-bounds.json", R"({"x":1,"y":2,"width":300,"height":200})");
    // Arranging comes before the dump and the file listing, so whatever a case sets up counts as
    // the state that must not change.
    const Json arguments = GetParam().arrange(*this);
    const auto dump = live_dump();
    const auto files = device_files();
    // Sends the arguments exactly as arranged, because some cases need a wrong type or a history
    // id in them.
    const auto outcome = call("restore_migration_backup", arguments);
    EXPECT_EQ(error_of(outcome), GetParam().text);
    EXPECT_EQ(live_dump(), dump);
    EXPECT_EQ(device_files(), files);
    EXPECT_FALSE(fs::exists(temp / "migration-pending.sealed"));
    // The command may not keep its hold on the recorder after a refusal, or later recordings would
    // be blocked.
    EXPECT_FALSE(recording.held());
}

const std::string kShortcutText(kShortcutsInvalidText);
// The keys action0 to action64 are all different, so the map really has 65 entries. Each entry is
// short and plain, which leaves the number of entries as the reason for the refusal.
Json many_shortcuts() {
    Json map = Json::object();
    for (int i = 0; i < 65; ++i)
        map[fmt::format("action{}", i)] = "Ctrl+A";
    return map;
}

// Many values lie one step past a limit: 31 bytes where the data restore above uses 32, a salt of
// 15 instead of 16, a key of 41 bytes, a value of 61. The history id cases use the token "t" with
// nothing prepared, yet expect the text about the id, so the id is checked before the prepared
// backup is looked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRefusalTest,
    ::testing::Values(
        Refusal{"VerifierOf31Bytes",
                [](auto& f) { return token_of(f.prepare({.sql = std::string(kBackupRows), .portable_privacy = portable(31, 16, {"note"})})); },
                std::string(kVerifierInvalidText)},
        Refusal{"SaltOf15Bytes",
                [](auto& f) { return token_of(f.prepare({.sql = std::string(kBackupRows), .portable_privacy = portable(32, 15, {"note"})})); },
                std::string(kVerifierInvalidText)},
        Refusal{"ProtectedNotesWithoutVerifier",
                [](auto& f) { return token_of(f.prepare({.sql = std::string(kBackupRows), .portable_privacy = portable(0, 16, {"note"})})); },
                std::string(kVerifierMissingText)},
        Refusal{"ToDosWithoutLists",
                [](auto& f) {
                    // The to-do names no category and the backup has none. With no to-do at all,
                    // the same backup would be filled with the default data.
                    return token_of(f.prepare({.sql = "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,"
                                                      "sort_order,priority,category_id,steps_json) VALUES('t','t',0,'t',0,'',0,0,'','[]')",
                                               .selection = {.data = true, .settings = false}}));
                },
                std::string(kNoCategoriesText)},
        Refusal{"BoundsWidth0", [](auto& f) { return token_of(f.prepare(with_device(device_with_bounds(0)))); },
                std::string(kCalendarBoundsInvalidText)},
        Refusal{"BoundsWidth20001", [](auto& f) { return token_of(f.prepare(with_device(device_with_bounds(20001)))); },
                std::string(kCalendarBoundsInvalidText)},
        Refusal{"SixtyFiveShortcuts", [](auto& f) { return token_of(f.prepare(with_device(device_record(many_shortcuts())))); },
                kShortcutText},
        Refusal{"ShortcutKeyOf41Bytes",
                [](auto& f) { return token_of(f.prepare(with_device(device_record({{std::string(41, 'k'), "Ctrl+A"}})))); },
                kShortcutText},
        Refusal{"ShortcutValueOf61Bytes",
                [](auto& f) { return token_of(f.prepare(with_device(device_record({{"showPanel", std::string(61, 'A')}})))); },
                kShortcutText},
        Refusal{"ShortcutValueNotAscii",
                [](auto& f) { return token_of(f.prepare(with_device(device_record({{"showPanel", "Ctrl+键"}})))); },
                kShortcutText},
        Refusal{"NothingPrepared", [](auto&) { return token_of("no-such-token"); }, std::string(kChooseAgainText)},
        Refusal{"WrongToken",
                [](auto& f) {
                    (void)f.prepare({.sql = std::string(kBackupRows)});
                    // A backup is waiting here, so the answer is that the preview is stale. With
                    // nothing waiting, any token gets the request to choose again.
                    return token_of("wrong");
                },
                std::string(kPreviewStaleText)},
        Refusal{"PreparedForAnotherAccount",
                [](auto& f) {
                    // The token is right and only the owner differs, so this case tests the owner
                    // alone. The record is changed under its lock, and the guard ends with the
                    // lambda, before the command runs.
                    const std::string token = f.prepare({.sql = std::string(kBackupRows)});
                    auto guard = f.pending->lock.acquire();
                    f.pending->held->owner = commands::profile_space_id("someone-else");
                    return token_of(token);
                },
                std::string(kPreviewStaleText)},
        Refusal{"RecordingRunning",
                [](auto& f) {
                    f.recording.recording = true;
                    return token_of(f.prepare({.sql = std::string(kBackupRows)}));
                },
                std::string(commands::kRecordingActiveText)},
        Refusal{"HistoryIdEmpty", [](auto&) { return Json{{"token", "t"}, {"historyId", ""}}; }, std::string(kHistoryIdInvalidText)},
        Refusal{"HistoryIdTwoDots", [](auto&) { return Json{{"token", "t"}, {"historyId", ".."}}; }, std::string(kHistoryIdInvalidText)},
        Refusal{"HistoryIdSlash", [](auto&) { return Json{{"token", "t"}, {"historyId", "a/b"}}; }, std::string(kHistoryIdInvalidText)},
        Refusal{"HistoryIdBackslash", [](auto&) { return Json{{"token", "t"}, {"historyId", "a\\b"}}; }, std::string(kHistoryIdInvalidText)},
        Refusal{"HistoryIdEndingInDot", [](auto&) { return Json{{"token", "t"}, {"historyId", "x."}}; }, std::string(kHistoryIdInvalidText)},
        Refusal{"FrontendNotTexts",
                [](auto& f) { return Json{{"token", f.prepare({.sql = std::string(kBackupRows)})}, {"frontend", {{"a", 1}}}}; },
                "invalid args `frontend` for command `restore_migration_backup`: expected an object of texts"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// A wrong token uses up the prepared backup as well: the first call answers that the preview is
// stale, and the right token then finds nothing. A caller has to prepare again after any attempt
// that gets as far as the token.
TEST_F(RestoreCommandTest, APreparedBackupIsTakenOnceWhateverTheTokenSaid) {
    const std::string token = prepare({.sql = std::string(kBackupRows)});
    EXPECT_EQ(error_of(restore("wrong")), kPreviewStaleText);
    EXPECT_EQ(error_of(restore(token)), kChooseAgainText);

    const std::string second = prepare({.sql = std::string(kBackupRows)});
    ASSERT_TRUE(restore(second).ok);
    EXPECT_EQ(error_of(restore(second)), kChooseAgainText);
}

// The account is checked earlier than the token, so this refusal leaves the prepared backup in
// place. Signing in again as the first account lets the same token succeed.
TEST_F(RestoreCommandTest, AnotherSignedInAccountIsRefusedBeforeTheRecordIsTaken) {
    const std::string token = prepare({.sql = std::string(kBackupRows)});
    account.sign_in("someone-else");
    EXPECT_EQ(error_of(restore(token)), commands::kAccountSwitchedText);
    account.sign_in(testing::kAccount);
    EXPECT_TRUE(restore(token).ok);
}

struct WarningCase {
    std::string name;
    Json settings;
    // The fonts this machine reports as installed.
    std::vector<std::string> families;
    // The text with which registering the shortcuts fails; without a value the registration
    // succeeds.
    std::optional<std::string> shortcut_failure;
    // The complete list in order, so an unexpected extra warning fails the case.
    std::vector<std::string> warnings;
};

class RestoreWarningTest : public RestoreCommandTest, public ::testing::WithParamInterface<WarningCase> {};

// With only settings restored, the stale ids are judged against the live rows from SetUp,
// "live-list" and "live-tag". Every case must still succeed, since a warning does not stop the
// restore.
TEST_P(RestoreWarningTest, SettingsRestoresWarnOfWhatThisMachineLacks) {
    fonts->families = GetParam().families;
    shortcut_failure = GetParam().shortcut_failure;
    const std::string token = prepare({.preferences = {{"settings", GetParam().settings}, {"device", device_record()}},
                                       .selection = {.data = false, .settings = true}});
    const auto outcome = restore(token);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_EQ(outcome.value.at("warnings"), Json(GetParam().warnings));
}

const std::string kQuadrant(kQuadrantWarning);

// Entries that are not texts, such as 3 and 1, give no warning. Stale lists and stale tags
// together give one warning, not two, and stale tags alone are enough for it. Font names are
// compared without regard to case, so "Noto Sans CJK SC" matches "noto sans cjk sc". The font
// warning names the missing font, and the shortcut warning ends with the registration's own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreWarningTest,
    ::testing::Values(
        WarningCase{"NothingStale", {{"quadrantView", {{"listIds", {"live-list"}}, {"tagIds", {"live-tag", 3}}}}}, {}, {}, {}},
        WarningCase{"StaleListsAndTagsWarnOnce",
                    {{"quadrantView", {{"listIds", {"gone", 1}}, {"tagIds", {"gone-too"}}}}}, {}, {}, {kQuadrant}},
        WarningCase{"StaleTagsAlone", {{"quadrantView", {{"listIds", Json::array()}, {"tagIds", {"gone"}}}}}, {}, {}, {kQuadrant}},
        WarningCase{"FontDifferingInCaseOnly", {{"uiFontFamily", "Noto Sans CJK SC"}}, {"noto sans cjk sc"}, {}, {}},
        WarningCase{"FontMissing",
                    {{"uiFontFamily", "霞鹜文楷"}},
                    {"Noto Sans CJK SC"},
                    {},
                    {"本机未安装字体“霞鹜文楷”，暂用系统备用字体；原字体选择已保留。"}},
        WarningCase{"ShortcutsNotRegistered", Json::object(), {}, "组合已被占用", {"快捷键设置已保存，但注册未完成：组合已被占用"}}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return info.param.name; });

// Undoes a restore through the record it made. Both the rows and the device files have to return,
// including the absence of a file that the restore had created.
TEST_F(RestoreCommandTest, AHistoryRestorePutsBackTheDatabaseAndTheFilesAndMakesANewRecord) {
    fakes::write_file(app_data / "calendar-bounds.json", R"({"x":1,"y":2,"width":300,"height":200})");
    const auto files_before = device_files();
    // Counts rows by id instead of comparing whole dumps, which is enough to tell the live data
    // from the backup's.
    const auto rows_before = [&] {
        return std::vector<std::int64_t>{number("SELECT count(*) FROM categories WHERE id='live-list'"),
                                         number("SELECT count(*) FROM todos WHERE id='backup-todo'"),
                                         number("SELECT count(*) FROM tags WHERE id='live-tag'")};
    };
    const auto counts = rows_before();
    const auto first = restore(prepare(with_device(device_record())));
    ASSERT_TRUE(first.ok) << first.value.dump();
    // Together with the next line this shows that the first restore changed both files and rows;
    // otherwise the comparisons after the undo would hold without any undo.
    ASSERT_NE(device_files(), files_before);
    ASSERT_NE(rows_before(), counts);

    // With a history id no backup is prepared and the token is not matched, so any text will do.
    const auto undone = restore("unused", {{"historyId", first.value.at("historyId")}});
    ASSERT_TRUE(undone.ok) << undone.value.dump();
    EXPECT_EQ(device_files(), files_before);  // "shortcuts.json" did not exist before, so it is gone
    EXPECT_EQ(rows_before(), counts);
    EXPECT_EQ(stored_settings().at("theme"), "dark");
    // The undo makes a record of its own under a new name and does not reuse the one it read.
    EXPECT_NE(undone.value.at("historyId"), first.value.at("historyId"));
    EXPECT_TRUE(fs::exists(temp / "restore-records" / undone.value.at("historyId").get<std::string>() / "history.sealed"));
}

TEST_F(RestoreCommandTest, TwoRestoresInOneMillisecondGetTheFirstNameWithASuffix) {
    // Stops the clock. The record's name is made from the time, so both restores ask for the same
    // name, and the second has to get "_2" instead of overwriting the first record.
    fixed_now = std::chrono::system_clock::now();
    const auto first = restore(prepare({.sql = std::string(kBackupRows)}));
    const auto second = restore(prepare({.sql = std::string(kBackupRows)}));
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(second.value.at("historyId"), first.value.at("historyId").get<std::string>() + "_2");
}

// A failure once the pending journal exists puts everything back at once and answers its own text.
class RestoreFailureTest : public RestoreCommandTest, public ::testing::WithParamInterface<RestoreStep> {};

TEST_P(RestoreFailureTest, RollsBackAtOnceAndAnswersTheOriginalError) {
    // An existing file makes the rollback put old content back, and not merely delete what the
    // restore had created.
    fakes::write_file(app_data / "calendar-bounds.json", R"({"x":1,"y":2,"width":300,"height":200})");
    const std::string token = prepare(with_device(device_record()));
    const auto dump = live_dump();
    const auto files = device_files();
    const RestoreStep failing = GetParam();
    // Fails at the chosen step and lets the others pass, the rollback's own steps included. The
    // injected text has to reach the caller unchanged, which shows that the rollback did not
    // replace the error with one of its own.
    at_step = [failing](RestoreStep step, int) -> Result<> {
        if (step == failing)
            return std::unexpected(std::string("磁盘已满"));
        return {};
    };
    EXPECT_EQ(error_of(restore(token)), "磁盘已满");
    EXPECT_EQ(live_dump(), dump);
    EXPECT_EQ(device_files(), files);
    EXPECT_FALSE(fs::exists(temp / "migration-pending.sealed"));
    // The record written ahead of the changes stays after the rollback: one entry, from this
    // single attempt.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "restore-records"), fs::directory_iterator()), 1);
}

// The steps reach from staging the device files, through copying the database, to the work after
// it, so the rollback is tried with little done and with nearly everything done.
INSTANTIATE_TEST_SUITE_P(Steps, RestoreFailureTest,
                         ::testing::Values(RestoreStep::file_staged, RestoreStep::file_replaced,
                                           RestoreStep::database_copying, RestoreStep::privacy_reloaded,
                                           RestoreStep::log_checkpointed));

// Two faults in one run: the copy fails, and then the rollback from it fails as well. The state is
// now half restored, and the journal is what still allows a repair, so it must survive.
TEST_F(RestoreCommandTest, AFailedRollbackKeepsThePendingJournalForTheNextStart) {
    fakes::write_file(app_data / "calendar-bounds.json", R"({"x":1,"y":2,"width":300,"height":200})");
    const std::string token = prepare(with_device(device_record()));
    const auto dump = live_dump();
    const auto files = device_files();
    at_step = [](RestoreStep step, int) -> Result<> {
        if (step == RestoreStep::database_copying)
            return std::unexpected(std::string("磁盘已满"));
        if (step == RestoreStep::rollback_copying)
            return std::unexpected(std::string("磁盘已拔出"));
        return {};
    };
    // The answer carries the text of the rollback's failure and not that of the first one, and it
    // asks for a restart.
    EXPECT_EQ(error_of(restore(token)), "恢复未完成，回退也未完成：磁盘已拔出。请重启应用完成自动回退，不要继续编辑。");
    EXPECT_TRUE(fs::exists(temp / "migration-pending.sealed"));
    // A new restore is refused while the journal exists; going on would replace the record of the
    // state that still has to be brought back.
    EXPECT_EQ(error_of(restore(prepare({.sql = std::string(kBackupRows)}))), commands::kRestorePendingText);

    // The next opening of the store completes the rollback.
    with_store([](store::Store& store) { store.connection().close(); });
    // Opening is given the journal and finishes the rollback by itself; no command is called. The
    // database and the files then equal what was recorded before the restore, and the journal is
    // gone, so the next opening has nothing left to undo.
    store::Store reopened = store::testing::open_ok(temp.path(), sealed_journal);
    EXPECT_EQ(store::testing::database_dump(reopened.connection()), dump);
    EXPECT_EQ(device_files(), files);
    EXPECT_FALSE(fs::exists(temp / "migration-pending.sealed"));
}

}  // namespace
}  // namespace quorvelle::backup
