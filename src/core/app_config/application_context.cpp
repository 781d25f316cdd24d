/*
 * Holds the application's fixed identity, its main window options, its content security policy and
 * the framework commands its pages may call. The policy is made in two steps:
 * content_security_policy gives the configured text for an API origin, and page_policy parses such
 * a text again for one served page and adds the script sources. Command calls go through
 * check_framework_command, which looks the identifier up in a list flattened from the capability
 * table and matches the window label against the patterns. Values returned by reference are built
 * on first use and do not change afterwards.
 */
#include "app_config/application_context.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

namespace quorvelle::app_config {
namespace {

// One row of the capability. An area may have several rows, as "window" does, because the rows are
// only flattened into one list.
struct Area {
    std::string_view name;  // the area's identifier without "core:"
    std::initializer_list<std::string_view> commands;
};

// The capability, area by area; every window of the patterns below gets all of it.
const std::initializer_list<Area> kCapability = {
    {"app",
     {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
      "remove_listener", "supports_multiple_windows"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
      "set_show_menu_on_left_click"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window", {"get_all_windows",    "scale_factor",
                "inner_position",     "outer_position",
                "inner_size",         "outer_size",
                "is_fullscreen",      "is_minimized",
                "is_maximized",       "is_focused",
                "is_decorated",       "is_resizable",
                "is_maximizable",     "is_minimizable",
                "is_closable",        "is_visible",
                "is_enabled",         "title",
                "current_monitor",    "primary_monitor",
                "monitor_from_point", "available_monitors",
                "cursor_position",    "theme",
                "is_always_on_top",   "activity_name",
                "scene_identifier",   "internal_toggle_maximize"}},
    // Granted one by one: maximising, decorations and the other frame changes stay with the native side.
    {"window",
     {"center", "close", "destroy", "hide", "minimize", "set_always_on_top", "set_focus", "set_min_size",
      "set_position", "set_size", "set_skip_taskbar", "set_title", "show", "start_dragging",
      "start_resize_dragging", "toggle_maximize", "unminimize"}},
    // Open and save only: message boxes are the native side's.
    {"dialog", {"open", "save"}},
    {"notification",
     {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
      "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
      "list_channels", "delete_channel", "create_channel", "permission_state"}},
    {"autostart", {"enable", "disable", "is_enabled"}},
};

// Folds only A to Z, so the result does not depend on the locale. Strings of different lengths are
// unequal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Unlike std::isspace, this ignores the locale and does not count the vertical tab.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A run of whitespace counts as one separator and never yields an empty token: "  img-src  'self'
// " gives "img-src" and "'self'". Blank text gives an empty vector, which page_policy uses to skip
// empty directives.
std::vector<std::string> split_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i]))
            ++i;
        if (i > start)
            tokens.emplace_back(text.substr(start, i - start));
    }
    return tokens;
}

// A source that could end its directive or start another must never reach the policy text.
bool is_safe_source(std::string_view source) {
    return !source.empty() &&
           std::ranges::none_of(source, [](char c) { return is_space(c) || c == ';' || c == ','; });
}

// One parsed directive. The sources keep their order, so page_policy writes back what it read in
// the same sequence.
struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Drops an unsafe or already present source without a report. The comparison is exact, which suits
// nonces and hashes, where case matters.
void add_source(Directive& directive, std::string source) {
    if (!is_safe_source(source))
        return;
    if (std::ranges::find(directive.sources, source) != directive.sources.end())
        return;
    directive.sources.push_back(std::move(source));
}

}  // namespace

const Identity& identity() {
    static const Identity kIdentity{
        .product_name = "Quorvelle",
        .executable_name = "quorvelle",
        .version = "1.1.1",
        .identifier = "cn.tivelark.desktop",
    };
    return kIdentity;
}

// The window is created hidden and stays unseen until something shows it. The minimum of 56 by 200
// lies far below the initial 480 by 680, which leaves room for a much narrower window later.
const WindowConfig& main_window_config() {
    static const WindowConfig kMain{
        .label = "main",
        .url = "index.html",
        .title = "Quorvelle",
        .width = 480,
        .height = 680,
        .min_width = 56,
        .min_height = 200,
        .center = true,
        .visible = false,
        .decorations = false,
        .transparent = true,
        .shadow = false,
        .resizable = false,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .focus = true,
        .always_on_top = false,
        .skip_taskbar = false,
        .drag_drop_enabled = true,
    };
    return kMain;
}

