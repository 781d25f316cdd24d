/*
 * Sends account commands through the dispatcher as a page would, then checks the reply and what
 * reached the diagnostics log. The fixture ties the app state, the log and the exported files to
 * one temporary folder, so a test can seed events, call a command and read the result back. The
 * API endpoint is a closed loopback port, so commands that use the network get a connection
 * failure. Each call names the window it comes from, because some commands serve the main window
 * alone.
 */
#include "account/auth_commands.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "account/auth_diagnostics.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"
#include "shell/diagnostics_log.h"
#include "util/task_pool.h"

namespace quorvelle::account {
namespace {

using commands::Json;
using commands::Outcome;

// Exactly 32 hexadecimal digits in both cases, the form that is accepted where 31 or 33 characters
// are not.
constexpr const char* kTrace = "0123456789abcdefABCDEF0123456789";

// Asked at run time, so the expected replies hold on whichever architecture runs the tests.
std::string machine() {
    utsname name{};
    uname(&name);
    return name.machine;
}

// Settings for a request that must fail at connecting. The primary proxy is switched off so that
// the attempt goes to the closed port itself and not to a proxy, which could answer with a
// different failure.
std::shared_ptr<const AuthTransportSettings> unreachable_api() {
    auto settings = std::make_shared<AuthTransportSettings>();
    settings->endpoint = *parse_api_endpoint(fmt::format("http://127.0.0.1:{}", fakes::closed_loopback_port()));
    settings->version = "1.1.1";
    settings->primary_proxy.mode = net::ProxySetting::Mode::None;
    return settings;
}

class AuthCommands : public ::testing::Test {
  protected:
    // Runs once the members are built, the dispatcher included, and before the first call. The
    // state and the diagnostics sink get the same folder that log() reads.
    AuthCommands() {
        state->set_data_dir(temp.path());
        app.registry.manage(state);
        app.registry.manage(std::shared_ptr<commands::Diagnostics>(std::make_shared<shell::DirectDiagnostics>(temp.path())));
    }

    // Sends one command and blocks until its reply is recorded. The recorder is local to the call,
    // so the wait also keeps it alive until the reply has arrived.
    Outcome call(const std::string& command, Json args, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher, fakes::make_invocation(command, std::move(args), caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0);
    }
    // A reply is either text that is already serialised or a Json value, and the text wins when
    // present. This is for looking up members; a check on their order has to use text_of.
    static Json reply_of(const Outcome& outcome) {
        return outcome.ready_json ? Json::parse(*outcome.ready_json) : outcome.value;
    }
    // The reply body as the bridge sends it.
    static std::string text_of(const Outcome& outcome) {
        return outcome.ready_json ? *outcome.ready_json : outcome.value.dump();
    }
    std::vector<Json> log() { return shell::read_recent_log_events(temp.path(), 1000); }
    // The counter becomes the trace id, padded to 32 hexadecimal digits, so a test can tell which
    // entries a report kept: 29 turns into thirty zeros followed by 1d.
    void log_auth_events(int count) {
        shell::DirectDiagnostics diagnostics(temp.path());
        for (int i = 0; i < count; ++i)
            diagnostics.log_event("auth.request_started", {{"traceId", fmt::format("{:032x}", i)}, {"path", "/p"}});
    }

    // The order of these members matters. The dispatcher takes the app, the pool, the API settings
    // and the account, so it comes last and is destroyed first; the folder comes first and
    // outlives everything that writes into it.
    fakes::TempFolder temp;
    fakes::FakeSignedInAccount account;
    std::shared_ptr<commands::AppState> state =
        std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    fakes::FakeApp app;
    util::TaskPool pool{2};
    std::shared_ptr<const AuthTransportSettings> api = unreachable_api();
    commands::Dispatcher dispatcher{app,
                                    pool,
                                    {auth_http_request_command({api, &account}), get_auth_diagnostics_command(api),
                                     record_auth_result_command(), get_account_verification_diagnostics_command("1.1.1"),
                                     export_auth_diagnostics_command("1.1.1"), record_frontend_collapse_diagnostic_command(),
                                     client_runtime_info_command("1.1.1", "https://api.example.test:8443",
                                                                 {"example.test", "www.example.test", "api.example.test"})}};
};

TEST_F(AuthCommands, RecordAuthResultLogsWellFormedTraceIdsOnly) {
    // A malformed trace id is no error for the caller: the reply is ok and null, and nothing is
    // logged. The samples are one digit short, one too long, one with a letter outside a to f, and
    // a UUID that still has its dashes.
    for (std::string bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g",
                            std::string("123e4567-e89b-42d3-a456-426614174000")}) {
        Outcome outcome = call("record_auth_result", {{"traceId", bad}, {"outcome", "success"}, {"status", 200}});
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.value, nullptr);
    }
    EXPECT_TRUE(log().empty());

