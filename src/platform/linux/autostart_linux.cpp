/*
 * Keeps one XDG autostart entry for the running executable and reports whether it is in force.
 * autostart_command_text builds the command both for writing the entry and for recognising it
 * later, so the two must stay in step. Each change is read back through autostart_enabled, and
 * success means that the reading agrees with the request, not merely that the file was written.
 */
#include "platform/linux/autostart_linux.h"

#include <algorithm>
#include <system_error>

#include <fmt/core.h>

#include "util/io_errors.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoExePathText = "无法确定开机启动程序路径：{}";
constexpr std::string_view kInvalidExePathText = "开机启动程序路径无效";
constexpr std::string_view kReadStateText = "读取系统开机启动状态失败：{}";
constexpr std::string_view kEnableFailedText = "登记开机启动失败：{}";
constexpr std::string_view kDisableFailedText = "移除开机启动失败：{}";
constexpr std::string_view kNotConfirmedCause = "Windows 未确认开机启动已生效";
constexpr std::string_view kEnableHintText =
    "{}；请在任务管理器→启动应用中检查Quorvelle。若由组织或安全软件管理，请联系管理员，不会自动修改系统权限";
constexpr std::string_view kNotConfirmedText = "系统未确认开机自动启动已{}，请重试并检查系统启动应用设置";

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Only A to Z are folded, whatever the locale; bytes of non-ASCII characters must match
    // exactly. The size test comes first because std::equal would otherwise read past a shorter
    // `b`.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool unsafe_in_exec(char c) {
    // Where char is signed, a UTF-8 byte such as 0xE4 would be negative and pass as below 0x20, so
    // every non-ASCII path would be refused.
    const auto byte = static_cast<unsigned char>(c);
    return c == '"' || c == '\\' || c == '$' || c == '`' || c == '%' || byte < 0x20 || byte == 0x7f;
}

// Hidden=true or X-GNOME-Autostart-enabled=false: the desktop's start-up settings turned it off.
bool switched_off(std::string_view text) {
    // A key that is absent matches neither text, so an entry without them counts as switched on.
    return desktop_entry_value(text, "Hidden") == "true" ||
           desktop_entry_value(text, "X-GNOME-Autostart-enabled") == "false";
}

}  // namespace

Result<fs::path> autostart_exe_path() {
    std::error_code error;
    fs::path target = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(fmt::format(fmt::runtime(kNoExePathText), util::io_error_text(error)));
    return target;
}

Result<std::string> autostart_command_text(const fs::path& executable) {
    const std::string path = executable.string();
    if (path.empty() || std::any_of(path.begin(), path.end(), unsafe_in_exec))
        return std::unexpected(std::string(kInvalidExePathText));
    // The quotes keep a path with spaces in one piece: /opt/my app/q stays a single word before
    // the argument.
    return fmt::format("\"{}\" {}", path, platform::kAutostartArgument);
}

Result<bool> XdgAutostartRegistration::autostart_enabled() {
    if (!executable_)
        return std::unexpected(executable_.error());
    auto text = entries_.read_entry(kAutostartEntryName);
    if (!text)
        return std::unexpected(fmt::format(fmt::runtime(kReadStateText), text.error()));
    // No entry, or one without Exec, is a plain "not enabled"; only a failed read is an error.
    if (!*text)
        return false;
    const auto exec = desktop_entry_value(**text, "Exec");
    if (!exec)
        return false;
    auto expected = autostart_command_text(*executable_);
    if (!expected)
        return std::unexpected(expected.error());
    // Built by hand because an entry may hold the same path without quotes, which is accepted as
    // ours too.
    const std::string unquoted = fmt::format("{} {}", executable_->string(), platform::kAutostartArgument);
    const std::string_view registered = util::trim_white_space(*exec);
    if (!ascii_iequals(registered, *expected) && !ascii_iequals(registered, unquoted))
        return false;
    // Checked last: a matching command still counts as off when the desktop has switched the entry
    // off.
    return !switched_off(**text);
}

Result<> XdgAutostartRegistration::write_autostart_registration(bool enabled) {
    if (!executable_)
        return std::unexpected(executable_.error());
    if (enabled) {
        auto command = autostart_command_text(*executable_);
        if (!command)
            return std::unexpected(command.error());
        if (auto written = entries_.write_command(kAutostartEntryName, *command); !written)
            return std::unexpected(fmt::format(fmt::runtime(kEnableFailedText), written.error()));
    } else {
        auto text = entries_.read_entry(kAutostartEntryName);
        if (!text)
            return std::unexpected(fmt::format(fmt::runtime(kReadStateText), text.error()));
        // A file without a command only records the desktop's switch-off of an entry elsewhere;
        // removing it would turn that entry on.
        if (*text && desktop_entry_value(**text, "Exec")) {
            if (auto removed = entries_.remove_command(kAutostartEntryName); !removed)
                return std::unexpected(fmt::format(fmt::runtime(kDisableFailedText), removed.error()));
        }
    }

    // The write alone proves little: enabling an entry that has Hidden=true keeps that key, so
    // this reads false and the caller gets the hint text. Disabling with a bare switch-off record
    // reads false as well, which is the state asked for.
    auto now = autostart_enabled();
    if (!now)
        return std::unexpected(now.error());
    if (*now == enabled)
        return {};
    if (enabled)
        return std::unexpected(fmt::format(fmt::runtime(kEnableHintText), kNotConfirmedCause));
    return std::unexpected(fmt::format(fmt::runtime(kNotConfirmedText), "关闭"));
}

}  // namespace quorvelle::platform
