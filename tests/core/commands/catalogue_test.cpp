/*
 * Compares two lists with each other and with hand-written rows: the table from command_table,
 * whose commands have bodies, and the larger catalogue, which states kind, arguments, caller rule
 * and owner for a command. Parameters from both lists go through describe and become short
 * strings, so a row can be compared as plain text. The fixture supplies the fakes that the table
 * is built over, and one test sends invocations through a Dispatcher to see the table's rules at
 * work. Position counts as well as content: table rows, argument lists and sampled catalogue
 * indexes are compared in order.
 */
#include "commands/catalogue.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_catalogue.h"
#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_file_manager.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_recording_operations.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/fake_signed_in_account.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

// A parameter as the catalogue states it: "window", "app", "state:{key}" or "{key}: {type}" with a
// trailing "?" for an optional argument.
std::string describe(const Param& p) {
    // Only a Json parameter has a type and an optional mark to print, so the other sources return
    // at once and Json breaks out to the formatting below.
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
    // Indexed by the numeric value of ArgType, so the names must stand in the order of that enum.
    // A type inserted in its middle would shift the names after it, and a type added at its end
    // needs a name here, or the index runs past the array.
    static const char* const kTypes[] = {"boolean", "text",  "u8",          "u32",    "u64", "i64",
                                         "f64",     "value", "text object", "record", "u16", "text list"};
    // An optional text argument with the key qaSubject comes out as "qaSubject: text?", and a
    // required one would lack the question mark.
    return p.key + ": " + kTypes[static_cast<int>(p.type)] + (p.required ? "" : "?");
}

// Tests declare the fixture before the table or dispatcher built from it. Locals are destroyed in
// reverse order, so the fakes are still there for as long as a command body could use them.
struct CatalogueFixture {
    fakes::FakeProcesses processes;
    fakes::FakeSignedInAccount account;
    fakes::FakeRecordingOperations recording;
    fakes::FakeAccountWindows windows;
    fakes::FakeRestoreJournal journal;
    fakes::FakeCredentialStore credentials;
    fakes::FakeFileManager file_manager;
    account::ApiOriginConfig api;

    // Values are matched by position. The inner braces group the four fakes that the account-data
    // commands share, in the order account, recording, windows, journal.
    CatalogueServices services() {
        return {processes, {account, recording, windows, journal}, credentials, file_manager, api};
    }
};

// One expected command. An empty labels optional means the command carries no window rule, and
// then refusal is not compared at all, which is why those rows leave it as an empty string.
struct Row {
    std::string name;
    Kind kind;
    std::vector<std::string> params;
    std::optional<std::vector<std::string>> labels;
    std::string refusal;
};

