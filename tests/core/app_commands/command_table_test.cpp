/*
 * Tests the command table that answers calls from the web side, and the catalogue that states each
 * command's name, kind, arguments and permitted callers. Some tests send invocations through a
 * real dispatcher over fake services and read the recorded replies, which covers the path from
 * window rule to body. Others build registrations with command_for and compare them with their
 * entries through catalogue_mismatch. The rest fix the catalogue itself: its size, naming rules,
 * caller rules and a sample of rows with their positions.
 */
#include "app_commands/command_table.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_file_manager.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_recording_operations.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/fake_signed_in_account.h"
#include "recording/recording_service.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

// A parameter as the catalogue states it: "window", "app", "state:{key}" or "{key}: {type}" with a
// trailing "?" for an optional argument.
std::string describe(const Param& p) {
    // Window, app and state parameters are supplied on the native side and have no JSON type, so
    // they return early. Only JSON arguments go on to the type name and the optional mark.
    switch (p.source) {
        case Param::Source::Window:
            return "window";
        case Param::Source::App:
            return "app";
        case Param::Source::State:
            return "state:" + p.key;
        case Param::Source::Json:
            break;
    }
    // Indexed by the numeric value of the argument type, so the words must stand in the order of
    // the enumerators. A new type needs its word at the same position, as "text list" has at index
    // 11.
    static const char* const kTypes[] = {"boolean", "text",  "u8",          "u32",    "u64", "i64",
                                         "f64",     "value", "text object", "record", "u16", "text list"};
    // An optional record with the key timelineRemarks comes out as "timelineRemarks: record?", a
    // required one without the question mark.
    return p.key + ": " + kTypes[static_cast<int>(p.type)] + (p.required ? "" : "?");
}

// Holds one fake for each service the table needs, so a test can inspect them after a call.
// Declare it before the dispatcher: the table's services point into it, and it has to be destroyed
// last.
struct CatalogueFixture {
    fakes::FakeProcesses processes;
    fakes::FakeSignedInAccount account;
    fakes::FakeRecordingOperations recording;
    fakes::FakeAccountWindows windows;
    fakes::FakeRestoreJournal journal;
    fakes::FakeCredentialStore credentials;
    fakes::FakeFileManager file_manager;
    account::ApiOriginConfig api;
    recording::RecordingOperationsLock recording_lock{recording::new_recording_service()};

    app_commands::CatalogueServices services() {
        app_commands::CatalogueServices services{processes, {account, recording, windows, journal}, credentials,
                                                 file_manager, api};
        // Passes the address of a member, not a copy, so the services must not be used once this
        // fixture is gone.
        services.recording_lock = &recording_lock;
        return services;
    }
};

TEST(CatalogueTest, TheTableAnswersThroughTheDispatcher) {
    CatalogueFixture fixture;
    fakes::FakeProcesses& processes = fixture.processes;
    fakes::FakeApp app;
    util::TaskPool pool(1);
    Dispatcher dispatcher(app, pool, app_commands::command_table(fixture.services()));

    fakes::ReplyRecorder refused;
    // True means that the name was found, not that the command succeeded. The caller "settings" is
    // outside the command's window rule, which names only "main", so the refusal arrives as the
    // reply.
    EXPECT_TRUE(fakes::bridge_invoke(
        dispatcher,
        fakes::make_invocation("launch_installed_uninstaller", Json::object(), "settings", refused)));
    // The command is of the inline kind, so its reply is there when the call returns and no wait
    // is needed. The assertion also guards the index on the next line.
    ASSERT_EQ(refused.count(), 1u);
    EXPECT_EQ(refused.outcomes()[0].value, Json("请从Quorvelle账户页卸载"));
    // The refusal must come before the body has any effect: no process may have been started.
    EXPECT_TRUE(processes.spawns.empty());

    // Every catalogue command has its body now; a name the table does not hold is still not found.
    fakes::ReplyRecorder missing;
    // An unknown name returns false but still produces exactly one reply, so the web side is not
    // left waiting for an answer.
    EXPECT_FALSE(fakes::bridge_invoke(dispatcher,
                                      fakes::make_invocation("open_recording_folder", Json::object(), "main", missing)));
    ASSERT_EQ(missing.count(), 1u);
    EXPECT_EQ(missing.outcomes()[0].value, Json("Command open_recording_folder not found"));
}

