/*
 * Writes text exports to a path given by the caller and opens export results afterwards. A path
 * that has been written is recorded in canonical form in one set shared by the whole process, and
 * open_export_result opens a file only when its canonical path is found there. Recording therefore
 * has to follow the write, and both sides have to resolve paths in the same way. The store guard
 * is held only for the privacy check or for reading the data space's folder, not while files are
 * written or other programs are started.
 */
#include "backup/export_results.h"

#include <array>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "backup/export_files.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "notes/image_reads.h"
#include "platform/opener.h"
#include "store/data_home_layout.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

namespace {

// Narrower than the list for the exports folder: "md" and "json" are not accepted for a path given
// by the caller.
constexpr std::array<std::string_view, 4> kPathExportExtensions = {"csv", "xls", "txt", "ics"};

CommandResult fail(std::string_view text) {
    return std::unexpected(Json(std::string(text)));
}

// Resolves links and dot components against the disk, so that different spellings of one file give
// one path. It yields nothing when the file does not exist.
std::optional<fs::path> canonical_file(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return canonical;
}

// The guard, the idle lock, and the export verification when `note_ids` is missing or names a protected
// note. The store is released before the caller writes.
Result<> check_path_export(commands::AppState& state, const std::vector<std::string>* note_ids) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    // This refers into the store behind the guard, so it is valid only as long as the guard is
    // held.
    auto& lock = guard->store().privacy();
    (void)state.privacy().enforce_privacy_idle_lock(lock);
    // Without ids nothing tells which notes the content holds, so it is treated as holding protected
    // ones: the stricter of the two readings.
    const bool protected_note = note_ids == nullptr || std::ranges::any_of(*note_ids, [&](const std::string& id) {
                                    return lock.config.protected_notes.contains(id);
                                });
    if (protected_note)
        return notes::require_privacy_export_verification(lock);
    return {};
}

std::string open_failure_text(const platform::OpenFailure& failure) {
    // The status field is read in two ways: as the status the opening program ended with for
    // Status, and as a system error number for System, which leaves the switch for the last line.
    switch (failure.kind) {
        case platform::OpenFailure::Kind::NoApplication:
            return "系统没有关联可打开此文件的应用";
        case platform::OpenFailure::Kind::Status:
            return fmt::format("打开程序以状态 {} 结束", failure.status);
        case platform::OpenFailure::Kind::System:
            break;
    }
    return util::io_error_text({failure.status, std::system_category()});
}

}  // namespace

// Gives up silently when the path cannot be resolved or the lock cannot be had. The file is
// already written by then, and the only effect is that open_export_result will not recognise it.
void ExportedFiles::record(const fs::path& path) {
    auto canonical = canonical_file(path);
    if (!canonical)
        return;
    // Taken after the path is resolved, so no disk access happens under the lock.
    auto held = lock_.acquire();
    if (!held)
        return;
    paths_.insert(canonical->native());
}

// Expects a path that is already canonical, as the set holds canonical ones. A failure to get the
// lock is returned as an error, distinct from false, so the caller can report it instead of
// calling the file unknown.
Result<bool> ExportedFiles::contains(const fs::path& canonical) {
    auto held = lock_.acquire();
    if (!held)
        return std::unexpected(std::move(held.error()));
    if (paths_.contains(canonical.native()))
        return true;
    // The lookup above compares text exactly. This slower pass compares paths component by
    // component, so that "/a//b" and "/a/b" count as equal.
    return std::ranges::any_of(paths_, [&](const std::string& path) { return fs::path(path) == canonical; });
}

ExportedFiles& exported_files() {
    // A local static is built once, at the first call, even when several threads arrive together,
    // so all callers share one set and one lock.
    static ExportedFiles files;
    return files;
}

void record_exported_path(const fs::path& path) {
    exported_files().record(path);
}

bool is_export_target(std::string_view text) {
    // Tested on the raw text, because system calls end a path at the first NUL and would act on a
    // shorter one.
    if (text.find('\0') != std::string_view::npos || !util::is_valid_utf8(text))
        return false;
    const fs::path path(text);
    // Refuses "report.csv" as relative, and "/" and "/data/" because they name no file.
    if (!path.is_absolute() || !path.has_filename())
        return false;
    std::error_code error;
    // A path that does not exist yet gives false from is_directory and is accepted, which is the
    // usual case for a new export.
    return !fs::is_directory(path, error);
}

