/*
 * Pins the application's fixed configuration: identity, main window, content security policy and
 * the access rules for framework commands. The policy is built in two stages, a configured text
 * for an API origin and then a page version that gains script sources. Access to a framework
 * command combines three conditions: the window label matches a granted pattern, the command is on
 * the allowed list, and the call comes from the application's own origin. The tests check the
 * lists and the pattern matcher separately before crossing all three.
 */
#include "app_config/application_context.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvelle::app_config {
namespace {

// Exact values, so a new version number has to be entered here as well.
TEST(ApplicationContext, Identity) {
    EXPECT_EQ(identity().product_name, "Quorvelle");
    EXPECT_EQ(identity().executable_name, "quorvelle");
    EXPECT_EQ(identity().version, "1.1.1");
    EXPECT_EQ(identity().identifier, "cn.tivelark.desktop");
}

TEST(ApplicationContext, MainWindowStartsHiddenFramelessAndFixedInSize) {
    const WindowConfig& main = main_window_config();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Quorvelle");
    EXPECT_EQ(main.width, 480);
    EXPECT_EQ(main.height, 680);
    // The minimum lies far below the 480 by 680 start size, so the window can be made a narrow
    // strip even though it is not resizable by the user.
    EXPECT_EQ(main.min_width, 56);
    EXPECT_EQ(main.min_height, 200);
    EXPECT_TRUE(main.center);
    EXPECT_FALSE(main.visible);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.transparent);
    EXPECT_FALSE(main.shadow);
    EXPECT_FALSE(main.resizable);
    EXPECT_TRUE(main.maximizable);
    EXPECT_TRUE(main.minimizable);
    EXPECT_TRUE(main.closable);
    EXPECT_TRUE(main.focus);
    EXPECT_FALSE(main.always_on_top);
    EXPECT_FALSE(main.skip_taskbar);
    EXPECT_TRUE(main.drag_drop_enabled);
}

// The text is compared in full, including the order of sources. The API origin appears only under
// connect-src, and there is no script-src yet; page_policy adds that.
TEST(ContentSecurityPolicy, ConfiguredText) {
    EXPECT_EQ(
        content_security_policy("https://api.example.test"),
        "default-src 'self'; img-src 'self' asset: data: blob: note-image: http://note-image.localhost; "
        "style-src 'self' 'unsafe-inline'; media-src 'self' blob:; frame-src 'self' blob:; "
        "connect-src 'self' ipc: http://ipc.localhost note-image: http://note-image.localhost "
        "https://api.example.test note-export-image: http://note-export-image.localhost");
}

TEST(ContentSecurityPolicy, PagePolicyAddsScriptSourcesAtTheEnd) {
    const std::string configured = content_security_policy("https://api.example.test");
    // Nonces come before hashes in the result although hashes are passed first. A nonce is given
    // bare and gets wrapped as 'nonce-...', while a hash already carries its quotes.
    EXPECT_EQ(page_policy(configured, {"'sha256-AAA='", "'sha256-BBB='"}, {"n0nce"}),
              configured + "; script-src 'self' 'nonce-n0nce' 'sha256-AAA=' 'sha256-BBB='");
    // Without hashes or nonces the directive is still added, so scripts stay limited to 'self'.
    EXPECT_EQ(page_policy(configured, {}, {}), configured + "; script-src 'self'");
}

struct PagePolicyCase {
    const char* configured;
    std::vector<std::string> hashes;
    std::vector<std::string> nonces;
    const char* page;
};

// Labels a failing case with its configured policy; it has to remain in the namespace of the type
// for GoogleTest to find it.
void PrintTo(const PagePolicyCase& c, std::ostream* os) {
    *os << c.configured;
}

class PagePolicyTest : public ::testing::TestWithParam<PagePolicyCase> {};

TEST_P(PagePolicyTest, ExtendsTheScriptDirective) {
    const auto& c = GetParam();
    EXPECT_EQ(page_policy(c.configured, c.hashes, c.nonces), c.page);
}

