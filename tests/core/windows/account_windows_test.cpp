#include "windows/account_windows.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"

namespace quorvelle::windows {
namespace {

TEST(HostAccountWindowsTest, ClosesTheAccountsWindowsAndKeepsTheMainPanel) {
    fakes::FakeWindowHost host;
    for (const char* label : {"main", "settings", "calendar", "note-a1", "note-b2", "note-image-preview",
                              "quick-add", "notebook"})
        host.add(label);
    HostAccountWindows(host).close_account_windows();
    EXPECT_EQ(host.labels(), (std::vector<std::string>{"main", "notebook"}));
}

}  // namespace
}  // namespace quorvelle::windows
