/*
 * Checks which addresses a web window may navigate to, with one parameterised run per address.
 * Each run turns the row's text into a QUrl, asks navigation_allowed about it for the given kind
 * of frame, and compares the verdict with the row's own.
 */
#include "app/web_window.h"

#include <gtest/gtest.h>

#include <ostream>

#include "app_test_support.h"

namespace quorvelle::app {
namespace {

struct NavigationCase {
    const char* url;
    // The frame alone can change the verdict: the blob address and about:blank are refused in the
    // main frame but allowed in a sub-frame.
    bool main_frame;
    bool allowed;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// NavigationCase; without it a parameter would be printed as raw bytes.
void PrintTo(const NavigationCase& c, std::ostream* out) {
    *out << c.url;
}

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, StaysOnTheOwnOrigin) {
    EXPECT_EQ(navigation_allowed(QUrl(QString::fromUtf8(GetParam().url)), GetParam().main_frame),
              GetParam().allowed)
        << GetParam().url << (GetParam().main_frame ? " (main frame)" : " (sub-frame)");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, Navigation,
    ::testing::Values(NavigationCase{"quorvelle://localhost/index.html?calendar=1", true, true},
                      NavigationCase{"quorvelle://localhost/note-format-surface.html", false, true},
                      NavigationCase{"http://127.0.0.1:9/", true, false},
                      NavigationCase{"https://example.com/", false, false},
                      NavigationCase{"http://note-image.localhost/a", true, false},
                      NavigationCase{"file:///etc/passwd", true, false},
                      NavigationCase{"javascript:alert(1)", true, false},
                      NavigationCase{"blob:quorvelle://localhost/1", true, false},
                      NavigationCase{"blob:quorvelle://localhost/1", false, true},
                      NavigationCase{"about:blank", true, false}, NavigationCase{"about:blank", false, true},
                      NavigationCase{"data:text/html,x", false, false}),
    [](const auto& info) { return testing::case_name(info.index, info.param.url); });

}  // namespace
}  // namespace quorvelle::app