std::string lower_extension(const fs::path& path) {
    // Only the last extension counts: "a.tar.GZ" gives "gz". A name such as ".csv" has no
    // extension by the rules of std::filesystem and gives an empty string, as does "name.".
    std::string extension = path.extension().native();
    if (!extension.empty())
        extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

commands::Command write_export_to_path_command() {
    return commands::command_for("write_export_to_path")
        .state<commands::AppState>("state")
        .run([](CommandContext& context) -> CommandResult {
            const auto& path = context.get<std::string>("path");
            const auto& content = context.get<std::string>("content");
            // get_if gives a null pointer when noteIds is absent, which check_path_export treats
            // more strictly than an empty list.
            if (auto allowed = check_path_export(*context.state<commands::AppState>(),
                                                 context.get_if<std::vector<std::string>>("noteIds"));
                !allowed)
                return fail(allowed.error());
            if (content.size() > kTextExportLimit)
                return fail(kPathExportTooLargeText);
            const fs::path target(path);
            const std::string extension = lower_extension(target);
            // Tested apart from the list so that a path with no usable extension gets a text of
            // its own rather than the one for an unsupported kind.
            if (extension.empty() || !util::is_valid_utf8(extension))
                return fail(kPathExportNoExtensionText);
            if (std::ranges::find(kPathExportExtensions, extension) == kPathExportExtensions.end())
                return fail(kPathExportKindText);
            if (!is_export_target(path))
                return fail(kPathExportPlaceText);
            if (auto written = write_file_in_place(target, content); !written)
                return fail(fmt::format("无法保存导出文件：{}", written.error()));
            record_exported_path(target);
            return Json(util::display_path(target));
        });
}

commands::Command open_export_result_command(platform::FileManager& file_manager) {
    return commands::command_for("open_export_result")
        .state<platform::Opener>("opener")
        .run([&file_manager](CommandContext& context) -> CommandResult {
            const auto& path = context.get<std::string>("path");
            if (path.find('\0') != std::string::npos)
                return fail(kExportedMissingText);
            // The lookup goes by what the path leads to, so a link is judged by its target and not
            // by its own name.
            auto canonical = canonical_file(path);
            if (!canonical)
                return fail(kExportedMissingText);
            std::error_code error;
            // Folders and other special files stop here, and so does a file whose status cannot be
            // read, since the call then gives false.
            if (!fs::is_regular_file(*canonical, error))
                return fail(kExportedUnknownText);
            auto known = exported_files().contains(*canonical);
            if (!known)
                return fail(known.error());
            if (!*known)
                return fail(kExportedUnknownText);
            if (context.get<bool>("folder")) {
                // Showing the file itself is tried first. If that does not succeed, opening its
                // parent folder is the fallback, and only a failure of that is reported.
                if (file_manager.show_item(*canonical))
                    return Json(nullptr);
                if (auto opened = file_manager.open_folder(canonical->parent_path()); !opened)
                    return fail(fmt::format("无法打开导出文件：{}", opened.error()));
                return Json(nullptr);
            }
            if (auto opened = context.state<platform::Opener>()->open_file(*canonical); !opened)
                return fail(fmt::format("无法打开导出文件：{}", open_failure_text(opened.error())));
            return Json(nullptr);
        });
}

commands::Command open_export_directory_command(platform::FileManager& file_manager) {
    // The file manager is captured by reference, so it has to outlive the command.
    return commands::command_for("open_export_directory")
        .state<commands::AppState>("state")
        .run([&file_manager](CommandContext& context) -> CommandResult {
            fs::path folder;
            {
                // The inner block ends the guard's life before the folder is created and opened,
                // so neither of them holds up other users of the store.
                auto guard = commands::lock_store_for_command(*context.state<commands::AppState>());
                if (!guard)
                    return fail(guard.error());
                folder = guard->slot().folder / store::kExportsFolderName;
            }
            std::error_code error;
            // Creates the folder if need be, so the command also works before anything has been
            // exported.
            fs::create_directories(folder, error);
            if (error)
                return fail(util::io_error_text(error));
            if (auto opened = file_manager.open_folder(folder); !opened)
                return fail(fmt::format("无法打开导出目录：{}", opened.error()));
            return Json(nullptr);
        });
}

}  // namespace quorvelle::backup