// A command that gains a body needs a row here at its place in the table. A row left out fails the
// size check, and two swapped rows fail by name.
TEST(CatalogueTest, HoldsTheCommandsWithBodiesInCatalogueOrder) {
    CatalogueFixture fixture;
    const std::vector<Command> table = command_table(fixture.services());
    // The place of the window among the parameters is part of the expectation:
    // save_local_preferences takes it before its argument, while export_auth_diagnostics takes it
    // after. The params therefore follow the order in which the command declares them, whatever
    // their source.
    const std::vector<Row> expected{
        {"launch_installed_uninstaller", Kind::Inline, {"window"}, {{"main"}}, "请从Quorvelle账户页卸载"},
        {"set_tray_attention", Kind::Inline, {"app", "active: boolean"}, std::nullopt, ""},
        {"activate_account_data", Kind::Inline, {"qaSubject: text?", "state:state"}, std::nullopt, ""},
        {"deactivate_account_data", Kind::Inline, {"state:state"}, std::nullopt, ""},
        {"data_directory", Kind::Inline, {"state:state"}, std::nullopt, ""},
        {"plan_data_home_directory",
         Kind::Inline,
         {"parentDirectory: text", "state:state", "state:appData"},
         std::nullopt,
         ""},
        {"migrate_data_directory",
         Kind::Inline,
         {"parentDirectory: text", "state:state", "state:appData"},
         std::nullopt,
         ""},
        {"open_data_directory", Kind::Inline, {"state:state"}, std::nullopt, ""},
        {"load_snapshot", Kind::Async, {"window", "state:state"}, std::nullopt, ""},
        {"save_snapshot",
         Kind::Async,
         {"snapshot: record", "timelineRemarks: record?", "state:state"},
         std::nullopt,
         ""},
        {"save_local_preferences",
         Kind::Inline,
         {"window", "settings: value", "state:state"},
         {{"main"}},
         "请通过主面板保存设置"},
        {"record_auth_result", Kind::Inline, {"traceId: text", "outcome: text", "status: u16"}, std::nullopt, ""},
        {"get_account_verification_diagnostics",
         Kind::Inline,
         {"tracePrefix: text?", "window"},
         {{"main"}},
         "请在主面板反馈账号验证问题"},
        {"export_auth_diagnostics", Kind::Inline, {"path: text", "window"}, {{"main"}}, "请在主面板导出诊断"},
        {"get_startup_health", Kind::Inline, {"state:health"}, std::nullopt, ""},
        {"consume_startup_force_reveal", Kind::Inline, {"state:reveal"}, std::nullopt, ""},
        {"show_main_window", Kind::Inline, {"app"}, std::nullopt, ""},
        {"auth_http_request",
         Kind::Async,
         {"path: text", "method: text", "body: text?", "authorization: text?", "idempotencyKey: text?"},
         std::nullopt,
         ""},
        {"get_auth_diagnostics", Kind::Async, {}, std::nullopt, ""},
        {"secure_store_refresh_token", Kind::Inline, {"token: text"}, std::nullopt, ""},
        {"secure_load_refresh_token", Kind::Inline, {}, std::nullopt, ""},
        {"secure_delete_refresh_token", Kind::Inline, {}, std::nullopt, ""},
        {"secure_store_account_session", Kind::Inline, {"session: text"}, std::nullopt, ""},
        {"secure_load_account_session", Kind::Inline, {}, std::nullopt, ""},
        {"secure_delete_account_session", Kind::Inline, {}, std::nullopt, ""},
        {"secure_store_login_password", Kind::Inline, {"phone: text", "password: text"}, std::nullopt, ""},
        {"secure_load_login_password", Kind::Inline, {"phone: text"}, std::nullopt, ""},
        {"secure_delete_login_password", Kind::Inline, {"phone: text"}, std::nullopt, ""},
        {"client_runtime_info", Kind::Inline, {}, std::nullopt, ""},
    };
    // Stops the test on a different length, since the loop uses positions of expected to index
    // table.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Command& command = table[i];
        const Row& row = expected[i];
        // Adds the command's name to the failure messages from this pass, which would otherwise
        // show only the two differing values.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(command.name, row.name);
        EXPECT_EQ(command.kind, row.kind);
        std::vector<std::string> params;
        for (const Param& p : command.params)
            params.push_back(describe(p));
        EXPECT_EQ(params, row.params);
        // Has to be an ASSERT: if the row had labels and the command no rule, an EXPECT would
        // carry on and dereference an empty optional below.
        ASSERT_EQ(command.window_rule.has_value(), row.labels.has_value());
        if (row.labels) {
            EXPECT_EQ(command.window_rule->labels, *row.labels);
            EXPECT_EQ(command.window_rule->refusal, row.refusal);
        }
        // A command is in this table only because it can run, so an empty body would be an error
        // even if the whole signature matched.
        EXPECT_TRUE(static_cast<bool>(command.body));
    }
}

// Two calls that end without a body running: one turned away by a window rule and one for a name
// that is not registered. Both get exactly one reply. The return value of bridge_invoke tells them
// apart, true for the refused command that was found and false for the unknown one.
TEST(CatalogueTest, TheTableAnswersThroughTheDispatcher) {
    CatalogueFixture fixture;
    fakes::FakeProcesses& processes = fixture.processes;
    fakes::FakeApp app;
    util::TaskPool pool(1);
    Dispatcher dispatcher(app, pool, command_table(fixture.services()));

    fakes::ReplyRecorder refused;
    EXPECT_TRUE(fakes::bridge_invoke(
        dispatcher,
        fakes::make_invocation("launch_installed_uninstaller", Json::object(), "settings", refused)));
    ASSERT_EQ(refused.count(), 1u);
    EXPECT_EQ(refused.outcomes()[0].value, Json("请从Quorvelle账户页卸载"));
    // The call came from "settings" while the rule admits "main" alone, so the refusal must come
    // before the body and no process may have been started.
    EXPECT_TRUE(processes.spawns.empty());

    // A catalogue command without a body yet is not in the table.
    fakes::ReplyRecorder missing;
    EXPECT_FALSE(fakes::bridge_invoke(dispatcher,
                                      fakes::make_invocation("exit_app", Json::object(), "main", missing)));
    ASSERT_EQ(missing.count(), 1u);
    EXPECT_EQ(missing.outcomes()[0].value, Json("Command exit_app not found"));
}