// Copies the entry's argument into a parameter so that both sides are worded by the same code. The
// source is left at its default, which has to be JSON for the key and type to be printed.
std::string describe(const CatalogueArg& a) {
    Param p;
    p.key = a.key;
    p.type = a.type;
    p.required = a.required;
    return describe(p);
}

// The main panel hands private drafts over as a list of notes; the table must answer that call.
TEST(CatalogueTest, TheTableTakesPrivateDraftsAsAListOfNotes) {
    CatalogueFixture fixture;
    fakes::FakeApp app;
    app.registry.manage(std::make_shared<AppState>(std::make_shared<fakes::FakePrivacyLayer>()));
    util::TaskPool pool(1);
    Dispatcher dispatcher(app, pool, app_commands::command_table(fixture.services()));
    const Json note = {{"id", "p"},          {"title", "日记"},          {"kind", 0},
                       {"sortOrder", 1},     {"content", "草稿"},        {"createdAt", "c"},
                       {"updatedAt", "u"},   {"privacyEditToken", "t"}, {"privacyLocked", false}};
    struct Case {
        std::string name;
        Json notes;
        std::string caller;
    };
    // Both rows expect the same text but are refused at different points. The note window fails
    // the rule that admits only "main"; the main panel passes that rule, so its 501 drafts are
    // refused further on.
    const std::vector<Case> cases = {
        {"501 drafts from the main panel", Json(std::vector<Json>(501, note)), "main"},
        {"one draft from a note window", Json::array({note}), "note-p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(
            dispatcher,
            fakes::make_invocation("privacy_flush_private_notes", Json{{"notes", c.notes}}, c.caller, replies)));
        // This command is asynchronous, so the reply may come from the pool after the call has
        // returned. Reading the outcomes without waiting would be a race.
        ASSERT_TRUE(replies.wait_for(1));
        EXPECT_FALSE(replies.outcomes()[0].ok);
        EXPECT_EQ(replies.outcomes()[0].value, Json("隐私草稿来源无效"));
    }
}

