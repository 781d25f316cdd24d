/*
 * Drives the two reset commands of the privacy lock through a dispatcher, against an account
 * service on loopback HTTPS and a store whose lock password is already set. A test scripts the
 * service's answers by path, calls a command, and then checks the reply, the requests the service
 * saw and which password opens the lock. The scripted handlers and the recorded requests are
 * shared with the server under one mutex. The clock is a plain member that tests move by hand.
 * Pointing the commands at another port means building them anew.
 */
#include "snapshot/privacy_reset.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "core/commands/data_space_fixture.h"
#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "fakes/loopback_peers.h"
#include "notes/sealing_privacy_layer.h"
#include "shell/diagnostics_log.h"
#include "snapshot/privacy_commands.h"
#include "util/task_pool.h"
#include "windows/window_policy.h"

namespace quorvelle::snapshot {
namespace {

using namespace std::chrono_literals;
using commands::Json;

// The test certificate is issued for this name and the endpoint URL uses it too, so both must take
// it from here for the TLS host name to match. The connection itself goes to 127.0.0.1.
constexpr const char* kApiHost = "api.quorvelle.test";
constexpr const char* kPhone = "13800000058";
// The id the local account signs in with; a verification must name the same id before the lock may
// change.
constexpr const char* kUser = "user-58";
constexpr const char* kOldPassword = "1234";

// Records what it was asked and answers what the test says.
class FakeSecondRoute final : public account::SecondRoute {
  public:
    // Records first and then returns a copy of `answer`, so one setting serves repeated calls
    // until the test replaces it. The lock covers a call made from another thread than the test's.
    std::expected<account::SecondRouteAnswer, std::string> post(const account::SecondRouteRequest& request) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        return answer;
    }
    std::mutex mutex;
    std::vector<account::SecondRouteRequest> requests;
    // An error until a test sets something else, so a request that lands here unexpectedly cannot
    // pass for a success.
    std::expected<account::SecondRouteAnswer, std::string> answer = std::unexpected(std::string("BROWSER_NETWORK_ERROR"));
};

// The reset commands over a real store with the sealing lock, a lock password already set, a signed-in
// account and the account service on loopback HTTPS.
class PrivacyResetTest : public ::testing::Test {
  protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The server is started in the constructor body, when all members exist, because its handler
    // uses `mutex`, `seen` and `handlers`, which are declared after it.
    PrivacyResetTest()
        : certificates(fakes::make_test_certificates(temp.path() / "tls", {kApiHost})),
          server(certificates.cert_file, certificates.key_file) {
        auto serve = [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                // Held only to record the request and copy the handler. The handler runs after the
                // release, so it may take its time or take other locks without blocking the test's
                // own helpers.
                std::lock_guard lock(mutex);
                // Parsing without exceptions: a body that is not JSON is recorded as a discarded
                // value instead of throwing inside the server.
                seen.push_back({request.path, Json::parse(request.body, nullptr, false)});
                if (auto found = handlers.find(request.path); found != handlers.end())
                    handler = found->second;
            }
            // A path with no handler, such as the logout path here, gets a successful logout
            // answer. Tests that only look at the logout request need not script it.
            if (handler)
                handler(request, response);
            else
                response.set_content(R"({"data":{"loggedOut":true}})", "application/json");
        };
        // One pattern takes POST requests to whatever path, so a request to an unexpected path is
        // still recorded and shows up in `paths_seen()`.
        server.routes().Post(".*", serve);
        server.start();
    }

