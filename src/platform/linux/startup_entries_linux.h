#pragma once

#include <filesystem>
#include <optional>

#include "platform/startup_entries.h"
#include "util/result.h"

namespace quorvelle::platform {

// Start entries as XDG autostart files: the entry `name` is "{config home}/autostart/{name}.desktop".
// Its Exec key is the start command; a file without Exec (one that only hides or disables a
// system-wide entry through Hidden or X-GNOME-Autostart-enabled) is the enabled/disabled record.
class XdgStartupEntries final : public StartupEntries {
  public:
    // `config_home` is none when neither XDG_CONFIG_HOME nor HOME names it; every call then fails.
    explicit XdgStartupEntries(std::optional<std::filesystem::path> config_home)
        : config_home_(std::move(config_home)) {}

    [[nodiscard]] std::optional<std::filesystem::path> entry_path(std::string_view name) const;

    Result<std::optional<std::string>> read_command(std::string_view name) override;
    // The whole text of the entry's file; none when it does not exist.
    [[nodiscard]] Result<std::optional<std::string>> read_entry(std::string_view name) const;
    // Writes "{name}.desktop" atomically: Type=Application, Name, Exec=`command`. The desktop's own
    // switch-off keys (Hidden, X-GNOME-Autostart-enabled) of an existing file are carried over, so that
    // rewriting the command never overrides the user's choice in the desktop's start-up settings.
    Result<> write_command(std::string_view name, std::string_view command) override;
    // Deletes the whole file: the entry is this program's.
    Result<> remove_command(std::string_view name) override;
    // Deletes a file that holds no command; one with a command belongs to someone else and stays.
    Result<> remove_approval(std::string_view name) override;

  private:
    std::optional<std::filesystem::path> config_home_;
};

// The value of `key` in the "[Desktop Entry]" group of a desktop file's text, its escapes (\s \n \t \r
// \\) undone; none when the group has no such key.
[[nodiscard]] std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);

// `value` as a desktop file holds it: backslash, line feed, tab and carriage return escaped, and spaces
// at either end as "\s" so that they survive the trimming of readers.
[[nodiscard]] std::string escape_desktop_value(std::string_view value);

}  // namespace quorvelle::platform