    EXPECT_TRUE(call("record_auth_result", {{"traceId", kTrace}, {"outcome", "webview_started"}, {"status", 0}}).ok);
    const std::vector<Json> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["event"], "auth.response_processed");
    EXPECT_EQ(entries[0]["context"], (Json{{"traceId", kTrace}, {"outcome", "webview_started"}, {"status", 0}}));

    // Unlike a bad trace id, an unknown outcome is an argument error. Only the start of the
    // message is compared.
    Outcome unknown = call("record_auth_result", {{"traceId", kTrace}, {"outcome", "failed"}, {"status", 200}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value.get<std::string>().rfind("invalid args `outcome` for command `record_auth_result`", 0), 0u);
    // The status has to fit 16 unsigned bits: 65536 is one past the largest value and -1 lies
    // below the range.
    for (Json status : {Json(65536), Json(-1)})
        EXPECT_FALSE(call("record_auth_result", {{"traceId", kTrace}, {"outcome", "success"}, {"status", status}}).ok);
    // Still the one entry from the accepted call, so the refused ones logged nothing.
    EXPECT_EQ(log().size(), 1u);
}

TEST_F(AuthCommands, VerificationReportTakesTheNewest24AccountEventsWithAllowedKeys) {
    shell::DirectDiagnostics diagnostics(temp.path());
    // Written first and outside the account events, so it must not show up in the report.
    diagnostics.log_event("storage.save_failed", {{"traceId", "x"}});
    // Each member tests one rule for the context. The transport is 128 bytes and stays, the path
    // is 129 and goes, the list goes because of its type, the null stays, and the extra key goes
    // because it is not an allowed one.
    diagnostics.log_event("auth.request_failed", {{"traceId", "aaaaaaaa" + std::string(24, '0')},
                                                  {"code", "TIMEOUT"},
                                                  {"path", std::string(129, 'p')},
                                                  {"transport", std::string(128, 't')},
                                                  {"extra", "secret"},
                                                  {"osError", nullptr},
                                                  {"status", Json::array({1})}});
    log_auth_events(30);

    Outcome all = call("get_account_verification_diagnostics", {{"tracePrefix", nullptr}});
    ASSERT_TRUE(all.ok);
    Json report = reply_of(all);
    EXPECT_EQ(report["appVersion"], "1.1.1");
    EXPECT_EQ(report["os"], "linux");
    EXPECT_EQ(report["arch"], machine());
    EXPECT_TRUE(report["exportedAt"].get<std::string>().ends_with("+00:00"));
    ASSERT_EQ(report["events"].size(), 24u);
    // Thirty numbered events were logged last and 24 fit, so the report starts at 30 - 24 = 6 and
    // ends at 29, oldest first.
    EXPECT_EQ(report["events"][0]["context"]["traceId"], fmt::format("{:032x}", 6));
    EXPECT_EQ(report["events"][23]["context"]["traceId"], fmt::format("{:032x}", 29));

    // The matching event is older than the thirty numbered ones and was cut from the report above.
    // Finding it here means the prefix is applied before the limit of 24.
    Outcome one = call("get_account_verification_diagnostics", {{"tracePrefix", "aaaaaaaa"}});
    ASSERT_TRUE(one.ok);
    ASSERT_EQ(one.ready_json.has_value(), true);
    report = reply_of(one);
    ASSERT_EQ(report["events"].size(), 1u);
    // Allowed keys only, short enough, in byte order; the 129-byte path and the list are dropped.
    EXPECT_EQ(report["events"][0]["context"].dump(),
              Json({{"code", "TIMEOUT"}, {"osError", nullptr}, {"traceId", "aaaaaaaa" + std::string(24, '0')},
                    {"transport", std::string(128, 't')}})
                  .dump());
    // Checked on the raw text because the order counts: appVersion, os and arch lead, which is not
    // alphabetical.
    EXPECT_NE(one.ready_json->find(R"({"appVersion":"1.1.1","os":"linux","arch")"), std::string::npos);

    // Upper-case digits make a valid prefix, so the call succeeds, but matching respects case and
    // finds nothing.
    Outcome upper = call("get_account_verification_diagnostics", {{"tracePrefix", "AAAAAAAA"}});
    ASSERT_TRUE(upper.ok);
    EXPECT_TRUE(reply_of(upper)["events"].empty());

    // A prefix is eight hexadecimal digits: these are empty, seven long, nine long, and eight long
    // with a letter that is no digit.
    for (const char* bad : {"", "aaaaaaa", "aaaaaaaaa", "aaaaaaag"}) {
        Outcome refused = call("get_account_verification_diagnostics", {{"tracePrefix", bad}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, "诊断编号无效") << bad;
    }
    Outcome elsewhere = call("get_account_verification_diagnostics", Json::object(), "settings");
    EXPECT_EQ(elsewhere.value, "请在主面板反馈账号验证问题");
}

TEST_F(AuthCommands, ExportWritesTheReportToAChosenTxtFile) {
    log_auth_events(2);
    // A folder whose name ends in .txt: the path is absolute and has the right extension, so it
    // can be refused only for being a folder.
    std::filesystem::create_directories(temp / "folder.txt");
    for (std::string bad : {std::string("relative.txt"), (temp / "report.json").string(), (temp / "folder.txt").string(),
                            (temp / "report").string()}) {
        Outcome refused = call("export_auth_diagnostics", {{"path", bad}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, "请选择诊断 TXT 文件的保存位置") << bad;
    }
    EXPECT_EQ(call("export_auth_diagnostics", {{"path", (temp / "a.txt").string()}}, "settings").value,
              "请在主面板导出诊断");

    // The extension is accepted in upper case. The file already holds 10000 bytes, so that a write
    // which left old bytes behind the report would break the parse below.
    const std::string target = (temp / "Report.TXT").string();
    fakes::write_file(target, std::string(10000, 'z'));
    Outcome written = call("export_auth_diagnostics", {{"path", target}});
    ASSERT_TRUE(written.ok) << written.value;
    EXPECT_EQ(written.value, target);
    const std::string text = fakes::read_file(target);
    EXPECT_TRUE(text.starts_with("{\n  \"appVersion\": \"1.1.1\",\n  \"os\": \"linux\","));
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(Json::parse(text)["events"].size(), 2u);

    // This path has the right form but its parent folder does not exist, so the failure comes from
    // the write and has a different message. The text after the colon is left open.
    Outcome unwritable = call("export_auth_diagnostics", {{"path", (temp / "missing" / "r.txt").string()}});
    EXPECT_FALSE(unwritable.ok);
    EXPECT_EQ(unwritable.value.get<std::string>().rfind("无法保存诊断文件，请选择其他保存位置：", 0), 0u);
}

TEST_F(AuthCommands, RuntimeInfoTellsTheTruthAboutTheMachine) {
    // Called from the calendar window, so this command is not limited to the main one.
    Outcome info = call("client_runtime_info", Json::object(), "calendar");
    ASSERT_TRUE(info.ok);
    // The page learns here where its own requests to the API host go.
    EXPECT_EQ(*info.ready_json,
              fmt::format(R"({{"version":"1.1.1","platform":"linux","arch":"{}","apiOrigin":"https://api.example.test:8443",)"
                          R"("releaseArch":"{}","downloadHosts":["example.test","www.example.test","api.example.test"]}})",
                          machine(), debian_architecture(machine())));
}

// The release query names the machine as Debian's packages do.
TEST(RuntimeFacts, TheDebianArchitectureOfTheKernelsMachineName) {
    // The first five pairs change the name; the last three show names that pass through as they
    // are.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"x86_64", "amd64"}, {"aarch64", "arm64"}, {"i686", "i386"},       {"armv7l", "armhf"},
        {"ppc64le", "ppc64el"}, {"riscv64", "riscv64"}, {"s390x", "s390x"}, {"sparc64", "sparc64"}};
    for (const auto& [kernel, debian] : names)
        EXPECT_EQ(debian_architecture(kernel), debian) << kernel;
    const RuntimeFacts facts = runtime_facts("1.1.1");
    // Compared with the machine's own architecture, whatever it is, so the two facts cannot drift
    // apart.
    EXPECT_EQ(facts.debian_arch, debian_architecture(facts.arch));
}

TEST_F(AuthCommands, ConnectivityReportListsFailedProbesAndTheEvents) {
    log_auth_events(1);
    Outcome outcome = call("get_auth_diagnostics", Json::object(), "settings");
    // Failed probes do not fail the command; they are listed inside a successful reply.
    ASSERT_TRUE(outcome.ok);
    const Json report = reply_of(outcome);
    ASSERT_EQ(report["connectivityChecks"].size(), 2u);
    EXPECT_EQ(report["connectivityChecks"][0]["path"], "/healthz");
    EXPECT_EQ(report["connectivityChecks"][0]["code"], "CONNECT_ERROR");
    EXPECT_EQ(report["connectivityChecks"][1]["path"], "/readyz");
    EXPECT_EQ(report["connectivityChecks"][1]["osError"], 111);
    // Only the seeded event is here, so the two probes add none of their own to this list.
    ASSERT_EQ(report["events"].size(), 1u);
    EXPECT_EQ(report["events"][0]["event"], "auth.request_started");
    EXPECT_EQ(report["os"], "linux");
}

TEST_F(AuthCommands, CollapseDiagnosticsAreReadThenAlwaysRefused) {
    // A record with every field the command asks for, sources at the 16-bit maximum, and one
    // unknown member, which is tolerated.
    const Json state = {{"mode", "right-hidden"}, {"state", "docked-collapsed"}, {"autoCollapse", true},
                        {"pinned", false}, {"collapsed", true}, {"sideDocked", true}, {"visible", false},
                        {"documentFocused", false}, {"shouldStayExpanded", false}, {"interaction", false},
                        {"resizeEdge", false}, {"editing", false}, {"ui", false}, {"activation", false},
                        {"geometry", true}, {"revealGuard", false}, {"sources", 65535},
                        {"surfaces", {"rail", "tab"}}, {"unknown", 1}};
    // Both helpers work on a copy, so each row differs from the whole record in one member only.
    auto without = [&](const char* key) {
        Json copy = state;
        copy.erase(key);
        return copy;
    };
    auto with = [&](const char* key, Json value) {
        Json copy = state;
        copy[key] = std::move(value);
        return copy;
    };
    const std::string arg_error = "invalid args `state` for command `record_frontend_collapse_diagnostic`: ";
    struct Case {
        const char* name;
        Json record;
        const char* caller;
        std::string reply;
    };
    // The rows also fix the order of the checks. A whole record from another window is refused for
    // the window, but one that lacks revealGuard gets the argument error from there too, so the
    // record is read first. The surfaces may be left out, while sources and revealGuard may not.
    const Case cases[] = {
        {"a whole record", state, "main", "COLLAPSE_DIAGNOSTICS_DISABLED"},
        {"no surfaces", without("surfaces"), "main", "COLLAPSE_DIAGNOSTICS_DISABLED"},
        {"another window", state, "settings", "只接受主面板的收起状态"},
        {"no sources", without("sources"), "main", arg_error + "missing field `sources`"},
        {"no revealGuard, from another window", without("revealGuard"), "settings",
         arg_error + "missing field `revealGuard`"},
        {"sources past 16 bits", with("sources", 65536), "main",
         arg_error + "invalid value: integer `65536`, expected u16"},
        {"a flag as text", with("pinned", "no"), "main", arg_error + "invalid type: string \"no\", expected a boolean"},
        {"a surface that is no text", with("surfaces", {1}), "main",
         arg_error + "invalid type: integer `1`, expected a string"},
        {"no record", Json::array(), "main", arg_error + "invalid type: sequence, expected struct FrontendState"},
    };
    for (const Case& c : cases) {
        Outcome outcome = call("record_frontend_collapse_diagnostic", {{"state", c.record}}, c.caller);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.value, Json(c.reply)) << c.name;
    }
    // Not even the whole record from the main window leaves a log entry.
    EXPECT_TRUE(log().empty());
}