// An existing script-src is extended in place, and 'self' is added only if it is not there yet.
// The directive name is recognised in any case but keeps its spelling, as SCRIPT-SRC shows. Runs
// of spaces shrink to one and empty directives disappear. An empty policy yields just the script
// directive. In the last row the nonces "a b" and "x;y" are dropped for their space and semicolon,
// leaving only "ok".
INSTANTIATE_TEST_SUITE_P(
    Policies, PagePolicyTest,
    ::testing::Values(
        PagePolicyCase{
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src data:",
            {"'sha256-H='"},
            {"a1", "b2"},
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'nonce-a1' 'nonce-b2' 'sha256-H='; "
            "img-src data:"},
        PagePolicyCase{
            "SCRIPT-SRC https://cdn.test", {}, {"n"}, "SCRIPT-SRC https://cdn.test 'self' 'nonce-n'"},
        PagePolicyCase{"  default-src   'self' ;; img-src  data: ;",
                       {},
                       {},
                       "default-src 'self'; img-src data:; script-src 'self'"},
        PagePolicyCase{"", {"'sha256-H='"}, {}, "script-src 'self' 'sha256-H='"},
        // A source that could break out of its directive never reaches the text.
        PagePolicyCase{"default-src 'self'",
                       {"'sha256-H=' ; script-src *", "'sha256-H='"},
                       {"a b", "x;y", "ok"},
                       "default-src 'self'; script-src 'self' 'nonce-ok' 'sha256-H='"}));

// Changing the allowed list means changing this count. The set is built to catch duplicates, which
// the plain size would hide.
TEST(Capability, AllowsExactly130DistinctCommands) {
    const auto& allowed = allowed_framework_commands();
    EXPECT_EQ(allowed.size(), 130u);
    const std::set<std::string> distinct(allowed.begin(), allowed.end());
    EXPECT_EQ(distinct.size(), allowed.size());
    for (const auto& identifier : allowed) {
        EXPECT_TRUE(identifier.starts_with("plugin:")) << identifier;
        EXPECT_EQ(identifier.find("core:"), std::string::npos) << identifier;
        // Exactly one bar separates the plugin from its command, as in "plugin:window|set_size".
        EXPECT_EQ(std::count(identifier.begin(), identifier.end(), '|'), 1) << identifier;
    }
    for (const char* expected :
         {"plugin:window|set_size", "plugin:app|version", "plugin:event|listen", "plugin:dialog|open",
          "plugin:autostart|enable", "plugin:notification|notify", "plugin:menu|set_icon",
          "plugin:tray|set_icon", "plugin:notification|register_listener", "plugin:app|register_listener",
          "plugin:resources|close", "plugin:window|internal_toggle_maximize", "plugin:window|toggle_maximize",
          "plugin:path|basename"}) {
        EXPECT_TRUE(distinct.contains(expected)) << expected;
    }
    // Near neighbours of allowed commands that must stay out: toggle_maximize is allowed but
    // maximize is not, and the dialog plugin may open but not show a message.
    for (const char* refused :
         {"plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|set_decorations",
          "plugin:window|set_resizable", "plugin:window|create", "plugin:window|set_icon",
          "plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm",
          "plugin:global-shortcut|register", "plugin:webview|create_webview", "plugin:app|app_hide"}) {
        EXPECT_FALSE(distinct.contains(refused)) << refused;
    }
}

// Order counts in this comparison. "note-*" already covers "note-image-preview", which is
// nevertheless listed by itself.
TEST(Capability, EightWindowPatterns) {
    EXPECT_EQ(capability_window_patterns(),
              (std::vector<std::string>{"main", "calendar", "export", "note-*", "note-image-preview",
                                        "quick-add", "settings", "todo-editor"}));
}

struct GlobCase {
    const char* label;
    const char* pattern;
    bool matches;
};

void PrintTo(const GlobCase& c, std::ostream* os) {
    *os << c.label << " ~ " << c.pattern;
}

class LabelPatternTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(LabelPatternTest, StarMatchesAnyRun) {
    const auto& c = GetParam();
    EXPECT_EQ(label_matches_pattern(c.label, c.pattern), c.matches) << c.label << " ~ " << c.pattern;
}