    void SetUp() override {
        app.registry.manage(state);
        app.registry.manage(policy);
        app.registry.manage(std::shared_ptr<commands::Diagnostics>(log));
        policy->surface_configured = true;
        policy->login_required = false;
        commands::fixtures::open_data_space(*state, temp.path(), journal);
        account.sign_in(kUser);
        // Goes through the real command, which also builds the dispatcher on its first use.
        // Without a password set here, the later checks that the old one still opens the lock
        // would mean nothing.
        ASSERT_TRUE(call("privacy_action", {{"action", "setup"}, {"password", kOldPassword}}).ok);
        // Successful answers are the default for the three verification paths; a test overrides
        // one by registering the same path again.
        answer("/v1/auth/sms/send", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"data":{"sent":true,"retryAfterSeconds":60}})", "application/json");
        });
        answer_user("/v1/auth/sms/verify", kUser);
        answer_user("/v1/auth/password/login", kUser);
    }

    void answer(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex);
        // Replaces an earlier handler for the path and applies from the next request on, without
        // restarting the server.
        handlers[path] = std::move(handler);
    }
    void answer_json(const std::string& path, int status, std::string body, const char* type = "application/json") {
        // `status` and `body` are copied into the handler, but `type` is only a pointer and must
        // outlive it. The callers pass string literals.
        answer(path, [status, body, type](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, type);
        });
    }
    // A verification that names `user` (nobody when empty) and opens a session on the server.
    void answer_user(const std::string& path, const std::string& user) {
        // The path is part of the refresh token, so a logout body tells which verification opened
        // the session: the SMS check gives "refresh-/v1/auth/sms/verify".
        Json data{{"refreshToken", "refresh-" + path}, {"accessToken", "a"}};
        if (!user.empty())
            data["userId"] = user;
        answer_json(path, 200, Json{{"data", data}}.dump());
    }

    account::AuthTransportSettings transport(std::uint16_t port) {
        account::AuthTransportSettings s;
        // The URL carries the certificate's host name and the second argument the loopback
        // address, so no name lookup for the test host is needed.
        s.endpoint = *account::parse_api_endpoint(fmt::format("https://{}:{}", kApiHost, port), "127.0.0.1");
        s.version = "1.1.1";
        s.connect_timeout = 1000ms;
        // Also bounds how long the test with the stalling peer has to wait for its timeout.
        s.total_timeout = 1500ms;
        // No proxy, so that a proxy set on the machine cannot come between the commands and the
        // loopback server.
        s.primary_proxy.mode = net::ProxySetting::Mode::None;
        s.primary_ca_file = certificates.ca_file;
        s.direct_ca_file = certificates.ca_file;
        return s;
    }
    // The commands against the service at `port` (the fixture's server by default).
    void serve_at(std::uint16_t port) {
        // The old dispatcher goes before its successor is built. Its commands hold the transport
        // settings they were made with, so a new port needs new commands.
        dispatcher.reset();
        // The clock reads `now` through `this` at the time of the call, so moving `now` reaches
        // commands that are already built. `route` and `account` are passed by address and must
        // outlive the dispatcher.
        PrivacyResetServices services{
            .verification = {.transport = std::make_shared<account::AuthTransportSettings>(transport(port)),
                             .second_route = &route,
                             .origin = "quorvelle://localhost"},
            .account = &account,
            .clock = [this] { return now; }};
        dispatcher.emplace(app, pool,
                           std::vector<commands::Command>{privacy_action_command(),
                                                          privacy_send_reset_code_command(services),
                                                          privacy_reset_password_command(services)});
    }

    // Sends one invocation as the window `caller` and blocks until its reply is there, so a test
    // can read the service's record right afterwards. The caller matters, since the reset commands
    // refuse windows other than the main panel.
    commands::Outcome call(const std::string& name, const Json& args, const std::string& caller = "main") {
        if (!dispatcher)
            serve_at(server.port());
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(*dispatcher, fakes::make_invocation(name, args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcome = replies.outcomes().at(0);
        // A successful reply may come as finished JSON text; it is parsed into `value` so that
        // tests compare one form only.
        if (outcome.ok && outcome.ready_json)
            outcome.value = Json::parse(*outcome.ready_json);
        return outcome;
    }
    commands::Outcome reset(const std::string& method, const std::string& credential,
                            const std::string& phone = kPhone, const std::string& password = "5678") {
        // The default new password differs from the old one, so `opens()` can tell whether a reset
        // took effect.
        return call("privacy_reset_password",
                    {{"phone", phone}, {"method", method}, {"credential", credential}, {"newPassword", password}});
    }
    commands::Outcome send_code(const std::string& phone = kPhone) {
        return call("privacy_send_reset_code", {{"phone", phone}});
    }
    // Whether `password` opens the lock now (a wrong one is counted, so ask at most twice in a row).
    bool opens(const std::string& password) {
        // The export action serves as the probe because it answers ok only with the right password
        // and leaves that password as it is.
        return call("privacy_action", {{"action", "export"}, {"password", password}}).ok;
    }
    std::vector<std::string> paths_seen() {
        // Copies the paths in order of arrival, repeats included, so a comparison with a list
        // checks order and count too.
        std::lock_guard lock(mutex);
        std::vector<std::string> paths;
        for (const auto& [path, body] : seen)
            paths.push_back(path);
        return paths;
    }
    // Gives the first recorded body for the path, not the latest, and null when there was none.
    // Call `forget_seen()` in between to look at a later request.
    Json body_seen(const std::string& path) {
        std::lock_guard lock(mutex);
        for (const auto& [seen_path, body] : seen)
            if (seen_path == path)
                return body;
        return nullptr;
    }
    void forget_seen() {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    std::vector<std::string> event_names() {
        std::vector<std::string> names;
        // Reads the log from the folder `log` writes to, at most 100 events.
        for (const Json& event : shell::read_recent_log_events(temp.path(), 100))
            names.push_back(event["event"].get<std::string>());
        return names;
    }

    // Declared first, so the folder exists before the certificates, the state and the log that use
    // its path, and is removed after they are gone.
    fakes::TempFolder temp;
    fakes::TestCertificates certificates;
    fakes::LoopbackServer server;
    std::mutex mutex;
    std::map<std::string, Handler> handlers;
    std::vector<std::pair<std::string, Json>> seen;

    fakes::FakeRestoreJournal journal;
    fakes::FakeCredentialStore keyring;
    std::shared_ptr<notes::SealingPrivacyLayer> privacy = std::make_shared<notes::SealingPrivacyLayer>(
        std::make_shared<privacy::PrivateCodec>(privacy::secret_service_key_store(keyring)));
    std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>(privacy, temp.path());
    std::shared_ptr<windows::WindowPolicy> policy = std::make_shared<windows::WindowPolicy>();
    std::shared_ptr<shell::DirectDiagnostics> log = std::make_shared<shell::DirectDiagnostics>(temp.path());
    fakes::FakeSignedInAccount account;
    FakeSecondRoute route;
    // Read once and then only moved by tests, so the age of a code does not depend on how fast the
    // test runs.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    fakes::FakeApp app;
    util::TaskPool pool{2};
    // Declared last, so it is destroyed before the pool, the app, the account and the route it
    // works with.
    std::optional<commands::Dispatcher> dispatcher;
};

TEST_F(PrivacyResetTest, TheCodeRequestTakesWholeNumbersFromTheMainPanelAndBoundsTheWait) {
    EXPECT_EQ(send_code("1380000005").value, Json("请输入当前账号的完整手机号"));
    // Eleven characters but only ten digits: the length alone is not enough.
    EXPECT_EQ(send_code("1380000005a").value, Json("请输入当前账号的完整手机号"));
    // A note window is refused with the same text as a bad number, although the number is good.
    EXPECT_EQ(call("privacy_send_reset_code", {{"phone", kPhone}}, "note-n1").value, Json("请输入当前账号的完整手机号"));
    EXPECT_TRUE(paths_seen().empty());

    struct Case {
        const char* data;
        Json reply;
    };
    // The wait is kept between 1 and 300 seconds: 0 becomes 1, 900 becomes 300 and 45 stays. A
    // missing, negative or non-numeric wait becomes 60, so -5 gives 60 and not 1. A `sent` that is
    // false or missing fails whatever the wait says.
    const Case cases[] = {
        {R"({"sent":true,"retryAfterSeconds":0})", 1},
        {R"({"sent":true,"retryAfterSeconds":900})", 300},
        {R"({"sent":true,"retryAfterSeconds":45})", 45},
        {R"({"sent":true})", 60},
        {R"({"sent":true,"retryAfterSeconds":-5})", 60},
        {R"({"sent":true,"retryAfterSeconds":"30"})", 60},
        {R"({"sent":false,"retryAfterSeconds":30})", "验证码未发送成功，请稍后重试"},
        {R"({"retryAfterSeconds":30})", "验证码未发送成功，请稍后重试"},
    };
    for (const Case& c : cases) {
        answer_json("/v1/auth/sms/send", 200, fmt::format(R"({{"data":{}}})", c.data));
        auto sent = send_code();
        EXPECT_EQ(sent.value, c.reply) << c.data;
        // A number as the expected reply marks a success, a text a refusal.
        EXPECT_EQ(sent.ok, c.reply.is_number()) << c.data;
    }
    // The code request only wants eleven digits; the reset wants a mobile number.
    answer_json("/v1/auth/sms/send", 200, R"({"data":{"sent":true}})");
    EXPECT_EQ(send_code("12000000000").value, Json(60));
    const Json body = body_seen("/v1/auth/sms/send");
    // The latest request went to 12000000000, but `body_seen()` returns the first one, which was
    // for `kPhone`.
    EXPECT_EQ(body["phone"], kPhone);
    EXPECT_TRUE(body["deviceId"].is_string());
    forget_seen();
    EXPECT_EQ(reset("sms", "123456", "12000000000").value, Json("当前账号手机号格式不正确，请输入完整的11位手机号"));
}

TEST_F(PrivacyResetTest, BadFormsAndMissingOrStaleCodesAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* method;
        std::string credential;
        std::string phone;
        std::string password;
        const char* text;
    };
    // These rows run with no code requested, so the text shows which check comes first: "123" is
    // refused for its form, and only the well-formed "123456" in the last row reaches the missing
    // code. The row of seven Chinese characters is 21 bytes in UTF-8; it gets the "too short" text
    // and not the "at most 16" one, so the length is counted in characters.
    const Case cases[] = {
        {"password", "abcdefgh", kPhone, "123", "隐私锁密码为4–8位，不能包含空格"},
        {"password", "abcdefgh", kPhone, "12 34", "隐私锁密码为4–8位，不能包含空格"},
        {"password", "abcdefgh", "12800000058", "5678", "当前账号手机号格式不正确，请输入完整的11位手机号"},
        {"password", "abcdefgh", "1380000005", "5678", "当前账号手机号格式不正确，请输入完整的11位手机号"},
        {"password", "", kPhone, "5678", "请输入登录密码"},
        {"password", "abcdefg", kPhone, "5678", "登录密码至少需要8位，请输入账号登录密码，而不是隐私锁密码"},
        {"password", "密码密码密码密", kPhone, "5678", "登录密码至少需要8位，请输入账号登录密码，而不是隐私锁密码"},
        {"password", "abcdefghijklmnopq", kPhone, "5678", "登录密码最多16位"},
        {"password", "abcd efgh", kPhone, "5678", "登录密码不能包含空格"},
        {"sms", "123", kPhone, "5678", "短信验证码应为4–8位数字，请检查后重试"},
        {"sms", "12a456", kPhone, "5678", "短信验证码应为4–8位数字，请检查后重试"},
        {"sms", "123456789", kPhone, "5678", "短信验证码应为4–8位数字，请检查后重试"},
        {"fingerprint", "abcdefgh", kPhone, "5678", "验证方式无效"},
        {"sms", "123456", kPhone, "5678", "请先为本次重设获取新的验证码"},
    };
    for (const Case& c : cases) {
        auto refused = reset(c.method, c.credential, c.phone, c.password);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, Json(c.text)) << c.method << " " << c.credential;
    }
    // The form is valid and no code was requested, yet the answer is about the window, so the
    // caller is checked before the code.
    EXPECT_EQ(call("privacy_reset_password",
                   {{"phone", kPhone}, {"method", "sms"}, {"credential", "1234"}, {"newPassword", "5678"}}, "settings")
                  .value,
              Json("请在主面板重设密码"));
    EXPECT_TRUE(paths_seen().empty());

    ASSERT_TRUE(send_code().ok);
    // The code belongs to the number it was sent to; another valid mobile number cannot use it.
    EXPECT_EQ(reset("sms", "123456", "13900000058").value, Json("本次验证码已失效，请重新获取"));
    // The limit is exclusive: at exactly `kResetCodeLifetime` the code is dead, while the next
    // test uses one 1 ms younger with success.
    now += kResetCodeLifetime;
    EXPECT_EQ(reset("sms", "123456").value, Json("本次验证码已失效，请重新获取"));
    // Only the code request reached the service, so both stale resets were refused locally.
    EXPECT_EQ(paths_seen(), std::vector<std::string>{"/v1/auth/sms/send"});
    EXPECT_TRUE(opens(kOldPassword));
}