// Goes through a Param so that catalogue arguments and registered parameters are spelled by the
// same code. The source is left at its default, and the text comes out right only while that
// default is Json. The shape follows the optional mark: key timelineRemarks, an optional record
// with the shape "list", becomes "timelineRemarks: record? list".
std::string describe(const CatalogueArg& a) {
    Param p;
    p.key = a.key;
    p.type = a.type;
    p.required = a.required;
    return describe(p) + (a.shape.empty() ? "" : " " + a.shape);
}

// Ties the registered commands to the catalogue. The table may leave catalogue commands out, but
// what it holds must match its entry and keep the catalogue's order.
TEST(CatalogueTest, EveryRegisteredCommandIsItsCatalogueEntry) {
    CatalogueFixture fixture;
    const std::vector<Command> table = command_table(fixture.services());
    // Empty until the first command has passed, as that one has no predecessor to be compared
    // with.
    std::optional<std::size_t> previous;
    for (const Command& command : table) {
        SCOPED_TRACE(command.name);
        const CatalogueEntry* entry = find_catalogue_entry(command.name);
        // Ends the test for an unknown name, because the entry is dereferenced next and the index
        // lookup below also counts on the name being known.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(catalogue_mismatch(command, *entry), std::nullopt);
        const std::size_t index = *catalogue_index(command.name);
        if (previous) {
            // The comparison is strict, so a command registered twice fails just like one out of
            // order: after index 17, another 17 or a 16 is rejected, while 28 passes.
            EXPECT_LT(*previous, index);
        }
        previous = index;
    }
    // Information for the test log; no expectation depends on these two numbers.
    std::printf("[ catalogue ] %zu of %zu commands have bodies\n", table.size(), command_catalogue().size());
}

// Shows that catalogue_mismatch can fail, without which the test above would prove little. Each
// wrong command differs from a matching one in a single property, so a comparison that ignores
// that property shows up here.
TEST(CatalogueTest, MismatchesAreFound) {
    const CatalogueEntry& entry = *find_catalogue_entry("main_lifecycle_heartbeat");
    // Returns a new command on each call, so one spoiled copy does not affect the next. The
    // builder calls fix the positions that the edits below rely on: params[0] is the window,
    // params[1] is dirty and params[2] is confirmation.
    const auto built = [] {
        return make_command("main_lifecycle_heartbeat", Kind::Inline)
            .window()
            .arg("dirty", ArgType::Boolean)
            .arg("confirmation", ArgType::Boolean)
            .only({"main"}, "仅主窗口可管理应用生命周期");
    };
    // The untouched command has to match first; otherwise the inequalities below could all come
    // from some other difference.
    EXPECT_EQ(catalogue_mismatch(built(), entry), std::nullopt);

    std::vector<Command> wrong;
    wrong.push_back(built());
    wrong.back().kind = Kind::Async;
    wrong.push_back(built());
    // Makes confirmation optional. Its key and type still fit, so only a comparison of the
    // required flag can notice.
    wrong.back().params[2].required = false;
    wrong.push_back(built());
    wrong.back().params[1].type = ArgType::Text;
    wrong.push_back(built());
    // Keys are compared with their case, so "Dirty" does not count as "dirty".
    wrong.back().params[1].key = "Dirty";
    wrong.push_back(built());
    // Drops confirmation, which leaves a list that agrees with the entry as far as it goes; the
    // lengths must be compared as well.
    wrong.back().params.pop_back();
    wrong.push_back(built());
    // The refusal text is part of the agreement, not only the set of windows let in.
    wrong.back().window_rule->refusal = "仅主窗口可退出应用";
    wrong.push_back(built());
    // One label too many also counts: the main window is still admitted, but so would be the
    // settings window.
    wrong.back().window_rule->labels.push_back("settings");
    wrong.push_back(built());
    // Takes the rule away altogether, where the entry limits the command to the main window.
    wrong.back().window_rule.reset();
    for (const Command& command : wrong)
        EXPECT_NE(catalogue_mismatch(command, entry), std::nullopt);

    // A command the body checks itself must not carry a dispatcher rule.
    Command resize =
        make_command("prepare_main_window_resize", Kind::Inline).window().arg("label", ArgType::Text);
    // This entry has a LabelArgument rule, as its sample row further down shows. Such a command
    // matches when window_rule is empty, because the check belongs to its body.
    const CatalogueEntry& resize_entry = *find_catalogue_entry("prepare_main_window_resize");
    EXPECT_EQ(catalogue_mismatch(resize, resize_entry), std::nullopt);
    // Label and text are the same as in the entry's rule, so the mismatch comes only from a
    // dispatcher rule being attached at all.
    resize.only({"main"}, "只能调整主面板大小");
    EXPECT_NE(catalogue_mismatch(resize, resize_entry), std::nullopt);
}