// There is no script-src in this text; page_policy adds it for each page. The origin goes in as it
// is among the connect-src sources, so it has to be one source without spaces or semicolons.
std::string content_security_policy(std::string_view api_origin) {
    return fmt::format(
        "default-src 'self'; img-src 'self' asset: data: blob: note-image: http://note-image.localhost; "
        "style-src 'self' 'unsafe-inline'; media-src 'self' blob:; frame-src 'self' blob:; "
        "connect-src 'self' ipc: http://ipc.localhost note-image: http://note-image.localhost {} "
        "note-export-image: http://note-export-image.localhost",
        api_origin);
}

// With "default-src 'self'", the nonce "n1" and the hash "'sha256-x'" the result is "default-src
// 'self'; script-src 'self' 'nonce-n1' 'sha256-x'". Nonces come bare and are quoted here, while
// hashes must arrive with their quotes.
std::string page_policy(std::string_view configured, const std::vector<std::string>& script_hashes,
                        const std::vector<std::string>& nonces) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    // The last piece ends at the end of the text, which sets start to size + 1 and stops the loop.
    // An empty text makes one pass that adds no directive.
    while (start <= configured.size()) {
        std::size_t end = configured.find(';', start);
        if (end == std::string_view::npos)
            end = configured.size();
        auto tokens = split_tokens(configured.substr(start, end - start));
        if (!tokens.empty()) {
            Directive directive{std::move(tokens.front()), {}};
            directive.sources.assign(std::make_move_iterator(tokens.begin() + 1),
                                     std::make_move_iterator(tokens.end()));
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }

    // Directive names are case-insensitive, so a "Script-Src" is extended and not followed by a
    // second one, which browsers would ignore. If the name occurs twice, the first is extended,
    // the one browsers apply.
    auto script = std::ranges::find_if(
        directives, [](const Directive& d) { return equals_ignoring_ascii_case(d.name, "script-src"); });
    // Without script-src, browsers judge scripts by default-src. The new directive ends that
    // fallback, so it has to carry 'self' on its own. push_back may move the elements, which is
    // why the iterator is taken afresh.
    if (script == directives.end()) {
        directives.push_back(Directive{"script-src", {}});
        script = std::prev(directives.end());
    }
    add_source(*script, "'self'");
    for (const auto& nonce : nonces)
        add_source(*script, fmt::format("'nonce-{}'", nonce));
    for (const auto& hash : script_hashes)
        add_source(*script, hash);

    std::string policy;
    for (const auto& directive : directives) {
        if (!policy.empty())
            policy += "; ";
        policy += directive.name;
        for (const auto& source : directive.sources) {
            policy += ' ';
            policy += source;
        }
    }
    return policy;
}

// The entries have the form "plugin:window|center", the same text that check_framework_command
// compares as a whole.
const std::vector<std::string>& allowed_framework_commands() {
    static const std::vector<std::string> kAllowed = [] {
        std::vector<std::string> all;
        for (const auto& area : kCapability) {
            for (auto command : area.commands)
                all.push_back(fmt::format("plugin:{}|{}", area.name, command));
        }
        return all;
    }();
    return kAllowed;
}

const std::vector<std::string>& capability_window_patterns() {
    static const std::vector<std::string> kPatterns = {
        "main", "calendar", "export", "note-*", "note-image-preview", "quick-add", "settings", "todo-editor"};
    return kPatterns;
}

bool label_matches_pattern(std::string_view label, std::string_view pattern) {
    // Greedy glob with backtracking to the last "*".
    std::size_t l = 0;
    std::size_t p = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // A star first stands for nothing. Its place in the pattern and the current place in
            // the label are kept as the point to return to.
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes in one more character and matching resumes behind
            // it. For "abcb" against "a*b" the first "b" fits but "c" is left over, so the star
            // grows to "b", then to "bc", and the final "b" matches.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    // The label is used up, and stars left over may stand for nothing, so "note-" fits "note-*".
    // Any other rest of the pattern means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<std::string> check_framework_command(std::string_view identifier, std::string_view label,
                                                   bool own_origin) {
    // The views point into the strings of the static vector, so that vector must stay unchanged
    // for as long as the set is used.
    static const std::unordered_set<std::string_view> kAllowedSet(allowed_framework_commands().begin(),
                                                                  allowed_framework_commands().end());
    // All three conditions must hold, and the refusal text does not tell which one failed.
    // "plugin:dialog|message" is refused even in "main", because the dialog row grants only open
    // and save.
    const bool granted = own_origin && kAllowedSet.contains(identifier) &&
                         std::ranges::any_of(capability_window_patterns(), [&](const std::string& pattern) {
                             return label_matches_pattern(label, pattern);
                         });
    if (granted)
        return std::nullopt;
    return fmt::format("Command {} not allowed by ACL", identifier);
}

}  // namespace quorvelle::app_config