// The panel's note windows and references name the account's data by this; it is the open space.
TEST(CatalogueTest, TheTableNamesTheOpenAccountDataSpace) {
    CatalogueFixture fixture;
    fakes::FakeApp app;
    // The test keeps its own pointer to the state it registers, so it can open the store and set
    // the space between calls to the same dispatcher.
    auto state = std::make_shared<AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    app.registry.manage(state);
    util::TaskPool pool(1);
    Dispatcher dispatcher(app, pool, app_commands::command_table(fixture.services()));
    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    // Sends the command as the given window and returns its single outcome. ASSERT macros return
    // without a value and so cannot be used in a lambda that returns one; EXPECT is used instead.
    const auto scope = [&](const std::string& caller) {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(
            dispatcher, fakes::make_invocation("account_data_scope", Json::object(), caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0);
    };
    {
        // The guard lives only in this block, so the store is released before the command below is
        // dispatched. Holding it across the call could block the command on the same store.
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store = store::testing::open_ok(temp.path(), journal);
        guard->slot().folder = temp.path();
    }
    // An open store is not enough: until a space id is set, the command answers with the locked
    // error.
    const auto locked = scope("main");
    EXPECT_FALSE(locked.ok);
    EXPECT_EQ(locked.value, Json("ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间"));
    {
        auto guard = state->lock_store();
        guard->slot().space_id = "space-7";
    }
    // The answer does not depend on the calling window: the main panel and a note window both get
    // the id that was just set.
    for (const std::string caller : {"main", "note-n1"}) {
        const auto open = scope(caller);
        EXPECT_TRUE(open.ok) << caller;
        EXPECT_EQ(open.value, Json("space-7")) << caller;
    }
}

// Walks the table as registered and checks each command against the entry of the same name. The
// table must also follow the order of the catalogue, so a new registration belongs at its entry's
// place and not simply at the end.
TEST(CatalogueTest, EveryRegisteredCommandIsItsCatalogueEntry) {
    CatalogueFixture fixture;
    const std::vector<Command> table = app_commands::command_table(fixture.services());
    // Empty until the first command has been seen, because that one has no predecessor to compare
    // with.
    std::optional<std::size_t> previous;
    for (const Command& command : table) {
        SCOPED_TRACE(command.name);
        const CatalogueEntry* entry = find_catalogue_entry(command.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(catalogue_mismatch(command, *entry), std::nullopt);
        EXPECT_TRUE(static_cast<bool>(command.body));
        // The index can be dereferenced because the lookup of the same name has already succeeded
        // above.
        const std::size_t index = *catalogue_index(command.name);
        if (previous) {
            // Strictly smaller, so a command registered twice fails as well as one out of order.
            // For example, launch_installed_uninstaller at 1 has to precede
            // main_lifecycle_heartbeat at 11.
            EXPECT_LT(*previous, index);
        }
        previous = index;
    }
    // Progress for the log, not an expectation: this test looks at what the table holds and does
    // not require it to cover the whole catalogue.
    std::printf("[ catalogue ] %zu of %zu commands have bodies\n", table.size(), command_catalogue().size());
}

// Fixes the caller rules of commands that handle credentials, the account snapshot, and import or
// export. These lists are written out by hand on purpose of comparison, so opening a command to
// another window has to be changed here too.
TEST(CatalogueTest, SecretsAndTheWholeAccountAnswerOnlyTheWindowsThatUseThem) {
    struct Case {
        std::vector<std::string> commands;
        std::vector<std::string> callers;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {{"secure_store_refresh_token", "secure_load_refresh_token", "secure_delete_refresh_token",
          "secure_store_account_session", "secure_load_account_session", "secure_delete_account_session",
          "secure_store_login_password", "secure_load_login_password", "secure_delete_login_password"},
         {"main"},
         "请在主面板的登录页管理账号凭据"},
        {{"load_snapshot"}, {"main", "quick-add", "export"}, "请从主面板读取账号数据"},
        {{"save_snapshot"}, {"main"}, "请通过主面板保存账号数据"},
        {{"migrate_data_directory", "import_data_file"}, {"main"}, "请在主面板的设置－数据中操作"},
        {{"export_diagnostics", "export_data_file", "export_readable_data", "write_export_file", "write_text_export",
          "write_export_to_path", "check_export_notes", "write_document_export", "open_export_result",
          "open_export_directory"},
         {"main", "export"},
         "请在主面板或导出窗口中导出"},
    };
    for (const Case& c : cases) {
        for (const std::string& name : c.commands) {
            const CatalogueEntry* entry = find_catalogue_entry(name);
            ASSERT_NE(entry, nullptr) << name;
            // The whole rule is compared: scope, window labels and refusal text. An additional
            // label fails just as a missing one does.
            EXPECT_EQ(entry->rule, (CallerRule{CallerRule::Scope::Windows, c.callers, c.refusal})) << name;
        }
    }
}

TEST(CatalogueTest, ARegistrationIsBuiltFromItsEntry) {
    const RecordReader reader = [](const Json&) -> std::expected<std::any, std::string> { return 1; };
    // The readers are passed in the opposite order to the entry's arguments. They are matched by
    // key, and the parameters still come out as snapshot first, then timelineRemarks.
    const Command save = command_for("save_snapshot", {{"timelineRemarks", reader}, {"snapshot", reader}});
    EXPECT_EQ(save.kind, Kind::Async);
    std::vector<std::string> params;
    for (const Param& p : save.params) {
        params.push_back(describe(p));
        // Holds in both directions: a record parameter must have a reader, and a parameter of
        // another type must not.
        EXPECT_EQ(static_cast<bool>(p.reader), p.type == ArgType::Record) << p.key;
    }
    EXPECT_EQ(params, (std::vector<std::string>{"snapshot: record", "timelineRemarks: record?"}));
    ASSERT_TRUE(save.window_rule.has_value());
    EXPECT_EQ(save.window_rule->labels, std::vector<std::string>{"main"});

    const Command heartbeat = command_for("main_lifecycle_heartbeat");
    ASSERT_TRUE(heartbeat.window_rule.has_value());
    EXPECT_EQ(heartbeat.window_rule->labels, std::vector<std::string>{"main"});
    EXPECT_EQ(heartbeat.window_rule->refusal, "仅主窗口可管理应用生命周期");

    // A rule the body checks itself gives the dispatcher nothing to check.
    EXPECT_FALSE(command_for("prepare_main_window_resize").window_rule.has_value());
    EXPECT_FALSE(command_for("note_window_ready").window_rule.has_value());
}

// A registration that does not fit its entry ends the process instead of returning an error.
// GoogleTest runs each statement in a child process and matches the text against what it wrote to
// stderr, so the messages are part of the check.
TEST(CatalogueDeathTest, ARegistrationThatIsNotItsEntryStopsTheProgram) {
    const RecordReader reader = [](const Json&) -> std::expected<std::any, std::string> { return 1; };
    EXPECT_DEATH((void)command_for("save_snapshots"), "save_snapshots has no catalogue entry");
    // timelineRemarks is optional for the caller but not for the registration: its reader must be
    // given anyway, and the null one in the next case counts as none.
    EXPECT_DEATH((void)command_for("save_snapshot", {{"snapshot", reader}}), "timelineRemarks has no reader");
    EXPECT_DEATH((void)command_for("save_snapshot", {{"snapshot", reader}, {"timelineRemarks", nullptr}}),
                 "timelineRemarks has no reader");
    // The reverse mistake: a reader for an argument that the entry does not declare as a record is
    // also fatal.
    EXPECT_DEATH((void)command_for("set_tray_attention", {{"active", reader}}),
                 "active is not a record of its entry");
}

// Shows that the comparison can fail. A correct registration is changed in one respect at a time,
// and each variant has to be reported.
TEST(CatalogueTest, MismatchesAreFound) {
    const CatalogueEntry& entry = *find_catalogue_entry("main_lifecycle_heartbeat");
    // Returns a fresh, correct command for each variant. The added state parameter has no
    // counterpart in the entry and must not count as a mismatch, which the next line confirms. It
    // follows the JSON arguments, so index 0 is "dirty" and index 1 is "confirmation".
    const auto built = [] { return command_for("main_lifecycle_heartbeat").state<int>("state"); };
    EXPECT_EQ(catalogue_mismatch(built(), entry), std::nullopt);

    std::vector<Command> wrong;
    wrong.push_back(built());
    wrong.back().kind = Kind::Async;
    wrong.push_back(built());
    wrong.back().params[1].required = false;
    wrong.push_back(built());
    wrong.back().params[0].type = ArgType::Text;
    wrong.push_back(built());
    // Keys are compared with their case, so "Dirty" is not "dirty".
    wrong.back().params[0].key = "Dirty";
    wrong.push_back(built());
    wrong.back().params.erase(wrong.back().params.begin() + 1);
    wrong.push_back(built().arg("extra", ArgType::Text));
    wrong.push_back(built());
    // The refusal text belongs to the rule, so a different sentence with the same labels is still
    // a mismatch.
    wrong.back().window_rule->refusal = "仅主窗口可退出应用";
    wrong.push_back(built());
    wrong.back().window_rule->labels.push_back("settings");
    wrong.push_back(built());
    wrong.back().window_rule.reset();
    for (const Command& command : wrong)
        EXPECT_NE(catalogue_mismatch(command, entry), std::nullopt);

    // A command the body checks itself must not carry a dispatcher rule.
    Command resize = command_for("prepare_main_window_resize");
    const CatalogueEntry& resize_entry = *find_catalogue_entry("prepare_main_window_resize");
    EXPECT_EQ(catalogue_mismatch(resize, resize_entry), std::nullopt);
    // Label and text are the same as in the entry, yet the command must be reported: its scope
    // concerns the label argument, and that check belongs to the body.
    resize.only({"main"}, "只能调整主面板大小");
    EXPECT_NE(catalogue_mismatch(resize, resize_entry), std::nullopt);
}

// Checks the catalogue's own consistency, entry by entry. Adding or removing a command means
// changing the total here, and the asynchronous count below if it is of that kind.
TEST(CatalogueTest, HoldsAllCommandsWithTheirKinds) {
    const auto& catalogue = command_catalogue();
    EXPECT_EQ(catalogue.size(), 188u);
    std::set<std::string> names;
    std::size_t async = 0;
    for (const CatalogueEntry& entry : catalogue) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second) << "named twice";
        // Compares addresses, so the lookup must return the catalogue's own element and not a
        // copy. The loop has to bind by reference for the same reason.
        EXPECT_EQ(find_catalogue_entry(entry.name), &entry);
        async += entry.kind == Kind::Async ? 1 : 0;
        for (const char c : entry.name)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
        std::set<std::string> keys;
        for (const CatalogueArg& a : entry.args) {
            EXPECT_TRUE(keys.insert(a.key).second) << a.key;
            // Argument keys are written in camel case, such as "timelineRemarks", while command
            // names use lower case and underscores.
            EXPECT_EQ(a.key.find('_'), std::string::npos) << a.key;
            EXPECT_TRUE(a.key[0] >= 'a' && a.key[0] <= 'z') << a.key;
        }
        const CallerRule& rule = entry.rule;
        // Both sides are booleans: a refusal text is present exactly when some caller can be
        // refused.
        EXPECT_EQ(rule.refusal.empty(), rule.scope == CallerRule::Scope::Anyone);
        // Labels are empty when anyone may call and when the scope is a note window. The other
        // scopes must name at least one window.
        EXPECT_EQ(rule.labels.empty(),
                  rule.scope == CallerRule::Scope::Anyone || rule.scope == CallerRule::Scope::NoteWindow);
        if (rule.scope == CallerRule::Scope::LabelArgument) {
            // This scope judges the window named in the call's "label" argument, so the entry has
            // to declare that argument.
            EXPECT_TRUE(keys.contains("label"));
        }
    }
    EXPECT_EQ(async, 76u);
    // Lookup is exact: neither a capital letter nor a trailing space is forgiven.
    EXPECT_EQ(find_catalogue_entry("Save_snapshot"), nullptr);
    EXPECT_EQ(find_catalogue_entry("save_snapshot "), nullptr);
}

