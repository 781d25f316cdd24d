/*
 * Writes and removes the desktop files that give the program its notification identity.
 * Registration quotes the executable for the Exec key, escapes the result as a desktop file value
 * and writes the whole file atomically. Each kind of entry depends on its own base folder, so one
 * can fail for want of a folder while the other works.
 */
#include "platform/linux/toast_identity_entries_linux.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

#include "platform/linux/startup_entries_linux.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"

namespace quorvelle::platform {

namespace fs = std::filesystem;

// For example `/opt/a$b 5%` becomes `"/opt/a\$b 5%%"`. The surrounding quotes keep spaces inside
// one argument.
std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out.push_back('\\');
        else if (c == '%')
            out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::optional<fs::path> XdgToastIdentityEntries::entry_path(ToastIdentityEntry entry) const {
    // Any value other than Identity is taken as the notification settings file.
    if (entry == ToastIdentityEntry::Identity)
        return data_home_ ? std::optional(*data_home_ / "applications" / "cn.tivelark.desktop.desktop")
                          : std::nullopt;
    return config_home_ ? std::optional(*config_home_ / "cn.tivelark.desktop.notifyrc") : std::nullopt;
}

Result<> XdgToastIdentityEntries::register_identity(std::string_view display_name,
                                                    const fs::path& executable) {
    const auto path = entry_path(ToastIdentityEntry::Identity);
    if (!path)
        return std::unexpected(
            util::io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    // The string escapes go on top of the Exec quoting, as readers undo them first.
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_desktop_value(display_name) +
                             "\nExec=" + escape_desktop_value(quote_exec_argument(executable.string())) +
                             "\nNoDisplay=true\nX-GNOME-UsesNotifications=true\n";
    return util::write_text_atomically(*path, text);
}

Result<> XdgToastIdentityEntries::remove(ToastIdentityEntry entry) {
    const auto path = entry_path(entry);
    if (!path)
        return std::unexpected(
            util::io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    // unlink(2) refuses a folder (EISDIR), which is the failure wanted for a record holding others.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return std::unexpected(util::io_error_text(std::error_code(errno, std::system_category())));
    return {};
}

}  // namespace quorvelle::platform
