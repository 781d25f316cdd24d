#include "windows/account_windows.h"

#include <algorithm>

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
    // A close request would only hide the windows that refuse it (quick add, editor, preview, export).
    std::vector<std::string> calls = host.calls();
    std::ranges::sort(calls);
    EXPECT_EQ(calls, (std::vector<std::string>{"calendar destroy", "note-a1 close", "note-b2 close",
                                               "note-image-preview destroy", "quick-add destroy",
                                               "settings destroy"}));
}

}  // namespace
}  // namespace quorvelle::windows
