/*
 * Registers key combinations with X11GlobalShortcuts on a private Xvfb server and checks who holds
 * each grab and what reaches the handler. Combinations are written as text, parsed by the shell's
 * own parser and registered under an action number. xdotool then types keys from a child process,
 * and the handler's reports of action and pressed state gather in Presses, where the test thread
 * waits for them. The tests that type keys end with F9, registered as action 9, to mark where the
 * reports stop. Without Xvfb or xdotool the tests that need a server are skipped.
 */
#include "platform/linux/x11_global_shortcuts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/xvfb.h"
#include "shell/shortcut_settings.h"

namespace quorvelle::platform {
namespace {

// Collects what the facility's event thread reports.
class Presses {
  public:
    // The handler keeps a pointer to this object, so a Presses must outlive the shortcuts it
    // serves. The tests declare it first, which destroys it last.
    X11GlobalShortcuts::Handler handler() {
        return [this](int action, bool pressed) {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(action, pressed);
            changed_.notify_all();
        };
    }
    // The reports once there are `count` of them (or whatever came within a generous bound).
    std::vector<std::pair<int, bool>> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping as well, so reports that came in before this
        // call are not missed. On a timeout the shorter list fails the caller's comparison instead
        // of hanging the test.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= count; });
        // Hands the reports over and leaves the list empty, still under the lock, so a later wait
        // counts from zero.
        return std::exchange(seen_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, bool>> seen_;
};

// A text that doesn't parse is recorded as a failure, and the test goes on with an empty
// combination, since a helper that returns a value can't use ASSERT.
platform::Combination combo(std::string_view text) {
    auto parsed = shell::parse_combination(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(platform::Combination{});
}

class X11GlobalShortcutsTest : public ::testing::Test {
  protected:
    // A skip or failed assertion here keeps the test body from running, so display() may
    // dereference both optionals unchecked.
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        server_.emplace();
        ASSERT_TRUE(server_->display().has_value()) << "Xvfb did not start";
    }

    [[nodiscard]] const std::string& display() const { return *server_->display(); }

    // Types keys as a user would, through the XTEST extension.
    void type(std::string_view keys) const {
        // The prefix sets DISPLAY for this one command only. The shell splits the keys at spaces,
        // so several can be given and are typed in turn.
        const auto command = "DISPLAY=" + display() + " xdotool key " + std::string(keys);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Optional so that SetUp() decides whether a server is started; a skipped test starts none.
    std::optional<Xvfb> server_;
};

// Construction succeeds even without a display. Registering and unregistering then report the
// missing display, and is_registered() simply answers false.
TEST(X11GlobalShortcutsWithoutDisplay, RefusesEverything) {
    // A display number no server listens on.
    X11GlobalShortcuts shortcuts([](int, bool) {}, ":65000");
    auto registered = shortcuts.register_combination(combo("Ctrl+Shift+Space"), 0);
    ASSERT_FALSE(registered.has_value());
    EXPECT_EQ(registered.error(), "没有可用的 X 显示");
    EXPECT_FALSE(shortcuts.is_registered(combo("Ctrl+Shift+Space")));
    auto unregistered = shortcuts.unregister_combination(combo("Ctrl+Shift+Space"));
    ASSERT_FALSE(unregistered.has_value());
    EXPECT_EQ(unregistered.error(), "没有可用的 X 显示");
}

// Two instances on one display stand for two programs competing for the same keys.
TEST_F(X11GlobalShortcutsTest, AGrabIsExclusiveUntilItIsReleased) {
    Presses presses;
    X11GlobalShortcuts first(presses.handler(), display());
    X11GlobalShortcuts second([](int, bool) {}, display());

    ASSERT_TRUE(first.register_combination(combo("Ctrl+Shift+Space"), 0).has_value());
    // The order in which the modifiers are written makes no difference.
    EXPECT_TRUE(first.is_registered(combo("Shift+Ctrl+Space")));
    // A second registration is refused even under another action, with a message of its own, apart
    // from the one for keys held by another program.
    auto again = first.register_combination(combo("Ctrl+Shift+Space"), 1);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Ctrl+Shift+Space 已经注册");

    auto refused = second.register_combination(combo("Ctrl+Shift+Space"), 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Ctrl+Shift+Space 已被其他程序占用");
    // A refused grab must not be remembered as registered.
    EXPECT_FALSE(second.is_registered(combo("Ctrl+Shift+Space")));

    ASSERT_TRUE(first.unregister_combination(combo("Ctrl+Shift+Space")).has_value());
    EXPECT_FALSE(first.is_registered(combo("Ctrl+Shift+Space")));
    auto missing = first.unregister_combination(combo("Ctrl+Shift+Space"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Ctrl+Shift+Space 没有注册");
    EXPECT_TRUE(second.register_combination(combo("Ctrl+Shift+Space"), 0).has_value());
}

TEST_F(X11GlobalShortcutsTest, TheDestructorReleasesItsGrabs) {
    {
        // Goes out of scope with both combinations still registered. If either grab outlived it,
        // second would be refused below.
        X11GlobalShortcuts first([](int, bool) {}, display());
        ASSERT_TRUE(first.register_combination(combo("Ctrl+Alt+Shift+R"), 2).has_value());
        ASSERT_TRUE(first.register_combination(combo("F8"), 1).has_value());
    }
    X11GlobalShortcuts second([](int, bool) {}, display());
    EXPECT_TRUE(second.register_combination(combo("Ctrl+Alt+Shift+R"), 2).has_value());
    EXPECT_TRUE(second.register_combination(combo("F8"), 1).has_value());
}

// The name becomes part of the test's name, so it holds only letters and digits. The expected
// reports leave out the F9 marker, which the test adds itself.
struct KeysCase {
    const char* name;
    const char* keys;  // as xdotool names them
    std::vector<std::pair<int, bool>> expected;
};

class X11GlobalShortcutsKeys : public X11GlobalShortcutsTest,
                               public ::testing::WithParamInterface<KeysCase> {};

TEST_P(X11GlobalShortcutsKeys, ReachTheHandlerWithTheirAction) {
    const auto& c = GetParam();
    Presses presses;
    X11GlobalShortcuts shortcuts(presses.handler(), display());
    // All three are registered at once, so a key delivered under the wrong action shows up.
    ASSERT_TRUE(shortcuts.register_combination(combo("Ctrl+Shift+Space"), 0).has_value());
    ASSERT_TRUE(shortcuts.register_combination(combo("Ctrl+Shift+Enter"), 1).has_value());
    ASSERT_TRUE(shortcuts.register_combination(combo("Ctrl+Alt+Shift+R"), 2).has_value());
    // A marker at the end: reports come in order, so nothing else can follow it unseen.
    ASSERT_TRUE(shortcuts.register_combination(combo("F9"), 9).has_value());

    type(std::string(c.keys) + " F9");

    // With nothing expected, the list is just {9, true}, {9, false}. A stray press of action 0
    // would come before the marker and break the comparison.
    auto expected = c.expected;
    expected.emplace_back(9, true);
    expected.emplace_back(9, false);
    EXPECT_EQ(presses.wait_for(expected.size()), expected);
}

// X matches a grab against the exact modifier state, in which Caps Lock and Num Lock count, so
// those two cases fail if only the plain combination is grabbed. Each lock key is typed a second
// time to switch it off again. The case of other modifiers tries both too few and one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, X11GlobalShortcutsKeys,
    ::testing::Values(
        KeysCase{"ShowPanel", "ctrl+shift+space", {{0, true}, {0, false}}},
        KeysCase{"QuickAdd", "ctrl+shift+Return", {{1, true}, {1, false}}},
        KeysCase{"QuickRecording", "ctrl+alt+shift+r", {{2, true}, {2, false}}},
        KeysCase{"WithCapsLockOn", "Caps_Lock ctrl+shift+space Caps_Lock", {{0, true}, {0, false}}},
        KeysCase{"WithNumLockOn", "Num_Lock ctrl+shift+space Num_Lock", {{0, true}, {0, false}}},
        KeysCase{"OtherModifiersDoNotMatch", "ctrl+space shift+space ctrl+alt+shift+space", {}},
        KeysCase{"UnregisteredKeysDoNothing", "ctrl+shift+k", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11GlobalShortcutsTest, AnUnregisteredCombinationNoLongerReachesTheHandler) {
    Presses presses;
    X11GlobalShortcuts shortcuts(presses.handler(), display());
    ASSERT_TRUE(shortcuts.register_combination(combo("Ctrl+Shift+Space"), 0).has_value());
    ASSERT_TRUE(shortcuts.register_combination(combo("F9"), 9).has_value());
    ASSERT_TRUE(shortcuts.unregister_combination(combo("Ctrl+Shift+Space")).has_value());
    // The released combination is typed first, so a report of it would come ahead of F9's and be
    // seen.
    type("ctrl+shift+space F9");
    EXPECT_EQ(presses.wait_for(2), (std::vector<std::pair<int, bool>>{{9, true}, {9, false}}));
}

TEST_F(X11GlobalShortcutsTest, LettingGoOfTheModifiersFirstStillEndsThePress) {
    Presses presses;
    X11GlobalShortcuts shortcuts(presses.handler(), display());
    ASSERT_TRUE(shortcuts.register_combination(combo("Ctrl+Alt+Shift+R"), 2).has_value());
    ASSERT_TRUE(shortcuts.register_combination(combo("F9"), 9).has_value());
    // type() presses and releases together, so the keys are given here one by one. When r comes up
    // no modifier is held any more, and a release matched by its modifiers would be lost. The {2,
    // false} must still come before F9.
    const auto command = "DISPLAY=" + display() +
                         " xdotool keydown ctrl+alt+shift+r keyup ctrl keyup alt keyup shift keyup r key F9";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(presses.wait_for(4),
              (std::vector<std::pair<int, bool>>{{2, true}, {2, false}, {9, true}, {9, false}}));
}

}  // namespace
}  // namespace quorvelle::platform
