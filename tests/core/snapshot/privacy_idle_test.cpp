#include "snapshot/privacy_idle.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_privacy.h"
#include "windows/shared_window_states.h"

namespace quorvelle::snapshot {
namespace {

using namespace std::chrono_literals;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;

// The idle checks of the privacy thread on a fake clock, over an open data space whose protected note
// "p" is unlocked, with a set-up main surface and an open picture preview.
class PrivacyIdleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.registry.manage(state);
        app.registry.manage(policy);
        policy->surface_configured = true;
        policy->login_required = false;
        policy->preview_open = true;
        app.host.add("note-image-preview");
        commands::fixtures::open_data_space(*state, temp.path(), journal);
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        privacy::PrivacyLockState& lock = guard->slot().store->privacy();
        lock.config.verifier = "set";
        lock.config.idle_seconds = 30;
        lock.config.protected_notes.insert("p");
        lock.unlocked_notes.insert("p");
    }

    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& emitted : app.emitted())
            names.push_back(emitted.event);
        return names;
    }

    bool unlocked() {
        auto guard = state->lock_store();
        return guard->slot().store->privacy().unlocked_notes.contains("p");
    }

    // Checks every 250 ms from `from` to `to`, the tick moving on at each multiple of `input_every`
    // (none: it never moves); true when a check relocked.
    bool run(std::chrono::milliseconds from, std::chrono::milliseconds to,
             std::optional<std::chrono::milliseconds> input_every) {
        for (auto at = from; at <= to; at += 250ms) {
            const std::uint32_t tick = input_every ? std::uint32_t(at / *input_every) : 0;
            if (check_privacy_idle(app, *state, tick, start + at))
                return true;
        }
        return false;
    }

    TempFolder temp;
    FakeRestoreJournal journal;
    std::shared_ptr<commands::AppState> state =
        std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    std::shared_ptr<windows::WindowPolicy> policy = std::make_shared<windows::WindowPolicy>();
    fakes::FakeApp app;
    privacy::MonotonicInstant start = std::chrono::steady_clock::now();
};

TEST_F(PrivacyIdleTest, ThirtySecondsWithoutInputRelockAndReMaskThePanel) {
    EXPECT_FALSE(run(0ms, 29750ms, std::nullopt));
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(check_privacy_idle(app, *state, 0, start + 30s));
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(events(), std::vector<std::string>{"privacy-changed"});
    const auto payload = app.emitted().back().payload;
    EXPECT_EQ(payload.at("unlockedIds"), nlohmann::json::array());
    EXPECT_EQ(payload.at("surfaceToken"), policy->privacy_surface_token.load());
    EXPECT_EQ(policy->privacy_surface_token.load() % 2, 1u);
    EXPECT_FALSE(app.host.window("note-image-preview")->visible);
    // Nothing open any more: later checks stay quiet.
    EXPECT_FALSE(run(30250ms, 40s, std::nullopt));
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(PrivacyIdleTest, InputEveryFiveSecondsKeepsTheNoteOpen) {
    EXPECT_FALSE(run(0ms, 120s, 5s));
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(events().empty());
}

TEST_F(PrivacyIdleTest, ASessionChangeLocksAtOnceAndAnnouncesTheForcedLockFirst) {
    ASSERT_FALSE(check_privacy_idle(app, *state, 0, start));
    engage_privacy_on_session_change(app, *state, 0, start + 1s);
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(events(), (std::vector<std::string>{"privacy-force-lock", "privacy-changed"}));
    EXPECT_EQ(app.emitted().front().payload.at("surfaceToken"), policy->privacy_surface_token.load());
    EXPECT_FALSE(app.host.window("note-image-preview")->visible);
    EXPECT_FALSE(policy->preview_open);
}

TEST(PrivacyIdleWithoutAccountTest, NothingHappensWithoutAnOpenDataSpace) {
    fakes::FakeApp app;
    commands::AppState state(std::make_shared<fakes::FakePrivacyLayer>());
    const auto now = std::chrono::steady_clock::now();
    engage_privacy_on_session_change(app, state, 0, now);
    EXPECT_FALSE(check_privacy_idle(app, state, 0, now + 1s));
    EXPECT_TRUE(app.emitted().empty());
    // The forced lock stays pending for the next check of an opened store; clear it for the other tests.
    privacy::PrivacyLockState spare = privacy::empty_privacy_state();
    (void)privacy::apply_privacy_idle_rule(spare, now, std::nullopt);
}

}  // namespace
}  // namespace quorvelle::snapshot
