/*
 * Runs the release commands through a real dispatcher, using tokens signed during the test. A test
 * builds a release object, changes it if needed, signs it and sends it with `call`, which waits
 * for the reply. `verify_release` saves an accepted token in the data folder; `cached_release` and
 * `load_verified_release` read that file and check it again. The signer, the trust settings and
 * the release object have to agree on key, host and architecture, or even the good token would be
 * refused.
 */
#include "updates/release_commands.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/api_origin_config.h"
#include "account/auth_diagnostics.h"
#include "app_commands/command_table.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "core/updates/release_signing.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/temp_folder.h"
#include "util/task_pool.h"
#include "util/text_files.h"

namespace quorvelle::updates {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using nlohmann::ordered_json;

std::uint64_t now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A release for this machine from the stand-in's host, valid for a day.
ordered_json release_object() {
    // The version is above the running 1.1.1 and the minimum is below it, so this is an optional
    // update. The times are in seconds: issued a minute ago, expiring 86400 seconds from now.
    return ordered_json{{"platform", "linux"},
                        {"arch", account::runtime_facts("1.1.1").debian_arch},
                        {"kind", "quorvelle-release-v1"},
                        {"channel", "stable"},
                        {"version", "1.2.0"},
                        {"minimumSupportedVersion", "1.0.0"},
                        {"downloadUrl", "https://api.quorvelle.test/download/quorvelle-1.2.0.deb"},
                        {"sha256", std::string(64, 'b')},
                        {"fileSizeBytes", 4096},
                        {"notes", {"新版本"}},
                        {"issuedAt", now() - 60},
                        {"expiresAt", now() + 86400}};
}

// The release commands as the command table builds them, over a data folder of their own.
class ReleaseCommandsTest : public ::testing::Test {
  public:
    void SetUp() override {
        // Tokens signed here can pass only if the build trusts this key. `usable` comes first
        // because `public_key` needs a loaded key.
        if (!signer.usable() || signer.public_key() != built_in_release_key())
            GTEST_SKIP() << "this build trusts a release key other than the development key";
        // The fixture names `home` but does not create it, so each test decides whether it is a
        // folder, absent or a plain file.
        app.registry.manage(std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>(), home));
        api.host = "api.quorvelle.test";
        api.domain_host = "quorvelle.test";
        api.www_host = "www.quorvelle.test";
        // The hosts must be set before this call, which derives the trust from them; the commands
        // below are then built with that trust.
        trust = app_commands::release_trust("1.1.1", api);
        dispatcher = std::make_unique<commands::Dispatcher>(
            app, pool,
            commands::in_catalogue_order({verify_release_command(trust), cached_release_command(trust),
                                          release_channel_command(), qa_release_scenario_command()}));
    }

    // Each call has its own recorder, so the first outcome belongs to this command. The wait is
    // needed because the reply may come from another thread.
    Outcome call(const std::string& command, Json payload = Json::object()) {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(*dispatcher, fakes::make_invocation(command, payload, "settings", replies)));
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0);
    }
    // An outcome may carry its answer as finished JSON text; `value` is used only when it doesn't.
    static std::string text_of(const Outcome& outcome) {
        return outcome.ready_json ? *outcome.ready_json : outcome.value.dump();
    }
    [[nodiscard]] fs::path saved() const { return home / kVerifiedReleaseFileName; }
    // The change is made before signing, so the signature still holds and a refusal comes from the
    // contents.
    std::string token(const std::function<void(ordered_json&)>& change = {}) const {
        ordered_json object = release_object();
        if (change)
            change(object);
        return signer.token(object.dump());
    }
    Result<Release> load(bool accept_expired) { return load_verified_release(app, accept_expired, trust); }

    const testing::ReleaseSigner signer{QUORVELLE_RELEASE_SIGNING_KEY_FILE};
    fakes::TempFolder folder;
    // Initialised from `folder`, so it has to stay declared after it.
    fs::path home = folder.path() / "home";
    fakes::FakeApp app;
    util::TaskPool pool{1};
    account::ApiOriginConfig api;
    ReleaseTrust trust;
    // Declared last so that it is destroyed first, while the app and the pool it was built over
    // still exist.
    std::unique_ptr<commands::Dispatcher> dispatcher;
};

TEST_F(ReleaseCommandsTest, VerifySavesTheTokenAsReceivedAndAnswersTheReleaseInKeyOrder) {
    fs::create_directories(home);
    const std::string good = token();
    const Outcome verified = call("verify_release", {{"token", good}});
    ASSERT_TRUE(verified.ok) << text_of(verified);
    EXPECT_EQ(text_of(verified), release_object().dump());
    EXPECT_EQ(util::read_whole_file(saved()).value_or(""), good);

    const Outcome cached = call("cached_release");
    ASSERT_TRUE(cached.ok) << text_of(cached);
    EXPECT_EQ(text_of(cached), release_object().dump());
    auto loaded = load(false);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->version, "1.2.0");
}

