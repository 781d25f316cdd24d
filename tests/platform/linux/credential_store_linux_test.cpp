#include "platform/linux/credential_store_linux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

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
        if (std::system("command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null") !=
            0)
            return;
        folder_ = new fakes::TempFolder();
        const std::string runtime = (folder_->path() / "run").string();
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("HOME", folder_->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_->path() / "share").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (bus == nullptr)
            return;
        char address[512] = {};
        long pid = 0;
        const bool read =
            std::fgets(address, sizeof address, bus) != nullptr && std::fscanf(bus, "%ld", &pid) == 1;
        ::pclose(bus);
        if (!read)
            return;
        std::string value(address);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
        bus_pid_ = static_cast<pid_t>(pid);
        available_ =
            std::system("echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null") == 0;
    }
    static void TearDownTestSuite() {
        if (bus_pid_ > 0)
            ::kill(bus_pid_, SIGTERM);
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!available_)
            GTEST_SKIP() << "needs dbus-daemon and gnome-keyring-daemon (packages dbus, gnome-keyring)";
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
    ASSERT_TRUE(store.write(token, "t2").has_value());
    ASSERT_TRUE(store.write(phone, "密码").has_value());

    auto targets = store.list_targets();
    ASSERT_TRUE(targets.has_value()) << targets.error();
    std::sort(targets->begin(), targets->end());
    EXPECT_EQ(*targets, (std::vector<std::string>{phone, token}));
    auto secret = store.read(token);
    ASSERT_TRUE(secret.has_value()) << secret.error();
    EXPECT_EQ(*secret, "t2");

    ASSERT_TRUE(store.remove(token).has_value());
    EXPECT_TRUE(store.remove(token).has_value());
    auto gone = store.read(token);
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->has_value());
    auto left = store.list_targets();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, (std::vector<std::string>{phone}));
}

}  // namespace
}  // namespace quorvelle::platform
