/*
 * Runs the Secret Service credential store against a real gnome-keyring on a session bus started
 * for the suite. The suite set-up redirects the home, data and runtime folders to a temporary
 * folder and then starts the bus, because the daemons and the store find each other through
 * environment variables. All tests share that one bus and keyring, so entries left by one test are
 * visible to the next. Where a daemon is not installed or does not start, the tests are skipped.
 */
#include "platform/linux/credential_store_linux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

#include "fakes/temp_folder.h"

namespace quorvelle::platform {
namespace {

// A private session bus with an unlocked gnome-keyring for this test process only; the keyring
// daemon leaves with the bus.
class SecretServiceSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Returning here leaves available_ false and folder_ null; the tear-down copes with both,
        // since stop_bus checks the pid and deleting null does nothing.
        if (std::system("command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null") !=
            0)
            return;
        folder_ = new fakes::TempFolder();
        const std::string runtime = (folder_->path() / "run").string();
        std::filesystem::create_directories(runtime);
        // Replaces the folder's mode with access for the owner alone, as the XDG rules demand of a
        // runtime directory.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("HOME", folder_->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_->path() / "share").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Has to come after the setenv calls, because the daemons inherit the environment as it is
        // when they start.
        available_ = start_bus();
    }
    static void TearDownTestSuite() {
        stop_bus();
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!available_)
            GTEST_SKIP() << "needs dbus-daemon and gnome-keyring-daemon (packages dbus, gnome-keyring)";
    }

    // A new session bus named in DBUS_SESSION_BUS_ADDRESS, with the keyring unlocked on it.
    static bool start_bus() {
        // Both values go to descriptor 1, the pipe: the address on the first line and the pid on
        // the next. With --fork the launching process exits, so pclose returns while the bus keeps
        // running.
        FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (bus == nullptr)
            return false;
        char address[512] = {};
        long pid = 0;
        const bool read =
            std::fgets(address, sizeof address, bus) != nullptr && std::fscanf(bus, "%ld", &pid) == 1;
        ::pclose(bus);
        if (!read)
            return false;
        std::string value(address);
        // fgets keeps the line end, which would otherwise become part of the address.
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
        // Recorded before the keyring is started, so stop_bus can still end the bus when unlocking
        // fails.
        bus_pid_ = static_cast<pid_t>(pid);
        return std::system("echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null") == 0;
    }
    // Ends the bus (the keyring daemon leaves with it) and waits until it is gone.
    static void stop_bus() {
        if (bus_pid_ <= 0)
            return;
        ::kill(bus_pid_, SIGTERM);
        // Signal 0 only asks whether the process exists. The forked bus is not a direct child, so
        // waitpid cannot be used; polling gives up after 200 rounds of 10 ms, about 2 seconds.
        for (int i = 0; i < 200 && ::kill(bus_pid_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bus_pid_ = -1;
    }

    static inline fakes::TempFolder* folder_ = nullptr;
    static inline pid_t bus_pid_ = -1;
    static inline bool available_ = false;
};

TEST_F(SecretServiceSession, StoresListsReadsAndRemovesByTarget) {
    SecretServiceCredentialStore store;
    ASSERT_TRUE(store.open().has_value());
    const std::string token = "refresh-token.com.quorvelle.desktop";
    const std::string phone = "phone-13800000000.com.quorvelle.desktop.login-password";
    ASSERT_TRUE(store.write(token, "t1").has_value());
    // A second write under the same target replaces the secret: the list below still has two
    // entries and the read gives "t2".
    ASSERT_TRUE(store.write(token, "t2").has_value());
    ASSERT_TRUE(store.write(phone, "密码").has_value());

    auto targets = store.list_targets();
    ASSERT_TRUE(targets.has_value()) << targets.error();
    // Sorted because the store's order is not assumed; "phone-" comes before "refresh-". The exact
    // comparison also needs a keyring that held nothing when the test began.
    std::sort(targets->begin(), targets->end());
    EXPECT_EQ(*targets, (std::vector<std::string>{phone, token}));
    auto secret = store.read(token);
    ASSERT_TRUE(secret.has_value()) << secret.error();
    EXPECT_EQ(*secret, "t2");

    ASSERT_TRUE(store.remove(token).has_value());
    // Removing a target that is already gone succeeds, and reading it gives success with an empty
    // optional, not an error.
    EXPECT_TRUE(store.remove(token).has_value());
    auto gone = store.read(token);
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->has_value());
    auto left = store.list_targets();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, (std::vector<std::string>{phone}));
}

// The desktop's session bus can go away and come back under a running program; the store keeps
// working on the new bus, and the old one's end does not end the process.
TEST_F(SecretServiceSession, ReconnectsWhenItsBusIsGone) {
    SecretServiceCredentialStore store;
    ASSERT_TRUE(store.open().has_value());
    ASSERT_TRUE(store.write("before.com.quorvelle.desktop", "1").has_value());

    stop_bus();
    // The new bus has another address, and start_bus puts it in the environment, where the
    // existing store object has to pick it up.
    ASSERT_TRUE(start_bus());
    auto opened = store.open();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto written = store.write("after.com.quorvelle.desktop", "2");
    ASSERT_TRUE(written.has_value()) << written.error();
    auto read = store.read("after.com.quorvelle.desktop");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, std::optional<std::string>("2"));
    auto targets = store.list_targets();
    ASSERT_TRUE(targets.has_value()) << targets.error();
    // Looks for the one target instead of comparing the whole list, since earlier entries may
    // still be in the keyring.
    EXPECT_NE(std::find(targets->begin(), targets->end(), "after.com.quorvelle.desktop"), targets->end());
    ASSERT_TRUE(store.remove("after.com.quorvelle.desktop").has_value());

    // Without open() first, too.
    stop_bus();
    ASSERT_TRUE(start_bus());
    // The store still holds its connection to the stopped bus here, so write itself has to notice
    // that and connect again.
    auto direct = store.write("again.com.quorvelle.desktop", "3");
    ASSERT_TRUE(direct.has_value()) << direct.error();
    ASSERT_TRUE(store.remove("again.com.quorvelle.desktop").has_value());
}

}  // namespace
}  // namespace quorvelle::platform