TEST_F(PrivacyResetTest, TheSentCodeOfTheSameAccountSetsTheNewPasswordWithEverythingLocked) {
    ASSERT_TRUE(send_code().ok);
    // Kept from the code request, to be compared with the device id in the verification below.
    const std::string device = body_seen("/v1/auth/sms/send")["deviceId"];
    now += kResetCodeLifetime - 1ms;
    auto done = reset("sms", "246810");
    ASSERT_TRUE(done.ok) << done.value;
    EXPECT_TRUE(done.value.contains("categories"));
    EXPECT_TRUE(done.value.at("privacy").at("configured").get<bool>());
    // The code went with the device it was asked under, and the session the check opened was closed.
    const Json verify = body_seen("/v1/auth/sms/verify");
    EXPECT_EQ(verify, (Json{{"phone", kPhone}, {"code", "246810"}, {"deviceId", device}}));
    EXPECT_EQ(body_seen("/v1/auth/logout"), (Json{{"refreshToken", "refresh-/v1/auth/sms/verify"}}));
    const auto events = app.emitted();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "privacy-changed");
    // The announced token is the current one, so the surface token did not move again after the
    // event.
    EXPECT_EQ(events.back().payload.at("surfaceToken"), policy->privacy_surface_token.load());

    EXPECT_TRUE(opens("5678"));
    EXPECT_FALSE(opens(kOldPassword));
    // The code is used up.
    EXPECT_EQ(reset("sms", "246810").value, Json("请先为本次重设获取新的验证码"));

    // The login password needs no code request before it, so this works although the code is
    // spent.
    auto by_password = reset("password", "login-pass-1", kPhone, "9999");
    ASSERT_TRUE(by_password.ok) << by_password.value;
    EXPECT_EQ(body_seen("/v1/auth/password/login")["password"], "login-pass-1");
    EXPECT_TRUE(opens("9999"));
}

