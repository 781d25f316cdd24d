/*
 * Decides which folder to propose for backups, remembers a chosen one and opens one on screen. A
 * lookup goes from the remembered path to the user-dirs entry and then to HOME, and an unusable
 * answer at one stage falls through to the next instead of failing. The remembered path lives in a
 * small JSON file in the app data folder, which the remembering command writes and later lookups
 * read. The two commands at the end wrap these functions and turn their results into JSON replies.
 */
#include "backup/backup_directory.h"

#include <fmt/core.h>

#include "backup/export_files.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "json/reader.h"
#include "json/writer.h"
#include "store/file_replacement.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandResult;
using commands::Json;

namespace {

// Compared with the start of a trimmed line, so a commented-out entry or one with a space before
// the equals sign does not match.
constexpr std::string_view kDocumentsEntry = "XDG_DOCUMENTS_DIR=";

// A path the system can be handed as it is: valid UTF-8 without control characters (a NUL would
// silently cut it short).
bool plain_path_text(std::string_view text) {
    return util::is_valid_utf8(text) && !has_control_character(text);
}

// The quoted value of a user-dirs entry: "$HOME" or "$HOME/…" or an absolute path, with \-escapes.
std::optional<fs::path> user_dirs_value(std::string_view value, const store::EnvironmentLookup& env) {
    value = util::trim_white_space(value);
    // The length test matters for a value that is one lone quote: it both starts and ends with a
    // quote, yet encloses nothing.
    if (value.size() < 2 || !value.starts_with('"') || !value.ends_with('"'))
        return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the character after it kept, so a\"b reads as a"b. A
        // backslash in last place has nothing to escape and stays.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        text += value[i];
    }
    // Cutting five characters removes "$HOME" and keeps the slash: with HOME=/home/u, "$HOME/Docs"
    // becomes "/home/u/Docs". A longer name such as "$HOMEX/Docs" is not expanded and fails the
    // absolute-path test below.
    if (text == "$HOME" || text.starts_with("$HOME/")) {
        auto home = env("HOME");
        if (!home || home->empty() || !fs::path(*home).is_absolute())
            return std::nullopt;
        text = *home + text.substr(5);
    }
    // Checked after the expansion, so that the text taken from HOME is covered as well.
    if (!plain_path_text(text) || !fs::path(text).is_absolute())
        return std::nullopt;
    return fs::path(text).lexically_normal();
}

std::optional<fs::path> user_dirs_documents(const store::EnvironmentLookup& env) {
    auto config = store::xdg_config_home(env);
    if (!config)
        return std::nullopt;
    auto text = util::read_file_if_present(*config / "user-dirs.dirs");
    if (!text || !*text)
        return std::nullopt;
    // A later entry replaces the earlier result even when its own value is unusable; the result is
    // then empty and the caller goes on to HOME.
    std::optional<fs::path> found;
    std::string_view rest = **text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = util::trim_white_space(rest.substr(0, end));
        // A last line without a newline makes the rest empty, which ends the loop after that line
        // has been handled.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The last entry wins, as the shell that sources the file would have it.
        if (line.starts_with(kDocumentsEntry))
            found = user_dirs_value(line.substr(kDocumentsEntry.size()), env);
    }
    return found;
}

// The remembered folder, when the file holds one usable absolute path.
std::optional<fs::path> remembered_backup_directory(const fs::path& app_data) {
    auto text = util::read_file_if_present(app_data / kBackupDirectoryFileName);
    if (!text || !*text)
        return std::nullopt;
    const Json parsed = json::parse_text(**text, nullptr, false);
    // The type test must come before get_ref, which throws when the value is not a string.
    if (!parsed.is_string())
        return std::nullopt;
    const std::string& path = parsed.get_ref<const std::string&>();
    if (!plain_path_text(path) || !fs::path(path).is_absolute())
        return std::nullopt;
    return fs::path(path);
}

// Success and failure both become JSON strings; which of the two it was is carried by the
// CommandResult.
CommandResult reply_of(Result<std::string> reply) {
    if (!reply)
        return std::unexpected(Json(std::move(reply.error())));
    return Json(std::move(*reply));
}

}  // namespace

