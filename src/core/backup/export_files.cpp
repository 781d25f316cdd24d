/*
 * Checks text exports and writes them into the exports folder of the open data space. Both
 * commands end in save_export_file, which asks the privacy lock first, then reduces the given name
 * to its last component, tests it and writes the file. The store guard is taken twice for short
 * spells, once for the check and once to read the folder, and is released before the disk is
 * touched. The two public writers share one open call and differ only in how they treat a file
 * that already exists.
 */
#include "backup/export_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include "commands/command_catalogue.h"
#include "notes/image_reads.h"
#include "store/data_home_layout.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandResult;
using commands::Json;

namespace {

// These carry the dot because they are matched against the end of a file name, while the next list
// holds the same six kinds as bare extensions. A kind added only there would pass
// text_export_extension and then be refused by check_export_name.
constexpr std::array<std::string_view, 6> kExportFileEndings = {".txt", ".json", ".md", ".csv", ".ics", ".xls"};
constexpr std::array<std::string_view, 6> kTextExportExtensions = {"csv", "md", "ics", "txt", "json", "xls"};
constexpr std::string_view kRefusedCharacters = "\\/:*?\"<>|";

bool control_character(char32_t point) {
    return point < 0x20 || (point >= 0x7f && point <= 0x9f);
}

bool refused_character(char32_t point) {
    // The test for ASCII has to come before the cast, which keeps only the low byte: U+013A would
    // turn into 0x3A, a colon, and be refused by mistake.
    return control_character(point) ||
           (point < 0x80 && kRefusedCharacters.find(static_cast<char>(point)) != std::string_view::npos);
}

Result<> check_export_name(const std::string& name) {
    // Valid UTF-8 is established first, because the loop below decodes the name one code point at
    // a time.
    if (name.empty() || !util::is_valid_utf8(name))
        return std::unexpected(std::string(kExportNameInvalidText));
    const bool known = std::ranges::any_of(kExportFileEndings, [&](std::string_view ending) {
        return std::string_view(name).ends_with(ending);
    });
    if (!known)
        return std::unexpected(std::string(kExportKindRefusedText));
    // next_code_point takes the view by reference and moves it past the character it returns,
    // which is what ends the loop.
    for (std::string_view rest = name; !rest.empty();) {
        if (refused_character(util::next_code_point(rest)))
            return std::unexpected(std::string(kExportNameCharactersText));
    }
    return {};
}

// The privacy lock's export check under the store guard; the guard's refusals come first.
Result<> check_export_allowed(commands::AppState& state) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    store::Store& store = guard->store();
    (void)state.privacy().enforce_privacy_idle_lock(store.privacy());
    return notes::require_privacy_export_verification(store.privacy());
}

Result<fs::path> exports_folder(commands::AppState& state) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    // The path is built while the guard is held, and the caller gets a value of its own that does
    // not depend on the guard.
    return guard->slot().folder / store::kExportsFolderName;
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The format yields 8 + 1 + 6 = 15 characters for a four-digit year, well within the 32 of the
    // buffer.
    std::array<char, 32> text{};
    const std::size_t size = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
    return std::string(text.data(), size);
}

CommandResult text_reply(Result<std::string> reply) {
    if (!reply)
        return std::unexpected(Json(std::move(reply.error())));
    return Json(std::move(*reply));
}

}  // namespace

namespace {

Result<> write_private_file(const fs::path& file, std::string_view content, int existing) {
    // `existing` is O_TRUNC to replace a file or O_EXCL to fail when the name is taken. O_NOFOLLOW
    // concerns the last component only, so links among the parent folders are still followed. The
    // mode applies when the file is created; a truncated file keeps the one it has.
    util::Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | existing | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return std::unexpected(util::io_error_text({errno, std::system_category()}));
    std::error_code error = util::write_all(fd.get(), content);
    // Closed explicitly because some file systems report a failed write only at close, and the
    // export would otherwise be answered as saved.
    if (!error)
        error = fd.close();
    if (error)
        return std::unexpected(util::io_error_text(error));
    return {};
}

}  // namespace

Result<> write_file_in_place(const fs::path& file, std::string_view content) {
    return write_private_file(file, content, O_TRUNC);
}

Result<> write_new_file(const fs::path& file, std::string_view content) {
    return write_private_file(file, content, O_EXCL);
}

bool has_control_character(std::string_view text) {
    while (!text.empty()) {
        if (control_character(util::next_code_point(text)))
            return true;
    }
    return false;
}

Result<std::string> save_export_file(commands::AppState& state, std::string_view name, std::string_view content) {
    if (auto allowed = check_export_allowed(state); !allowed)
        return std::unexpected(std::move(allowed.error()));
    // Any folders in the name are dropped: "../a/notes.txt" becomes "notes.txt", and "a/" leaves
    // an empty name that the check refuses. A backslash is no separator here, so it stays in the
    // name and is refused as a character.
    const std::string file_name = fs::path(name).filename().native();
    if (auto checked = check_export_name(file_name); !checked)
        return std::unexpected(std::move(checked.error()));
    auto folder = exports_folder(state);
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    std::error_code error;
    // A folder that already exists is not an error, so this works for the first export and for
    // later ones.
    fs::create_directories(*folder, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    const fs::path file = *folder / file_name;
    if (auto written = write_file_in_place(file, content); !written)
        return std::unexpected(std::move(written.error()));
    return util::display_path(file);
}

std::optional<std::string> text_export_extension(std::string_view extension) {
    // White space goes before the dots: " ..CSV " becomes "csv", while ". csv" keeps its inner
    // space and is refused. An empty extension matches nothing in the list and is refused too.
    std::string_view trimmed = util::trim_white_space(extension);
    while (trimmed.starts_with('.'))
        trimmed.remove_prefix(1);
    std::string lower(trimmed);
    // Only ASCII letters are folded, so the result does not depend on the locale.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (std::ranges::find(kTextExportExtensions, lower) == kTextExportExtensions.end())
        return std::nullopt;
    return lower;
}

commands::Command write_export_file_command() {
    return commands::command_for("write_export_file")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> CommandResult {
            return text_reply(save_export_file(*context.state<commands::AppState>(),
                                               context.get<std::string>("fileName"),
                                               context.get<std::string>("contents")));
        });
}

commands::Command write_text_export_command() {
    return commands::command_for("write_text_export")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> CommandResult {
            const auto extension = text_export_extension(context.get<std::string>("extension"));
            if (!extension)
                return std::unexpected(Json(std::string(kExportFormatRefusedText)));
            const auto& content = context.get<std::string>("content");
            // The format and size are settled before save_export_file takes the store guard.
            // Content of exactly the limit passes.
            if (content.size() > kTextExportLimit)
                return std::unexpected(Json(std::string(kExportTooLargeText)));
            const std::string name = fmt::format("Quorvelle导出-{}.{}", local_stamp(), *extension);
            return text_reply(save_export_file(*context.state<commands::AppState>(), name, content));
        });
}

}  // namespace quorvelle::backup