TEST_F(ReleaseCommandsTest, ARefusedTokenLeavesTheSavedOneInPlace) {
    fs::create_directories(home);
    const std::string good = token();
    // Saves a good token first, so that a refusal which overwrote or removed the file would show.
    ASSERT_TRUE(call("verify_release", {{"token", good}}).ok);
    struct Case {
        std::string name;
        std::string token;
        std::string error;
    };
    // The first case is well formed but signed by a freshly generated key pair. The last has no
    // dot between payload and signature, so it fails on its format.
    const std::vector<Case> cases = {
        {"signed by another key", testing::ReleaseSigner().token(release_object().dump()), "权限凭证签名校验失败"},
        {"expired", token([](ordered_json& o) { o["issuedAt"] = now() - 1000; o["expiresAt"] = now() - 10; }),
         "更新信息校验失败，请稍后重试"},
        {"for Windows", token([](ordered_json& o) { o["platform"] = "windows"; o["arch"] = "x86_64"; }),
         "更新不适用于当前 Windows 版本，已停止更新"},
        {"from another host", token([](ordered_json& o) { o["downloadUrl"] = "https://example.com/q.deb"; }),
         "更新信息校验失败，请稍后重试"},
        {"not a token", std::string(40000, 'A'), "权限凭证格式不正确"},
    };
    for (const Case& c : cases) {
        const Outcome refused = call("verify_release", {{"token", c.token}});
        EXPECT_FALSE(refused.ok) << c.name;
        EXPECT_EQ(refused.value, Json(c.error)) << c.name;
        EXPECT_EQ(util::read_whole_file(saved()).value_or(""), good) << c.name;
    }
}

TEST_F(ReleaseCommandsTest, ARequiredUpdateIsVerifiedLikeAnyOther) {
    // A minimum of 1.2.0 is above the running 1.1.1, which makes the update required.
    const Outcome verified =
        call("verify_release", {{"token", token([](ordered_json& o) { o["minimumSupportedVersion"] = "1.2.0"; })}});
    ASSERT_TRUE(verified.ok) << text_of(verified);
    EXPECT_TRUE(fs::exists(saved()));
}

TEST_F(ReleaseCommandsTest, TheReadersOfTheSavedToken) {
    // No file: null for the page, "check again" for the download and the hand-off.
    const Outcome none = call("cached_release");
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value, Json(nullptr));
    EXPECT_EQ(load(false).error(), "请先重新检查更新");
    EXPECT_EQ(load(true).error(), "请先重新检查更新");

    // Not UTF-8 counts as no readable file.
    fakes::write_file(saved(), "\xff\xfe");
    EXPECT_EQ(call("cached_release").value, Json(nullptr));
    EXPECT_EQ(load(true).error(), "请先重新检查更新");

    // Edited by hand: the signature no longer holds, in every reader.
    std::string edited = token();
    // Swaps one character inside the payload part for another valid base64url one. The token keeps
    // its format, so the signature check is what fails.
    edited[5] = edited[5] == 'A' ? 'B' : 'A';
    fakes::write_file(saved(), edited);
    const Outcome tampered = call("cached_release");
    EXPECT_FALSE(tampered.ok);
    EXPECT_EQ(tampered.value, Json("权限凭证签名校验失败"));
    EXPECT_EQ(load(false).error(), "权限凭证签名校验失败");
    EXPECT_EQ(load(true).error(), "权限凭证签名校验失败");

    // Expired: still shown and handed off, no longer downloaded.
    fakes::write_file(saved(), token([](ordered_json& o) {
                          o["issuedAt"] = now() - 1000;
                          o["expiresAt"] = now() - 10;
                      }));
    const Outcome expired = call("cached_release");
    ASSERT_TRUE(expired.ok) << text_of(expired);
    // Showing a release does not depend on its expiry, whereas loading it does unless
    // `accept_expired` is set.
    EXPECT_EQ(ordered_json::parse(text_of(expired))["version"], "1.2.0");
    EXPECT_EQ(load(false).error(), "更新信息校验失败，请稍后重试");
    EXPECT_TRUE(load(true).has_value());
}

TEST_F(ReleaseCommandsTest, AFolderThatCannotTakeTheFileRefusesTheSave) {
    // With a plain file at this path, nothing can be saved beneath it. The token itself is valid,
    // so the refusal comes from the save.
    fakes::write_file(home, "a file where the data folder should be");
    const Outcome refused = call("verify_release", {{"token", token()}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, Json("更新状态保存失败"));
}

TEST_F(ReleaseCommandsTest, ChannelAndTestScenarios) {
    const Outcome channel = call("release_channel");
    ASSERT_TRUE(channel.ok);
    EXPECT_EQ(channel.value, Json("stable"));
    const Outcome scenario = call("qa_release_scenario", {{"scenario", "x"}});
    EXPECT_FALSE(scenario.ok);
    EXPECT_EQ(scenario.value, Json("正式版不支持测试更新状态"));
    // The default payload is an empty object, so the missing argument is reported instead of the
    // command's own refusal.
    const Outcome missing = call("qa_release_scenario");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, Json("invalid args `scenario` for command `qa_release_scenario`: command qa_release_scenario missing required key scenario"));
}

}  // namespace
}  // namespace quorvelle::updates