TEST_F(PrivacyResetTest, OnlyTheSignedInAccountItselfMayResetAndTheLockStaysOtherwise) {
    struct Case {
        const char* name;
        std::string server_user;
        bool signed_in;
    };
    // An empty `server_user` leaves "userId" out of the answer altogether. That must count as a
    // mismatch, not as a match with whoever is signed in.
    const Case cases[] = {
        {"another account", "user-other", true},
        {"no user id from the service", "", true},
        {"nobody signed in here", kUser, false},
    };
    for (const Case& c : cases) {
        forget_seen();
        answer_user("/v1/auth/password/login", c.server_user);
        if (!c.signed_in)
            account.sign_out();
        auto refused = reset("password", "login-pass-1");
        EXPECT_EQ(refused.value, Json("只能使用当前账号验证，隐私锁未更改")) << c.name;
        // The verification itself succeeded and opened a session on the service, so the logout
        // must follow even though the reset is refused. With nobody signed in, nothing is sent at
        // all.
        if (c.signed_in)
            EXPECT_EQ(paths_seen(), (std::vector<std::string>{"/v1/auth/password/login", "/v1/auth/logout"})) << c.name;
        else
            EXPECT_TRUE(paths_seen().empty()) << c.name;
        // Undoes the sign-out of the last row, so that the part below starts with the account
        // signed in.
        account.sign_in(kUser);
        EXPECT_TRUE(opens(kOldPassword)) << c.name;
    }

    // The account's data space closed and another opened while the service answered.
    answer("/v1/auth/password/login", [this](const httplib::Request&, httplib::Response& response) {
        {
            // Runs while the command waits for this answer. The handler can get the store lock
            // only if the command does not hold it across the request.
            auto guard = state->lock_store();
            // An id of 64 "f" stands for another data space. The user id still matches, so only
            // the second look at the space can refuse the reset.
            guard->slot().space_id = std::string(64, 'f');
        }
        response.set_content(Json{{"data", {{"userId", kUser}}}}.dump(), "application/json");
    });
    EXPECT_EQ(reset("password", "login-pass-1").value, Json("账号发生变化，隐私锁未更改"));
    {
        // Puts the first space back, so that the old password is tried against the lock it belongs
        // to.
        auto guard = state->lock_store();
        guard->slot().space_id = std::string(commands::fixtures::kDataSpace);
    }
    EXPECT_TRUE(opens(kOldPassword));
}