// Checks rules that hold for each entry, then the totals. Adding or removing a command means
// changing the size and its owner's count together, plus the async count if it is async. The
// eleven owner counts add up to the size: 17 + 11 + 3 + 25 + 43 + 24 + 13 + 19 + 19 + 8 + 6 = 188.
TEST(CatalogueTest, HoldsAllCommandsWithTheirKindsAndGroups) {
    const auto& catalogue = command_catalogue();
    EXPECT_EQ(catalogue.size(), 188u);
    std::set<std::string> names;
    std::map<Subsystem, int> per_owner;
    std::size_t async = 0;
    for (const CatalogueEntry& entry : catalogue) {
        SCOPED_TRACE(entry.name);
        // The second member of the result of insert is false when the name was already in the set,
        // so a repeated name fails here.
        EXPECT_TRUE(names.insert(entry.name).second) << "named twice";
        // Compares addresses, not contents: the lookup has to lead to this very element of the
        // catalogue and not to a copy or to another entry of the same name.
        EXPECT_EQ(find_catalogue_entry(entry.name), &entry);
        async += entry.kind == Kind::Async ? 1 : 0;
        ++per_owner[entry.owner];
        for (const char c : entry.name)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
        std::set<std::string> keys;
        for (const CatalogueArg& a : entry.args) {
            EXPECT_TRUE(keys.insert(a.key).second) << a.key;
            // Keys are written in camel case, as in railLeft: no underscore, and a lowercase first
            // letter by the check below. Command names, in contrast, may contain underscores but
            // no capitals.
            EXPECT_EQ(a.key.find('_'), std::string::npos) << a.key;
            EXPECT_TRUE(a.key[0] >= 'a' && a.key[0] <= 'z') << a.key;
            // Both sides are booleans, so this works in both directions: a record must state its
            // shape, and an argument of another type must not. "snapshot: record AppSnapshot"
            // fits, whereas a text argument with a shape would fail.
            EXPECT_EQ(a.shape.empty(), a.type != ArgType::Record) << a.key;
        }
        const CallerRule& rule = entry.rule;
        // A refusal text is present exactly when the rule can refuse somebody, so an entry open to
        // anyone must leave it empty.
        EXPECT_EQ(rule.refusal.empty(), rule.scope == CallerRule::Scope::Anyone);
        // A NoteWindow rule is the case with a refusal but no labels, as in the
        // note_window_request sample. The other restricting scopes must name at least one label.
        EXPECT_EQ(rule.labels.empty(),
                  rule.scope == CallerRule::Scope::Anyone || rule.scope == CallerRule::Scope::NoteWindow);
        // This scope judges the window named in the call, so the entry needs an argument called
        // label. The set was filled from this entry's arguments just above.
        if (rule.scope == CallerRule::Scope::LabelArgument) {
            EXPECT_TRUE(keys.contains("label"));
        }
    }
    EXPECT_EQ(async, 67u);
    const std::map<Subsystem, int> expected_groups{
        {Subsystem::Shell, 17},    {Subsystem::Store, 11},   {Subsystem::Model, 3},
        {Subsystem::Commands, 25}, {Subsystem::Windows, 43}, {Subsystem::Notes, 24},
        {Subsystem::Calendar, 13}, {Subsystem::Account, 19}, {Subsystem::Backup, 19},
        {Subsystem::Recording, 8}, {Subsystem::Updates, 6},
    };
    // Map equality also fails when an owner turns up that is not listed or a listed one has no
    // commands, not only when a count differs.
    EXPECT_EQ(per_owner, expected_groups);
    // Lookup is exact. A capital letter or a trailing space must find nothing instead of leading
    // to save_snapshot.
    EXPECT_EQ(find_catalogue_entry("Save_snapshot"), nullptr);
    EXPECT_EQ(find_catalogue_entry("save_snapshot "), nullptr);
}

