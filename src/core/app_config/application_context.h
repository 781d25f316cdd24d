#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelle::app_config {

struct Identity {
    std::string product_name;     // "Quorvelle", also the main window's title
    std::string executable_name;  // "quorvelle"
    std::string version;          // "1.1.1"
    std::string identifier;       // "cn.tivelark.desktop", names the app data folders
};

// Options of a window as the framework takes them. Sizes are logical pixels; 0 means not set.
struct WindowConfig {
    std::string label;
    std::string url;  // page path with its query, served from the embedded front end
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
};

[[nodiscard]] const Identity& identity();
// The one window the framework creates itself at start-up: "main".
[[nodiscard]] const WindowConfig& main_window_config();

// The configured policy text; `api_origin` is the maker's API origin (a setting).
[[nodiscard]] std::string content_security_policy(std::string_view api_origin);
// The policy sent with one served page: "script-src" created when absent, with 'self', the nonces of
// injected scripts and the script hashes appended.
[[nodiscard]] std::string page_policy(std::string_view configured, const std::vector<std::string>& script_hashes,
                                      const std::vector<std::string>& nonces);

// The capability: framework command identifiers ("plugin:window|set_size") granted to pages of the
// application's own origin in windows whose label matches one of the patterns.
[[nodiscard]] const std::vector<std::string>& allowed_framework_commands();
[[nodiscard]] const std::vector<std::string>& capability_window_patterns();
// "*" matches any run of characters.
[[nodiscard]] bool label_matches_pattern(std::string_view label, std::string_view pattern);
// nullopt when the call may run; otherwise the refusal "Command {} not allowed by ACL".
[[nodiscard]] std::optional<std::string> check_framework_command(std::string_view identifier, std::string_view label,
                                                                 bool own_origin);

}  // namespace quorvelle::app_config