std::optional<fs::path> documents_folder(const store::EnvironmentLookup& env) {
    if (auto listed = user_dirs_documents(env))
        return listed;
    auto home = env("HOME");
    if (!home || home->empty() || !fs::path(*home).is_absolute())
        return std::nullopt;
    return fs::path(*home) / "Documents";
}

Result<fs::path> default_backup_directory(const fs::path& app_data, const store::EnvironmentLookup& env) {
    // Only the form of the remembered path was checked, so a folder on a drive that is not mounted
    // now is still proposed.
    if (auto remembered = remembered_backup_directory(app_data))
        return *remembered;
    auto documents = documents_folder(env);
    if (!documents)
        return std::unexpected(fmt::format(fmt::runtime(kDocumentsUnknownText),
                                           "neither XDG_DOCUMENTS_DIR nor HOME names a folder"));
    return *documents / kDefaultBackupFolderName;
}

Result<std::string> remember_backup_directory(const fs::path& app_data, std::string_view directory) {
    std::error_code error;
    const fs::path folder(directory);
    // The text is checked before the file system is asked, so a path with a NUL never gets that
    // far. With the error code passed in, is_directory answers false instead of throwing.
    if (!plain_path_text(directory) || !folder.is_absolute() || !fs::is_directory(folder, error))
        return std::unexpected(std::string(kBackupFolderInvalidText));
    // A folder that exists already leaves the error code clear, so only a real failure stops here.
    fs::create_directories(app_data, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    std::string text;
    json::append_string(text, directory);
    const fs::path pending = app_data / kBackupDirectoryPendingName;
    // The text is written in full under the pending name first; the name that lookups read is
    // touched only by the atomic replacement after it.
    if (auto written = write_file_in_place(pending, text); !written)
        return std::unexpected(std::move(written.error()));
    if (auto replaced = store::write_file_atomically(pending, app_data / kBackupDirectoryFileName); !replaced)
        return std::unexpected(std::move(replaced.error()));
    // The result is ignored because the new path is already in place, and a leftover pending file
    // is not read by the lookup.
    fs::remove(pending, error);
    return util::display_path(folder);
}

Result<fs::path> backup_folder_to_open(const fs::path& app_data, const std::optional<std::string>& path) {
    if (!path)
        return default_backup_directory(app_data);
    std::error_code error;
    const fs::path file(*path);
    // The extension is what follows the last dot: "a.qvlbackup.partial" has ".partial" and is
    // refused, and a file named just ".qvlbackup" has no extension at all.
    if (!plain_path_text(*path) || !file.is_absolute() || file.extension() != kBackupExtension ||
        !fs::is_regular_file(file, error))
        return std::unexpected(std::string(kBackupFileMissingText));
    fs::path parent = file.parent_path();
    if (parent.empty())
        return std::unexpected(std::string(kBackupFileWithoutParentText));
    return parent;
}

commands::Command migration_backup_directory_command() {
    return commands::command_for("migration_backup_directory")
        .state<commands::AppDataFolder>("appData")
        .run([](commands::CommandContext& context) -> CommandResult {
            return reply_of(remember_backup_directory(context.state<commands::AppDataFolder>()->path,
                                                      context.get<std::string>("directory")));
        });
}

// The command keeps a reference to the file manager, which must therefore outlive it.
commands::Command open_migration_backup_directory_command(platform::FileManager& file_manager) {
    return commands::command_for("open_migration_backup_directory")
        .state<commands::AppDataFolder>("appData")
        .run([&file_manager](commands::CommandContext& context) -> CommandResult {
            const auto* given = context.get_if<std::string>("path");
            auto folder = backup_folder_to_open(context.state<commands::AppDataFolder>()->path,
                                                given ? std::optional<std::string>(*given) : std::nullopt);
            if (!folder)
                return std::unexpected(Json(std::move(folder.error())));
            if (auto opened = file_manager.open_folder(*folder); !opened)
                return std::unexpected(
                    Json(fmt::format(fmt::runtime(kOpenBackupFolderFailedText), opened.error())));
            return Json(nullptr);
        });
}

}  // namespace quorvelle::backup
