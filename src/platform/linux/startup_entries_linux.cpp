/*
 * Keeps start entries as small desktop files, reading and writing the few keys it needs with its
 * own line parser and escaper. Each operation first turns the entry's name into a path, and
 * without a configuration folder it fails with the system's "no such file" text. Reading goes from
 * file text through the group and key search to the unescaped value; writing builds the text
 * afresh, taking over two keys of the old file, and replaces the file atomically. A missing file
 * is an ordinary result when reading and a success when deleting.
 */
#include "platform/linux/startup_entries_linux.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::platform {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) {
    return util::io_error_text(std::error_code(error, std::system_category()));
}

// The file's text; none when it does not exist.
Result<std::optional<std::string>> read_optional(const fs::path& path) {
    auto text = util::read_file_if_present(path);
    if (!text)
        return std::unexpected(util::io_error_text(text.error()));
    return std::move(*text);
}

// A file that is already gone counts as removed, so a removal can be repeated.
Result<> unlink_optional(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(errno_text(errno));
    return {};
}

std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                // An unknown escape keeps both characters: `\q` stays `\q`.
                out.push_back('\\');
                out.push_back(value[i]);
        }
    }
    return out;
}

// The carriage return is trimmed at the end only, which lets files with CRLF line ends parse like
// the others.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string escape_desktop_value(std::string_view value) {
    // `lead` and `trail` bound the part between the outer spaces: " a b " becomes "\sa b\s". For a
    // value of spaces alone `lead` reaches the end, so each one is escaped.
    std::size_t lead = 0;
    while (lead < value.size() && value[lead] == ' ')
        ++lead;
    std::size_t trail = value.size();
    while (trail > lead && value[trail - 1] == ' ')
        --trail;
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                out += i < lead || i >= trail ? "\\s" : " ";
                break;
            default:
                out.push_back(value[i]);
        }
    }
    return out;
}

std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
    // Goes line by line and returns the first match inside the group. Any other group header
    // switches `in_entry` off, so an equal key in an action's group is not taken.
    bool in_entry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a further line feed `end` is npos, which takes the rest of the text as the last
        // line.
        std::string_view line = trim_blanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry)
            continue;
        // The first equals sign splits the line, so a value may hold more of them: "Exec=app
        // --x=1" gives "app --x=1".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trim_blanks(line.substr(0, equals)) != key)
            continue;
        return unescape(trim_blanks(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<fs::path> XdgStartupEntries::entry_path(std::string_view name) const {
    if (!config_home_)
        return std::nullopt;
    // The name goes into the path as it stands, with the suffix added.
    return *config_home_ / "autostart" / (std::string(name) + ".desktop");
}

Result<std::optional<std::string>> XdgStartupEntries::read_command(std::string_view name) {
    const auto path = entry_path(name);
    if (!path)
        return std::unexpected(errno_text(ENOENT));
    auto text = read_optional(*path);
    if (!text)
        return std::unexpected(text.error());
    // None stands for two cases here: no file at all, and a file without an Exec key.
    if (!*text)
        return std::nullopt;
    return desktop_entry_value(**text, "Exec");
}

Result<std::optional<std::string>> XdgStartupEntries::read_entry(std::string_view name) const {
    const auto path = entry_path(name);
    if (!path)
        return std::unexpected(errno_text(ENOENT));
    return read_optional(*path);
}

Result<> XdgStartupEntries::write_command(std::string_view name, std::string_view command) {
    const auto path = entry_path(name);
    if (!path)
        return std::unexpected(errno_text(ENOENT));
    // The old file is read before the new text is built; a read failure stops the write, as the
    // user's switch-off keys would otherwise be lost.
    auto existing = read_optional(*path);
    if (!existing)
        return std::unexpected(existing.error());
    std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_desktop_value(name) +
                       "\nExec=" + escape_desktop_value(command) + "\n";
    if (*existing) {
        for (std::string_view key : {"Hidden", "X-GNOME-Autostart-enabled"}) {
            // The value was unescaped on reading and is escaped again here, so it comes out with
            // the same meaning.
            if (auto value = desktop_entry_value(**existing, key))
                text += std::string(key) + "=" + escape_desktop_value(*value) + "\n";
        }
    }
    return util::write_text_atomically(*path, text);
}

Result<> XdgStartupEntries::remove_command(std::string_view name) {
    const auto path = entry_path(name);
    if (!path)
        return std::unexpected(errno_text(ENOENT));
    return unlink_optional(*path);
}

Result<> XdgStartupEntries::remove_approval(std::string_view name) {
    const auto path = entry_path(name);
    if (!path)
        return std::unexpected(errno_text(ENOENT));
    auto text = read_optional(*path);
    if (!text)
        return std::unexpected(text.error());
    // An Exec key, even one with an empty value, marks the file as an entry with a command, and it
    // is left alone with success.
    if (!*text || desktop_entry_value(**text, "Exec"))
        return {};
    return unlink_optional(*path);
}

}  // namespace quorvelle::platform