// One catalogue entry written out by hand. The index counts from the start of the whole catalogue,
// so a command inserted near the front moves the expected index of each sample behind it, whatever
// its owner.
struct SampleRow {
    std::string name;
    Kind kind;
    std::vector<std::string> args;
    CallerRule rule;
    Subsystem owner;
    std::size_t index;
};

// GoogleTest finds this function through argument-dependent lookup when it prints a parameter.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const SampleRow& row, std::ostream* os) {
    *os << row.name;
}

class CatalogueRowTest : public ::testing::TestWithParam<SampleRow> {};

// Runs once for each sample row. Unlike catalogue_mismatch, which compares a registered command
// with its entry, this also covers commands that have no body, so their entries are held to
// written values too.
TEST_P(CatalogueRowTest, StandsAsTheWebSideCallsIt) {
    const SampleRow& row = GetParam();
    const CatalogueEntry* entry = find_catalogue_entry(row.name);
    ASSERT_NE(entry, nullptr);
    // An optional equals a plain value only if it holds that value, so a name without an index
    // fails here and nothing has to be dereferenced.
    EXPECT_EQ(catalogue_index(row.name), row.index);
    EXPECT_EQ(entry->kind, row.kind);
    std::vector<std::string> args;
    for (const CatalogueArg& a : entry->args)
        args.push_back(describe(a));
    EXPECT_EQ(args, row.args);
    // Compares the rule as a whole, so the fourth string counts as well, such as "at most 500
    // notes" for privacy_flush_private_notes.
    EXPECT_EQ(entry->rule, row.rule);
    EXPECT_EQ(entry->owner, row.owner);
}

using Scope = CallerRule::Scope;
constexpr auto kInline = Kind::Inline;
constexpr auto kAsync = Kind::Async;