TEST_F(AuthCommands, AuthRequestRepliesItsFailureObject) {
    Outcome refused = call("auth_http_request", {{"path", "/v1/auth/sms/send"}, {"method", "PUT"}}, "note-1");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(reply_of(refused)["code"], "INVALID_REQUEST");
    // The method is refused as an invalid request, which another route would not cure, so the page
    // is told not to fall back.
    EXPECT_EQ(reply_of(refused)["safeToFallback"], false);
    // The call passed no trace id, yet the failure carries one of full length.
    EXPECT_EQ(reply_of(refused)["traceId"].get<std::string>().size(), 32u);

    Outcome unreachable = call("auth_http_request", {{"path", "/v1/auth/sms/send"}, {"method", "POST"}, {"body", "{}"},
                                                     {"authorization", nullptr}, {"idempotencyKey", nullptr}});
    ASSERT_FALSE(unreachable.ok);
    EXPECT_EQ(reply_of(unreachable)["code"], "CONNECT_ERROR");
    // The connection was never made, so here the page may try its other route.
    EXPECT_EQ(reply_of(unreachable)["safeToFallback"], true);
    EXPECT_EQ(log().size(), 3u);

    // The page receives the members in the order the failure object gives them, not sorted.
    for (const Outcome& failure : {refused, unreachable}) {
        // The trace id differs on each run, so the expected text is rebuilt from the parsed values
        // and only the order and the set of members are fixed.
        const Json value = reply_of(failure);
        EXPECT_EQ(text_of(failure), fmt::format(R"({{"code":"{}","traceId":"{}","safeToFallback":{}}})",
                                                value["code"].get<std::string>(), value["traceId"].get<std::string>(),
                                                value["safeToFallback"].get<bool>()));
    }
}

}  // namespace
}  // namespace quorvelle::account
