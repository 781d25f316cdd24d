/*
 * Works out where the program's folders lie and recognises a data home on disk. Base folders come
 * from environment variables through a lookup that callers can replace, and the data home can be
 * redirected by a pointer file in the app data folder. Path comparisons resolve links where the
 * paths exist, and the content tests tell a folder that merely looks like a data home from one
 * that holds user data. The move code builds on these tests to decide what it may clear.
 */
#include "store/data_home_paths.h"

#include <array>
#include <cstdlib>

#include <fmt/core.h>

#include "store/data_files.h"
#include "util/file_checks.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> usable_xdg_folder(const EnvironmentLookup& env, std::string_view variable,
                                          std::string_view fallback) {
    // An unset, empty or relative value falls through to the home folder. With XDG_DATA_HOME set
    // to "data" and HOME to "/home/u", the result is "/home/u/.local/share"; without a usable HOME
    // there is no folder at all.
    if (auto value = env(variable); value && !value->empty() && fs::path(*value).is_absolute())
        return fs::path(*value);
    auto home = env("HOME");
    if (!home || home->empty())
        return std::nullopt;
    return fs::path(*home) / fallback;
}

}  // namespace

EnvironmentLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the
        // temporary. The value is copied out because a later change of the environment may
        // invalidate the pointer.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
}

std::optional<fs::path> xdg_data_home(const EnvironmentLookup& env) {
    return usable_xdg_folder(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> xdg_config_home(const EnvironmentLookup& env) {
    return usable_xdg_folder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> local_app_data_folder(const EnvironmentLookup& env) {
    auto base = xdg_data_home(env);
    return base ? std::optional(*base / kAppDataFolderName) : std::nullopt;
}

std::optional<fs::path> roaming_app_data_folder(const EnvironmentLookup& env) {
    auto base = xdg_config_home(env);
    return base ? std::optional(*base / kAppDataFolderName) : std::nullopt;
}

Result<fs::path> resolve_final_path(const fs::path& path) {
    std::error_code error;
    // canonical follows links and requires that the path exists, so a folder not yet created gives
    // an error here.
    fs::path resolved = fs::canonical(path, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    return resolved;
}

bool same_path(const fs::path& a, const fs::path& b) {
    auto ra = resolve_final_path(a);
    auto rb = resolve_final_path(b);
    if (ra && rb)
        return *ra == *rb;
    // Without two resolved paths the comparison is by spelling, so two names of a folder that does
    // not exist count as different.
    return a == b;
}

bool path_starts_with(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    // Compares whole components, so "/data/Quorvelle2" does not start with "/data/Quorvelle".
    // Nothing is resolved; links have to be dealt with by the caller.
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing separator gives an empty last component; it names no further folder.
        if (r->empty() && std::next(r) == root.end())
            return true;
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

fs::path default_data_home(const fs::path& app_data) {
    const fs::path parent = app_data.parent_path();
    // A path without a separate parent, such as "/", cannot have a sibling, so the folder goes
    // inside it.
    if (parent.empty() || parent == app_data)
        return app_data / kDefaultDataHomeName;
    return parent / kDefaultDataHomeName;
}

bool is_data_home(const fs::path& folder) {
    // One sign is enough, even a marker alone, so a true result does not mean that there is data
    // to protect; holds_user_data answers that.
    return util::is_file_quietly(folder / kHomeMarkerName) ||
           util::is_folder_quietly(folder / kProfilesFolderName) ||
           util::is_file_quietly(folder / kDatabaseFileName);
}

bool holds_user_data(const fs::path& folder) {
    if (util::is_file_quietly(folder / kDatabaseFileName))
        return true;
    std::error_code error;
    fs::directory_iterator entries(folder / kProfilesFolderName, error);
    if (error)
        return false;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return false;
        // An empty profile folder does not count; it needs a database or an owner marker.
        if (util::is_folder_quietly(entries->path()) &&
            (util::is_file_quietly(entries->path() / kDatabaseFileName) ||
             util::is_file_quietly(entries->path() / kOwnerMarkerName)))
            return true;
    }
    return false;
}

fs::path resolved_or_given(const fs::path& path) {
    auto resolved = resolve_final_path(path);
    return resolved ? *resolved : path;
}

Result<std::optional<fs::path>> read_home_pointer(const fs::path& app_data) {
    auto text = util::read_whole_file(app_data / kHomePointerName);
    // A missing file means that no other place was chosen and is no error. Other read failures are
    // reported, so callers do not mistake an unreadable pointer for an absent one.
    if (!text && text.error() == std::errc::no_such_file_or_directory)
        return std::nullopt;
    if (!text)
        return std::unexpected(fmt::format("无法读取保存位置：{}", util::io_error_text(text.error())));
    const std::string_view trimmed = util::trim_white_space(*text);
    if (trimmed.empty())
        return std::nullopt;
    // The system would take a path with a NUL for the part before it, and a relative one for a folder of
    // whatever the working folder is: neither names the data home the pointer was written for.
    if (trimmed.find('\0') != std::string_view::npos || !fs::path(std::string(trimmed)).is_absolute()) {
        std::string shown;
        // Shows a NUL as the two characters "\0", so the byte stays visible and cannot cut the
        // message short where it is handled as a C string.
        for (const char c : trimmed)
            shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
        return std::unexpected(fmt::format(fmt::runtime(kPointerUnusable), shown));
    }
    return fs::path(std::string(trimmed));
}

Result<> write_home_pointer(const fs::path& app_data, const fs::path& home) {
    return util::write_text_atomically(app_data / kHomePointerName, home.string());
}

Result<> write_home_marker(const fs::path& folder) {
    return util::write_text_atomically(folder / kHomeMarkerName, kHomeMarkerText);
}

}  // namespace quorvelle::store