// One expected catalogue row, with its arguments in the wording of describe() and its zero-based
// position in the catalogue.
struct SampleRow {
    std::string name;
    Kind kind;
    std::vector<std::string> args;
    CallerRule rule;
    std::size_t index;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It shows the command name in failure output.
void PrintTo(const SampleRow& row, std::ostream* os) {
    *os << row.name;
}

class CatalogueRowTest : public ::testing::TestWithParam<SampleRow> {};

// Compares one sampled row with the live entry. Argument order counts, since the descriptions are
// compared as lists, and a missing index fails because an empty optional does not equal a number.
TEST_P(CatalogueRowTest, StandsAsTheWebSideCallsIt) {
    const SampleRow& row = GetParam();
    const CatalogueEntry* entry = find_catalogue_entry(row.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(catalogue_index(row.name), row.index);
    EXPECT_EQ(entry->kind, row.kind);
    std::vector<std::string> args;
    for (const CatalogueArg& a : entry->args)
        args.push_back(describe(a));
    EXPECT_EQ(args, row.args);
    EXPECT_EQ(entry->rule, row.rule);
}

using Scope = CallerRule::Scope;
constexpr auto kInline = Kind::Inline;
constexpr auto kAsync = Kind::Async;

// The samples are spread from index 0 to 186, so inserting or removing an entry shifts the rows
// behind it and shows up here. An empty rule means that anyone may call. The last argument names
// each test after its command, which works because GoogleTest allows only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Samples, CatalogueRowTest,
    ::testing::Values(
        SampleRow{"set_shortcut_settings", kInline, {"bindings: text object"}, {}, 0},
        SampleRow{"launch_installed_uninstaller",
                  kInline,
                  {},
                  {Scope::Windows, {"main"}, "请从Quorvelle账户页卸载"},
                  1},
        SampleRow{"record_rail_geometry",
                  kInline,
                  {"label: text", "railLeft: f64", "railWidth: f64", "viewportWidth: f64",
                   "viewportHeight: f64", "viewportScale: f64"},
                  {Scope::LabelArgument, {"main"}, "无效的页签尺寸"},
                  8},
        SampleRow{"main_lifecycle_heartbeat",
                  kInline,
                  {"dirty: boolean", "confirmation: boolean"},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期"},
                  11},
        SampleRow{"acknowledge_main_activation",
                  kInline,
                  {"id: u64"},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期"},
                  12},
        SampleRow{"confirm_unsaved_exit",
                  kAsync,
                  {},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期"},
                  16},
        SampleRow{"activate_account_data", kInline, {"qaSubject: text?"}, {}, 17},
        SampleRow{"load_snapshot", kAsync, {}, {Scope::Windows, {"main", "quick-add", "export"}, "请从主面板读取账号数据"}, 28},
        SampleRow{"save_snapshot",
                  kAsync,
                  {"snapshot: record", "timelineRemarks: record?"},
                  {Scope::Windows, {"main"}, "请通过主面板保存账号数据"},
                  29},
        SampleRow{"save_local_preferences",
                  kInline,
                  {"settings: value"},
                  {Scope::Windows, {"main"}, "请通过主面板保存设置"},
                  30},
        SampleRow{"record_auth_result",
                  kInline,
                  {"traceId: text", "outcome: text", "status: u16"},
                  {},
                  31},
        SampleRow{"note_window_request",
                  kInline,
                  {"request: value"},
                  {Scope::NoteWindow, {}, "便签窗口已关闭或账号已切换"},
                  36},
        SampleRow{"show_main_window", kInline, {}, {}, 81},
        SampleRow{"prepare_main_window_resize",
                  kInline,
                  {"label: text"},
                  {Scope::LabelArgument, {"main"}, "只能调整主面板大小"},
                  91},
        SampleRow{"configure_window_policy",
                  kInline,
                  {"enabled: boolean", "autoCollapsePreference: boolean?", "expandedWidth: f64",
                   "suspended: boolean?", "transitioning: boolean?", "dockMode: text?",
                   "pauseEdgeFullscreen: boolean?", "uiScalePercent: f64?", "sideRailWidth: u32?",
                   "webviewSideRailCollapse: boolean?"},
                  {},
                  98},
        SampleRow{"read_picked_editor_image",
                  kAsync,
                  {"owner: record", "token: text", "index: u64", "offset: u64", "length: u64"},
                  {},
                  110},
        SampleRow{"show_calendar_window",
                  kAsync,
                  {"bounds: record", "activate: boolean", "defaultHeight: f64?",
                   "restore: boolean?"},
                  {},
                  124},
        SampleRow{"record_calendar_open_diagnostic",
                  kInline,
                  {"stage: record", "error: text?"},
                  {Scope::Windows, {"main", "calendar"}, "仅接受主面板和日历的打开状态"},
                  126},
        SampleRow{"privacy_flush_private_notes",
                  kAsync,
                  {"notes: record"},
                  {Scope::Windows, {"main"}, "隐私草稿来源无效"},
                  138},
        SampleRow{
            "export_migration_backup",
            kAsync,
            {"selection: record", "password: text", "directory: text", "frontend: value?"},
            {Scope::Windows, {"main"}, "请在主面板的设置－数据中操作"},
            160},
        SampleRow{"check_export_notes",
                  kInline,
                  {"noteIds: text list"},
                  {Scope::Windows, {"main", "export"}, "请在主面板或导出窗口中导出"},
                  168},
        SampleRow{"set_recording_directory",
                  kAsync,
                  {"directory: text"},
                  {Scope::Windows, {"main", "settings"}, "请在设置中更改录音文件位置"},
                  178},
        SampleRow{"get_feedback_environment",
                  kAsync,
                  {},
                  {Scope::Windows, {"main", "settings"}, "请在登录或设置页面提交反馈"},
                  181},
        SampleRow{"cancel_install_handoff",
                  kInline,
                  {},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期"},
                  186}),
    [](const ::testing::TestParamInfo<SampleRow>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvelle::commands
