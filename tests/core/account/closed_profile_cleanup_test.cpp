/*
 * Checks that the data of a closed account is cleared only while a recent confirmation for the
 * signed-in account is held. Each test starts with an opened data space, a filled profile folder
 * and a confirmation, then calls the command and looks at the reply, the marker, the open space
 * and the files. The marker is reached through static functions rather than the fixture, so it is
 * reset after each test. Time comes from a field of the fixture, so no test has to wait.
 */
#include "account/closed_profile_cleanup.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "account/auth_commands.h"
#include "core/commands/account_data_fixture.h"
#include "fakes/folder_tree.h"

namespace quorvelle::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::write_file;

// A fixed point well above the clock's zero, so a test can step to either side of it.
const std::chrono::steady_clock::time_point kConfirmed = std::chrono::steady_clock::time_point{} + 1000h;

// The clean-up after a confirmed closure over the fixture's data home, with a clock the test sets.
class ClosedProfileCleanupTest : public commands::fixtures::AccountDataFixture {
  public:
    // The clean-up command gets a clock that reads the field at each call, so changing it later
    // takes effect. Activation is served too because a space has to be open before it can be
    // cleared.
    ClosedProfileCleanupTest() {
        serve({commands::activate_account_data_command(services),
               clear_closed_account_profile_command(services, [this] { return now; })});
    }
    void SetUp() override {
        commands::fixtures::AccountDataFixture::SetUp();
        auto opened = call("activate_account_data");
        ASSERT_TRUE(opened.ok) << opened.value;
        fakes::make_tree(profile(), {"backups/a.db=x", "logs/app.log=x", "notes.txt=kept", "uploads/u=x"});
        confirm(std::string(kUser));
    }
    void TearDown() override { lock_closed_account_marker().marker = {}; }

    // The stamp is the same for every confirmation; its age is varied by moving the clock instead.
    static void confirm(std::string user) { lock_closed_account_marker().marker = {std::move(user), kConfirmed}; }
    static std::optional<std::string> confirmed_user() { return lock_closed_account_marker().marker.user_id; }
    fs::path profile() const { return home / "profiles" / commands::profile_space_id(kUser); }

    std::chrono::steady_clock::time_point now = kConfirmed;
};

TEST_F(ClosedProfileCleanupTest, OnlyAFreshConfirmationForTheSignedInAccountIsAccepted) {
    struct Case {
        const char* name;
        std::chrono::steady_clock::duration after;
        std::function<void()> arrange;
        std::string text;  // empty: the clean-up proceeds
    };
    // The refusals come first, and the last two rows mark the edges that are accepted: an age of
    // exactly 90 seconds, and a stamp 5 seconds ahead of the clock.
    const std::vector<Case> cases = {
        {"91 seconds later", 91s, [] {}, std::string(kClosureNotConfirmedText)},
        {"another account's confirmation", 1s, [] { confirm("user-2"); }, std::string(kClosureNotConfirmedText)},
        {"a running recording", 1s, [this] { recording.recording = true; }, std::string(commands::kRecordingActiveText)},
        {"signed out", 1s, [this] { account.sign_out(); }, "尚未登录"},
        {"a confirmation stamped after now", -5s, [] {}, {}},
        {"exactly 90 seconds later", 90s, [] {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous row changed. A successful clean-up also closes the space, so it
        // is opened again when needed.
        confirm(std::string(kUser));
        recording.recording = false;
        account.sign_in(std::string(kUser));
        if (!open_space()) {
            ASSERT_TRUE(call("activate_account_data").ok);
        }
        fakes::make_tree(profile(), {"backups/a.db=x"});
        c.arrange();
        // Read after the arrange step, which may have put another account's confirmation in place.
        const auto held = confirmed_user();
        now = kConfirmed + c.after;

        auto reply = call("clear_closed_account_profile");
        if (c.text.empty()) {
            ASSERT_TRUE(reply.ok) << reply.value;
            EXPECT_EQ(confirmed_user(), std::nullopt);
            EXPECT_EQ(open_space(), std::nullopt);
            EXPECT_FALSE(fs::exists(profile() / "backups"));
        } else {
            ASSERT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, c.text);
            EXPECT_EQ(confirmed_user(), held) << "a refusal leaves the confirmation in place";
            EXPECT_EQ(open_space(), commands::profile_space_id(kUser));
            EXPECT_TRUE(fs::exists(profile() / "backups" / "a.db"));
        }
        // Applies to both outcomes: no hold on the recording may outlast the command.
        EXPECT_FALSE(recording.held());
    }
}

TEST_F(ClosedProfileCleanupTest, TheProfileKeepsOnlyItsMarkersAndAConfirmationServesOnce) {
    auto cleared = call("clear_closed_account_profile");
    ASSERT_TRUE(cleared.ok) << cleared.value;
    EXPECT_EQ(cleared.value, nullptr);
    EXPECT_EQ(windows.closed.load(), 1);
    EXPECT_EQ(open_space(), std::nullopt);
    // The database goes together with its SQLite side files. The clean-up doesn't empty the
    // folder: the owner marker and a file it doesn't know stay.
    for (const char* gone : {"tivelark.db", "tivelark.db-wal", "tivelark.db-shm", "backups", "logs", "uploads"})
        EXPECT_FALSE(fs::exists(profile() / gone)) << gone;
    EXPECT_EQ(fakes::read_file(profile() / ".owner"), commands::profile_space_id(kUser));
    EXPECT_EQ(fakes::read_file(profile() / "notes.txt"), "kept");

    ASSERT_TRUE(call("activate_account_data").ok);
    // The clock has not moved, so the confirmation can't have expired; it is refused because the
    // first call used it up.
    auto again = call("clear_closed_account_profile");
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.value, kClosureNotConfirmedText);
    EXPECT_TRUE(fs::exists(profile() / "tivelark.db"));
}

TEST_F(ClosedProfileCleanupTest, ADataSpaceOfAnotherAccountIsNotCleared) {
    {
        // The inner block releases the store lock before the command runs. Account and
        // confirmation still match, and only the open space belongs to someone else.
        auto guard = state->lock_store();
        guard->slot().space_id = commands::profile_space_id("user-2");
    }
    auto refused = call("clear_closed_account_profile");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, kSpaceChangedText);
    // The refusal comes before any window is closed or file removed.
    EXPECT_EQ(windows.closed.load(), 0);
    EXPECT_TRUE(fs::exists(profile() / "tivelark.db"));
}

}  // namespace
}  // namespace quorvelle::account