TEST_F(PrivacyResetTest, ServiceFailuresEndWithTheirTextCodeAndTrace) {
    struct Case {
        int status;
        const char* body;
        const char* type;
        std::string starts;
    };
    // A 5xx page that is not JSON counts as a service fault, a 4xx one as a bad format. An error
    // code is shown only in the expected form: "Bad_code" turns into HTTP_ERROR, though its
    // message is kept. An error object fails even with status 200, and status 500 fails even with
    // the right user id in the data.
    const Case cases[] = {
        {502, "<html><body>Bad Gateway</body></html>", "text/html", "账号验证服务暂时异常（HTTP 502），请稍后重试"},
        {400, "<html></html>", "text/html", "账号验证响应格式异常（HTTP 400），可点击‘反馈此问题’"},
        {401, R"({"error":{"code":"INVALID_CREDENTIALS","message":"x"}})", "application/json",
         "登录密码不正确，请重新输入账号登录密码（INVALID_CREDENTIALS；诊断编号 "},
        {400, R"({"error":{"code":"Bad_code","message":"服务说明"}})", "application/json", "服务说明（HTTP_ERROR；诊断编号 "},
        {200, R"({"error":{"code":"LOCKED_OUT"}})", "application/json", "账号验证失败，请稍后重试（LOCKED_OUT；诊断编号 "},
        {500, R"({"data":{"userId":"user-58"}})", "application/json", "账号验证失败，请稍后重试（HTTP_ERROR；诊断编号 "},
        {200, R"({"ok":true})", "application/json", "账号验证响应不完整"},
    };
    for (const Case& c : cases) {
        answer_json("/v1/auth/password/login", c.status, c.body, c.type);
        auto failed = reset("password", "login-pass-1");
        ASSERT_FALSE(failed.ok);
        // Only the start is compared, because the diagnostic number that follows differs from call
        // to call.
        EXPECT_TRUE(failed.value.get<std::string>().starts_with(c.starts)) << failed.value;
    }
    // An HTTP answer, however bad, means the service was reached, so the second route is not
    // tried.
    EXPECT_TRUE(route.requests.empty());
    EXPECT_TRUE(opens(kOldPassword));
}

