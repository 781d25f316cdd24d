#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/autostart_registration.h"
#include "platform/linux/startup_entries_linux.h"
#include "util/result.h"

namespace quorvelle::platform {

// The entry is named after the product: "{config home}/autostart/Quorvelle.desktop".
inline constexpr std::string_view kAutostartEntryName = "Quorvelle";

// The running executable (the target of /proc/self/exe); "无法确定开机启动程序路径：{}".
[[nodiscard]] Result<std::filesystem::path> autostart_exe_path();

// The start command: the quoted executable path, a space and "--tivelark-autostart".
// "开机启动程序路径无效" for an empty path or one holding a character that a desktop launcher would
// read as more than itself inside the quotes (double quote, backslash, dollar, backtick, percent, a
// control character), so that no path can change what the entry runs.
[[nodiscard]] Result<std::string> autostart_command_text(const std::filesystem::path& executable);

// Start with the desktop as an XDG autostart file whose Exec is the start command. The desktop switches
// an entry off by setting Hidden=true or X-GNOME-Autostart-enabled=false in that file; this program
// never changes those keys itself and reports such an entry as not enabled.
class XdgAutostartRegistration final : public platform::AutostartRegistration {
  public:
    // `config_home` none (neither XDG_CONFIG_HOME nor HOME) makes every call fail; an `executable`
    // error is the reply of every call.
    XdgAutostartRegistration(std::optional<std::filesystem::path> config_home,
                             Result<std::filesystem::path> executable)
        : entries_(std::move(config_home)), executable_(std::move(executable)) {}

    // Enabling rewrites the command and keeps the desktop's switch-off keys; disabling removes an entry
    // that holds a command, never a bare switch-off record (it keeps an entry elsewhere off).
    Result<> write_autostart_registration(bool enabled) override;
    // True only for an entry with this executable's command (quoted or not, ASCII case ignored) that
    // the desktop has not switched off.
    Result<bool> autostart_enabled() override;

  private:
    XdgStartupEntries entries_;
    Result<std::filesystem::path> executable_;
};

}  // namespace quorvelle::platform
