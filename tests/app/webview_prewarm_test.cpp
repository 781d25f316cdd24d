#include "app/webview_prewarm.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvelle::app {
namespace {

// The pages share one renderer process whatever else is given; the sandbox is off only as root; a flag
// already given is kept once.
TEST(EngineFlags, AddsTheSharedRendererAndKeepsWhatIsGiven) {
    struct Case {
        std::string given;
        bool as_root;
        std::string expected;
    };
    const Case cases[] = {
        {"", false, "--process-per-site"},
        {"", true, "--no-sandbox --process-per-site"},
        {"--disable-gpu", false, "--disable-gpu --process-per-site"},
        {"--no-sandbox  --process-per-site", true, "--no-sandbox  --process-per-site"},
        {"--no-sandbox-x", true, "--no-sandbox-x --no-sandbox --process-per-site"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(engine_flags(each.given, each.as_root), each.expected) << each.given << " " << each.as_root;
}

// The pinned API host resolves in the engine as in the native transport; rules the user gives win.
TEST(EngineFlags, PinsTheApiHostAsOneQuotedArgument) {
    EXPECT_EQ(engine_flags("", false, "MAP api.test 127.0.0.1"),
              "--process-per-site \"--host-resolver-rules=MAP api.test 127.0.0.1\"");
    EXPECT_EQ(engine_flags("--host-resolver-rules=MAP*~NOTFOUND", false, "MAP api.test 127.0.0.1"),
              "--host-resolver-rules=MAP*~NOTFOUND --process-per-site");
    EXPECT_EQ(engine_flags("--disable-gpu", false, ""), "--disable-gpu --process-per-site");
}

}  // namespace
}  // namespace quorvelle::app