// A rule written as {} is a default CallerRule with no refusal, which the catalogue test above
// permits only for commands open to anyone. The lambda at the end names each case after its
// command. GoogleTest requires such names to be unique and made of letters, digits and
// underscores, so a command may be sampled only once.
INSTANTIATE_TEST_SUITE_P(
    Samples, CatalogueRowTest,
    ::testing::Values(
        SampleRow{"set_shortcut_settings", kInline, {"bindings: text object"}, {}, Subsystem::Shell, 0},
        SampleRow{"launch_installed_uninstaller",
                  kInline,
                  {},
                  {Scope::Windows, {"main"}, "请从Quorvelle账户页卸载", ""},
                  Subsystem::Shell,
                  1},
        SampleRow{"record_rail_geometry",
                  kInline,
                  {"label: text", "railLeft: f64", "railWidth: f64", "viewportWidth: f64",
                   "viewportHeight: f64", "viewportScale: f64"},
                  {Scope::LabelArgument, {"main"}, "无效的页签尺寸", ""},
                  Subsystem::Shell,
                  8},
        SampleRow{"main_lifecycle_heartbeat",
                  kInline,
                  {"dirty: boolean", "confirmation: boolean"},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期", ""},
                  Subsystem::Shell,
                  11},
        SampleRow{"acknowledge_main_activation",
                  kInline,
                  {"id: u64"},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期", ""},
                  Subsystem::Shell,
                  12},
        SampleRow{"confirm_unsaved_exit",
                  kAsync,
                  {},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期", ""},
                  Subsystem::Shell,
                  16},
        SampleRow{"activate_account_data", kInline, {"qaSubject: text?"}, {}, Subsystem::Store, 17},
        SampleRow{"load_snapshot", kAsync, {}, {}, Subsystem::Model, 28},
        SampleRow{"save_snapshot",
                  kAsync,
                  {"snapshot: record AppSnapshot", "timelineRemarks: record? list"},
                  {},
                  Subsystem::Model,
                  29},
        SampleRow{"save_local_preferences",
                  kInline,
                  {"settings: value"},
                  {Scope::Windows, {"main"}, "请通过主面板保存设置", ""},
                  Subsystem::Model,
                  30},
        SampleRow{"record_auth_result",
                  kInline,
                  {"traceId: text", "outcome: text", "status: u16"},
                  {},
                  Subsystem::Commands,
                  31},
        SampleRow{"note_window_request",
                  kInline,
                  {"request: value"},
                  {Scope::NoteWindow, {}, "便签窗口已关闭或账号已切换", ""},
                  Subsystem::Commands,
                  36},
        SampleRow{"show_main_window", kInline, {}, {}, Subsystem::Windows, 81},
        SampleRow{"prepare_main_window_resize",
                  kInline,
                  {"label: text"},
                  {Scope::LabelArgument, {"main"}, "只能调整主面板大小", ""},
                  Subsystem::Windows,
                  91},
        SampleRow{"configure_window_policy",
                  kInline,
                  {"enabled: boolean", "autoCollapsePreference: boolean?", "expandedWidth: f64",
                   "suspended: boolean?", "transitioning: boolean?", "dockMode: text?",
                   "pauseEdgeFullscreen: boolean?", "uiScalePercent: f64?", "sideRailWidth: u32?",
                   "webviewSideRailCollapse: boolean?"},
                  {},
                  Subsystem::Windows,
                  98},
        SampleRow{"read_picked_editor_image",
                  kAsync,
                  {"owner: record Owner", "token: text", "index: u64", "offset: u64", "length: u64"},
                  {},
                  Subsystem::Notes,
                  110},
        SampleRow{"show_calendar_window",
                  kAsync,
                  {"bounds: record CalendarBounds or null", "activate: boolean", "defaultHeight: f64?",
                   "restore: boolean?"},
                  {},
                  Subsystem::Calendar,
                  124},
        SampleRow{"record_calendar_open_diagnostic",
                  kInline,
                  {"stage: text", "error: text?"},
                  {Scope::Windows, {"main", "calendar"}, "仅接受主面板和日历的打开状态", ""},
                  Subsystem::Calendar,
                  126},
        SampleRow{"privacy_flush_private_notes",
                  kAsync,
                  {"notes: record list of CategoryRecord"},
                  {Scope::Windows, {"main"}, "隐私草稿来源无效", "at most 500 notes"},
                  Subsystem::Account,
                  138},
        SampleRow{
            "export_migration_backup",
            kAsync,
            {"selection: record {data, settings}", "password: text", "directory: text", "frontend: value?"},
            {Scope::Windows, {"main"}, "请在主面板的设置－数据中操作", ""},
            Subsystem::Backup,
            160},
        SampleRow{"check_export_notes", kInline, {"noteIds: text list"}, {}, Subsystem::Backup, 168},
        SampleRow{"set_recording_directory",
                  kAsync,
                  {"directory: text"},
                  {Scope::Windows, {"main", "settings"}, "请在设置中更改录音文件位置", ""},
                  Subsystem::Recording,
                  178},
        SampleRow{"get_feedback_environment",
                  kAsync,
                  {},
                  {Scope::Windows, {"main", "settings"}, "请在登录或设置页面提交反馈", ""},
                  Subsystem::Updates,
                  181},
        SampleRow{"cancel_install_handoff",
                  kInline,
                  {},
                  {Scope::Windows, {"main"}, "仅主窗口可管理应用生命周期", ""},
                  Subsystem::Updates,
                  186}),
    [](const ::testing::TestParamInfo<SampleRow>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvelle::commands
