// The release path end to end on the native side: the query as the page sends it to the account-service
// stand-in (tests/peers/account-service/server.mjs), then `verify_release` of the token it answers, signed
// with the build's development key.
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/api_origin_config.h"
#include "account/auth_diagnostics.h"
#include "app_commands/command_table.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/temp_folder.h"
#include "net/http_client.h"
#include "peers/stand_in.h"
#include "updates/release_commands.h"
#include "util/task_pool.h"

namespace quorvelle::updates {
namespace {

using nlohmann::ordered_json;

// A file that cannot be opened gives an empty string, not an error; SetUp relies on that to
// recognise a build without a key.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Whole seconds since the Unix epoch, the unit in which the test states when a release is issued
// and when it expires.
std::uint64_t now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The service's own default port may be taken by a running `make run`.
const bool kAnyPort = setenv("ACCOUNT_SERVICE_PORT", "0", 1) == 0;

class ReleaseStandIn : public ::testing::Test {
  protected:
    // A failed ASSERT or a skip here keeps the test body from running, so the bodies can use
    // client and dispatcher without checking them.
    void SetUp() override {
        ASSERT_TRUE(stand_in.ready().is_object()) << stand_in.failure();
        const std::string key = read_text(QUORVELLE_RELEASE_SIGNING_KEY_FILE);
        if (key.empty())
            GTEST_SKIP() << "this build has no development release key";
        stand_in.write("release-signing-key.pem", key);
        origin = stand_in.ready()["origin"].get<std::string>();
        net::HttpClientOptions options;
        options.extra_ca_files = {stand_in.ready()["caFile"].get<std::string>()};
        options.proxy.mode = net::ProxySetting::Mode::None;
        options.resolver = [address = stand_in.ready()["address"].get<std::string>()](std::string_view) {
            return std::expected<net::IpAddresses, net::FailureCause>(net::IpAddresses{address});
        };
        client.emplace(options);
        app.registry.manage(std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>(), home.path()));
        account::ApiOriginConfig api;
        api.host = "api.quorvelle.test";
        api.domain_host = api.www_host = api.host;
        // The running version is given as 1.1.1, so the 1.2.0 offered below counts as newer.
        dispatcher.emplace(app, pool,
                           commands::in_catalogue_order({verify_release_command(app_commands::release_trust("1.1.1", api))}));
    }

    // The query as the page makes it; the status and the body.
    std::pair<long, std::string> query() {
        // The body may come in several chunks, so they are appended. When sending fails the status
        // is 0, which no HTTP answer carries, and the caller's status check fails too.
        std::string body;
        const std::string url = origin + "/v1/app/releases?channel=stable&platform=linux&arch=" +
                                account::runtime_facts("1.1.1").debian_arch;
        auto sent = client->send({.url = url}, [&](std::string_view chunk) {
            body += chunk;
            return true;
        });
        EXPECT_TRUE(sent.has_value());
        return {sent ? sent->head.status : 0, body};
    }

    // The reply may come from the pool's thread, so this waits for it before reading. Without a
    // reply, at(0) throws instead of reading past the end.
    commands::Outcome verify(const std::string& token) {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(
            *dispatcher, fakes::make_invocation("verify_release", commands::Json{{"token", token}}, "settings", replies)));
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0);
    }

    peers::StandIn stand_in{"account-service/server.mjs"};
    std::string origin;
    std::optional<net::HttpClient> client;
    fakes::TempFolder home;
    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::optional<commands::Dispatcher> dispatcher;
};

TEST_F(ReleaseStandIn, TheOfferedReleaseIsVerifiedAndAnsweredInKeyOrder) {
    EXPECT_EQ(query().first, 404) << "no release is offered until the control file names one";

    const std::string arch = account::runtime_facts("1.1.1").debian_arch;
    // An empty error means that verification must succeed. The release is an ordered_json because
    // the order of its keys is part of what is checked.
    struct Case {
        std::string name;
        ordered_json release;
        std::string error;
    };
    // Issued a minute ago and valid for another hour, so a slow run does not let it expire. The 64
    // characters are the length of a SHA-256 in hex.
    ordered_json base{{"kind", "quorvelle-release-v1"},
                      {"channel", "stable"},
                      {"version", "1.2.0"},
                      {"minimumSupportedVersion", "1.0.0"},
                      {"downloadUrl", origin + "/download/quorvelle-1.2.0.deb"},
                      {"sha256", std::string(64, 'c')},
                      {"notes", {"新版本"}},
                      {"issuedAt", now() - 60},
                      {"expiresAt", now() + 3600}};
    // The two keys are set first and update appends the others, so platform and arch lead the
    // object.
    ordered_json for_this_machine = ordered_json{{"platform", "linux"}, {"arch", arch}};
    for_this_machine.update(base);
    ordered_json for_another = ordered_json{{"platform", "linux"}, {"arch", arch == "arm64" ? "amd64" : "arm64"}};
    for_another.update(base);
    const std::vector<Case> cases = {
        {"without platform and arch", base, ""},
        {"for this machine", for_this_machine, ""},
        {"for another arch", for_another, "更新不适用于当前 Windows 版本，已停止更新"},
    };
    for (const Case& c : cases) {
        stand_in.write("release.json", c.release.dump(2));
        const auto [status, body] = query();
        ASSERT_EQ(status, 200) << c.name << ": " << body;
        const auto token = nlohmann::json::parse(body)["data"]["token"].get<std::string>();
        const commands::Outcome verified = verify(token);
        EXPECT_EQ(verified.ok, c.error.empty()) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(verified.value, commands::Json(c.error)) << c.name;
            continue;
        }
        ordered_json expected = c.release;
        // The writer puts the size in its place, 0 when the release leaves it out.
        ordered_json written = ordered_json::object();
        // Rebuilds the release in its order and slips fileSizeBytes in just before notes: sha256,
        // fileSizeBytes, notes, issuedAt.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (it.key() == "notes")
                written["fileSizeBytes"] = 0;
            written[it.key()] = it.value();
        }
        ASSERT_TRUE(verified.ready_json) << c.name;
        // Compared as text, since a comparison of parsed objects could pass with the keys in
        // another order.
        EXPECT_EQ(*verified.ready_json, written.dump()) << c.name;
    }
}

}  // namespace
}  // namespace quorvelle::updates