// The pattern must cover the whole label, so "mainx" and "xmain" both fail against "main". A star
// may stand for nothing, which is why "note-" matches "note-*" while "note" lacks the dash.
// "abcbc" against "a*bc" needs a second try: stopping at the first "bc" leaves "bc" over, so the
// star has to take in those two characters and match the last pair.
INSTANTIATE_TEST_SUITE_P(
    Globs, LabelPatternTest,
    ::testing::Values(GlobCase{"main", "main", true}, GlobCase{"mainx", "main", false},
                      GlobCase{"xmain", "main", false}, GlobCase{"note-abc", "note-*", true},
                      GlobCase{"note-", "note-*", true}, GlobCase{"note", "note-*", false},
                      GlobCase{"note-image-preview", "note-*", true},
                      GlobCase{"format-surface-1-2", "note-*", false}, GlobCase{"a-b-c", "a*c", true},
                      GlobCase{"a-b-d", "a*c", false}, GlobCase{"abcbc", "a*bc", true},
                      GlobCase{"ab", "a*b*", true}, GlobCase{"", "*", true}, GlobCase{"", "", true},
                      GlobCase{"x", "", false}, GlobCase{"anything", "*", true}));

// Each label matches at least one of the eight window patterns; two of them rely on "note-*" or
// its exact neighbour.
const std::vector<std::string> kGrantedLabels = {"main",     "note-abc", "note-image-preview", "settings",
                                                 "calendar", "export",   "quick-add",          "todo-editor"};
// Near misses: a longer name, a note label without its dash, and a label that resembles none of
// the patterns.
const std::vector<std::string> kOtherLabels = {"mainx", "note", "format-surface-1-2"};
const std::vector<std::string> kAllowedCommands = {"plugin:window|set_size", "plugin:window|start_dragging",
                                                   "plugin:dialog|open", "plugin:dialog|save",
                                                   "plugin:event|emit"};
const std::vector<std::string> kRefusedCommands = {"plugin:window|maximize", "plugin:window|set_decorations",
                                                   "plugin:dialog|message",
                                                   "plugin:global-shortcut|register"};

struct AclCase {
    std::string label;
    std::string command;
    bool own_origin;
    bool allowed;
};

// Crosses 11 labels with 9 commands and both origins, giving 198 cases. Only 40 of them are
// allowed: the 8 granted labels with the 5 allowed commands from the application's own origin.
std::vector<AclCase> acl_cases() {
    std::vector<AclCase> cases;
    for (bool own_origin : {true, false}) {
        for (const auto& label : kGrantedLabels) {
            // The last field repeats the origin flag because, for a granted label and an allowed
            // command, the origin alone decides.
            for (const auto& command : kAllowedCommands)
                cases.push_back({label, command, own_origin, own_origin});
            for (const auto& command : kRefusedCommands)
                cases.push_back({label, command, own_origin, false});
        }
        for (const auto& label : kOtherLabels) {
            for (const auto& command : kAllowedCommands)
                cases.push_back({label, command, own_origin, false});
            for (const auto& command : kRefusedCommands)
                cases.push_back({label, command, own_origin, false});
        }
    }
    return cases;
}

void PrintTo(const AclCase& c, std::ostream* os) {
    *os << c.label << ' ' << c.command << (c.own_origin ? " own" : " foreign");
}

class FrameworkCommandCheckTest : public ::testing::TestWithParam<AclCase> {};

// No value means permission. Otherwise the text names just the command, so the same refusal is
// expected whether label, command or origin was the cause.
TEST_P(FrameworkCommandCheckTest, LabelCommandAndOrigin) {
    const auto& c = GetParam();
    const auto refusal = check_framework_command(c.command, c.label, c.own_origin);
    if (c.allowed) {
        EXPECT_EQ(refusal, std::nullopt) << c.label << " " << c.command;
    } else {
        EXPECT_EQ(refusal, "Command " + c.command + " not allowed by ACL") << c.label << " " << c.command;
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, FrameworkCommandCheckTest, ::testing::ValuesIn(acl_cases()),
                         [](const auto& info) {
                             // Builds a unique test name from all three inputs. GoogleTest accepts
                             // only letters, digits and underscores, so "note-abc" with
                             // "plugin:dialog|open" becomes "note_abc_plugin_dialog_open_own".
                             std::string name = info.param.label + "_" + info.param.command +
                                                (info.param.own_origin ? "_own" : "_foreign");
                             for (char& ch : name) {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

// The matrix above uses five allowed commands; this runs the complete list of 130 against the 8
// granted labels, 1040 pairs, from the own origin only.
TEST(FrameworkCommandCheck, EveryAllowedCommandFromEveryGrantedWindow) {
    for (const auto& label : kGrantedLabels) {
        for (const auto& command : allowed_framework_commands()) {
            EXPECT_EQ(check_framework_command(command, label, true), std::nullopt) << label << " " << command;
        }
    }
}

}  // namespace
}  // namespace quorvelle::app_config