TEST_F(PrivacyResetTest, AServiceThatCannotBeReachedIsTriedOnceMoreOverTheSecondRouteButNeverAfterATimeout) {
    // Nothing listens: the second route carries the request and its answer is judged the same way.
    serve_at(fakes::closed_loopback_port());
    // 900 is cut to 300 here as well, which shows that this answer passes through the same limits
    // as one from the primary route.
    route.answer = account::SecondRouteAnswer{200, R"({"data":{"sent":true,"retryAfterSeconds":900}})"};
    auto sent = send_code();
    EXPECT_EQ(sent.value, Json(300));
    // An assertion and not an expectation, since the next line reads element 0.
    ASSERT_EQ(route.requests.size(), 1u);
    const account::SecondRouteRequest request = route.requests[0];
    // The host name stays in the URL; the port between the two checked ends varies from run to
    // run.
    EXPECT_TRUE(request.url.starts_with(fmt::format("https://{}:", kApiHost)) && request.url.ends_with("/v1/auth/sms/send"))
        << request.url;
    EXPECT_EQ(request.origin, "quorvelle://localhost");
    EXPECT_EQ(request.version, "1.1.1");
    EXPECT_EQ(Json::parse(request.body)["phone"], kPhone);

    // When the second route fails too, its error code ends up in the text shown to the user.
    route.answer = std::unexpected(std::string("RESPONSE_TOO_LARGE"));
    auto failed = send_code();
    EXPECT_TRUE(failed.value.get<std::string>().starts_with(
        "账号验证连接未完成，可点击‘反馈此问题’提交连接记录。（RESPONSE_TOO_LARGE；诊断编号 "))
        << failed.value;
    const auto names = event_names();
    // Looks for the names in whatever order, as the two calls above log several events.
    for (const char* name : {"auth.privacy_browser_started", "auth.privacy_browser_response", "auth.privacy_browser_failed"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    // A peer that takes the connection and never answers: "TIMEOUT" is final.
    fakes::StallingPeer stalling;
    // The connection succeeds here, so the total limit of 1500 ms ends the call and not the
    // connect limit.
    serve_at(stalling.port());
    auto timed_out = send_code();
    EXPECT_TRUE(timed_out.value.get<std::string>().starts_with(
        "账号验证服务响应超时；获取验证码时请先留意短信，稍后再试（TIMEOUT；诊断编号 "))
        << timed_out.value;
    // Still the two requests of the earlier calls: the timeout added none.
    EXPECT_EQ(route.requests.size(), 2u);
}

}  // namespace
}  // namespace quorvelle::snapshot
