/*
 * Manages the folder under which recordings are stored: it reads and writes a small JSON setting
 * and serves the commands that show, change and open that folder. The setting has an optional
 * current folder and a list of former ones; without a current one, the root is a fixed folder name
 * inside the data directory. Loads go through a one-entry process cache that is filled from the
 * file. A change tests the new folder, saves the file and only then updates the cache, so a failed
 * save leaves the old root in use. Each command first checks that an account data space is open.
 */
#include "recording/recording_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <fmt/core.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "model/record_io.h"
#include "recording/recording_service.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/poisoning_lock.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::recording {

namespace fs = std::filesystem;
using commands::Json;

namespace {

std::string unreadable(std::string_view cause) {
    return fmt::format(fmt::runtime(kRecordingSettingUnreadableText), cause);
}

// Null gives an empty optional, the same result as leaving the key out: no folder has been chosen.
Result<std::optional<fs::path>> read_current(const Json& value) {
    if (value.is_null())
        return std::optional<fs::path>();
    if (!value.is_string())
        return std::unexpected(std::string("`current` must be a string or null"));
    return std::optional<fs::path>(value.get<std::string>());
}

// One item that is not a string rejects the whole list, so a former folder is not dropped
// unnoticed.
Result<std::vector<fs::path>> read_previous(const Json& value) {
    if (!value.is_array())
        return std::unexpected(std::string("`previous` must be an array of strings"));
    std::vector<fs::path> paths;
    for (const Json& item : value) {
        if (!item.is_string())
            return std::unexpected(std::string("`previous` must be an array of strings"));
        paths.emplace_back(item.get<std::string>());
    }
    return paths;
}

// The one cached setting of the process and the lock that guards it.
struct Cache {
    util::PoisoningLock lock{kRecordingSettingBusyText};
    // The folder that `directories` was loaded for, empty until a load or change succeeds. The two
    // must be set together under the lock.
    std::optional<fs::path> app_data;
    Directories directories;
};

// A function-local static is built on first use, and the language guarantees that threads racing
// here build it once.
Cache& cache() {
    static Cache instance;
    return instance;
}

fs::path settings_file(const fs::path& app_data) {
    return app_data / std::string(kRecordingDirectoryFileName);
}

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Creates, fills, flushes and removes a probe file in `folder`; the setting changes only when it passes.
Result<> check_writable(const fs::path& folder, const ProbeWrite& write) {
    const fs::path probe = folder / fmt::format(".quorvelle-write-{}.tmp", util::new_hyphenated_uuid());
    std::error_code failure;
    {
        // O_EXCL together with the random name means the probe never opens or overwrites a file
        // that is already there. If this open fails, there is no probe to remove.
        util::Descriptor file(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid())
            return std::unexpected(
                fmt::format(fmt::runtime(kRecordingFolderNotWritableText), util::io_error_text(last_error())));
        // An empty `write` selects the ordinary write_all; otherwise the caller's function fills
        // the probe and decides whether the write failed.
        failure = write ? write(file.get(), kWriteProbeText) : util::write_all(file.get(), kWriteProbeText);
        // fsync brings out errors that a buffered write may not report, such as a disk that turns
        // out to be full.
        if (!failure && ::fsync(file.get()) != 0)
            failure = last_error();
        // close runs even after a failure, but its error counts only when nothing failed earlier,
        // so the first cause is kept.
        if (auto closed = file.close(); !failure && closed)
            failure = closed;
    }
    // The probe is removed whether or not the write worked. errno is saved at once, because
    // building the message could change it.
    const bool removed = ::unlink(probe.c_str()) == 0;
    const std::error_code removal = removed ? std::error_code() : last_error();
    // A write failure is reported ahead of a failed removal, since it is the reason the folder
    // cannot be used.
    if (failure)
        return std::unexpected(fmt::format(fmt::runtime(kRecordingFolderNotWritableText), util::io_error_text(failure)));
    if (!removed)
        return std::unexpected(fmt::format(fmt::runtime(kRecordingProbeCleanupText), util::io_error_text(removal)));
    return {};
}

// Where the body's work may start: an account data space is open and no restore is pending.
Result<> check_data_space(commands::AppState& state) {
    // The guard goes away on return, so callers do their folder work without holding the store
    // lock.
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    return {};
}

commands::CommandResult refused(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

// The recording root of the open data space, for the commands that read it.
Result<fs::path> open_space_root(commands::CommandContext& context) {
    auto state = context.state<commands::AppState>();
    if (auto open = check_data_space(*state); !open)
        return std::unexpected(std::move(open.error()));
    return recording_root(context.state<commands::AppDataFolder>()->path, state->current_data_dir());
}

}  // namespace

Result<Directories> parse_recording_directories(std::string_view text) {
    // Repeated keys have to be noted during parsing, because the finished object holds one value
    // per key and no longer shows them.
    model::detail::DuplicateKeys duplicates;
    auto value = model::detail::parse_noting_duplicates(text, duplicates);
    if (!value)
        return std::unexpected(std::move(value.error()));
    Directories directories;
    if (value->is_object()) {
        // Only these two keys are checked for repeats; other keys are ignored.
        for (const std::string key : {"current", "previous"})
            if (duplicates.contains(*value, key))
                return std::unexpected(fmt::format("duplicate field `{}`", key));
        // A missing key keeps its default, so {} is accepted and means no current folder and no
        // former ones.
        if (auto found = value->find("current"); found != value->end()) {
            auto current = read_current(*found);
            if (!current)
                return std::unexpected(std::move(current.error()));
            directories.current = std::move(*current);
        }
        if (auto found = value->find("previous"); found != value->end()) {
            auto previous = read_previous(*found);
            if (!previous)
                return std::unexpected(std::move(previous.error()));
            directories.previous = std::move(*previous);
        }
        return directories;
    }
    // The same setting is also accepted by position: ["/a", ["/b"]] gives current /a and the
    // former folder /b. Here both elements are required, unlike the keys of the object form.
    if (value->is_array()) {
        if (value->size() != 2)
            return std::unexpected(std::string("expected an array of 2 elements"));
        auto current = read_current((*value)[0]);
        if (!current)
            return std::unexpected(std::move(current.error()));
        auto previous = read_previous((*value)[1]);
        if (!previous)
            return std::unexpected(std::move(previous.error()));
        directories.current = std::move(*current);
        directories.previous = std::move(*previous);
        return directories;
    }
    return std::unexpected(std::string("expected an object with `current` and `previous`"));
}

std::string recording_directories_to_json(const Directories& directories) {
    // Json sorts keys; "current" < "previous" is the order the file wants.
    Json object = Json::object();
    object["current"] = directories.current ? Json(directories.current->string()) : Json(nullptr);
    Json previous = Json::array();
    for (const fs::path& path : directories.previous)
        previous.push_back(path.string());
    object["previous"] = std::move(previous);
    // With the replace handler, dump puts a replacement character where text is not valid UTF-8
    // instead of throwing.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Directories> load_recording_directories(const fs::path& app_data) {
    Cache& entry = cache();
    // The lock is held across the file read as well, so one thread at a time fills the cache.
    auto held = entry.lock.acquire();
    if (!held)
        return std::unexpected(std::move(held.error()));
    // A hit returns a copy without going to the disk, so edits made to the file from outside go
    // unseen while the same app data folder is asked for.
    if (entry.app_data && same_path(*entry.app_data, app_data))
        return entry.directories;
    auto text = util::read_file_if_present(settings_file(app_data));
    if (!text)
        return std::unexpected(unreadable(util::io_error_text(text.error())));
    Directories directories;
    // A missing file is not an error; it leaves the empty defaults, which are cached like a parsed
    // setting.
    if (*text) {
        auto parsed = parse_recording_directories(**text);
        if (!parsed)
            return std::unexpected(unreadable(parsed.error()));
        directories = std::move(*parsed);
    }
    // Reached only after a successful read and parse. A failed one leaves the cache untouched, and
    // the next call tries the file again.
    entry.app_data = app_data;
    entry.directories = directories;
    return directories;
}

fs::path default_recording_root(const fs::path& data_dir) {
    return data_dir / std::string(kDefaultRecordingFolderName);
}

Result<fs::path> recording_root(const fs::path& app_data, const fs::path& data_dir) {
    auto directories = load_recording_directories(app_data);
    if (!directories)
        return std::unexpected(std::move(directories.error()));
    // The chosen folder does not depend on data_dir; only the default moves with the open data
    // space.
    return directories->current ? *directories->current : default_recording_root(data_dir);
}

Result<std::vector<fs::path>> recording_roots(const fs::path& app_data, const fs::path& data_dir) {
    auto directories = load_recording_directories(app_data);
    if (!directories)
        return std::unexpected(std::move(directories.error()));
    std::vector<fs::path> roots;
    auto add = [&](const fs::path& root) {
        for (const fs::path& listed : roots)
            if (same_path(listed, root))
                return;
        roots.push_back(root);
    };
    // Order matters, as the first mention of a folder wins. With current /b, former /a and /b, and
    // default /d, the result is /b, /a, /d. The default is added last, so it is listed even when
    // the setting does not name it.
    add(directories->current ? *directories->current : default_recording_root(data_dir));
    for (const fs::path& former : directories->previous)
        add(former);
    add(default_recording_root(data_dir));
    return roots;
}

// Checks the path, loads the setting, probes the folder, saves and then updates the cache. Every
// refusal before the save leaves the stored setting as it was.
Result<std::string> change_recording_directory(const fs::path& app_data, const fs::path& data_dir,
                                               std::string_view directory, const ProbeWrite& write) {
    // A zero byte would cut the path short in every system call.
    if (!directory.starts_with('/') || directory.find('\0') != std::string_view::npos)
        return std::unexpected(std::string(kRecordingFolderNotAbsoluteText));
    const std::string chosen(directory);
    // realpath needs the whole path to exist and resolves links and "..", so the stored folder has
    // one plain spelling. With a null buffer it allocates the result, which is why std::free
    // releases it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(chosen.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::unexpected(
            fmt::format(fmt::runtime(kRecordingFolderUnreachableText), util::io_error_text(last_error())));
    const fs::path canonical(resolved.get());
    // The setting is JSON text: a path that is not UTF-8 could not be written back as it is.
    if (!util::is_valid_utf8(canonical.native()))
        return std::unexpected(std::string(kRecordingFolderNotAbsoluteText));
    struct stat status {};
    if (::stat(canonical.c_str(), &status) != 0)
        return std::unexpected(
            fmt::format(fmt::runtime(kRecordingFolderUnreachableText), util::io_error_text(last_error())));
    if (!S_ISDIR(status.st_mode))
        return std::unexpected(std::string(kRecordingFolderNotFolderText));
    auto directories = load_recording_directories(app_data);
    if (!directories)
        return std::unexpected(std::move(directories.error()));
    const fs::path old_root = directories->current ? *directories->current : default_recording_root(data_dir);
    // Choosing the folder already in use succeeds at once, with no probe and no write to the
    // setting.
    if (same_path(canonical, old_root))
        return util::display_path(canonical);
    if (auto writable = check_writable(canonical, write); !writable)
        return std::unexpected(std::move(writable.error()));
    Directories changed = *directories;
    bool listed = false;
    for (const fs::path& former : changed.previous)
        listed = listed || same_path(former, old_root);
    // The old root joins the list once. From default D to A, then B, then back to A, the list
    // grows as D, then D A, then D A B. A is then both current and former, which recording_roots
    // evens out.
    if (!listed)
        changed.previous.push_back(old_root);
    changed.current = canonical;
    std::error_code made;
    util::create_private_directories(app_data, made);
    if (made)
        return std::unexpected(util::io_error_text(made));
    // The random part of the temporary name keeps two saves from writing to the same temporary
    // file.
    if (auto saved = util::write_text_atomically(settings_file(app_data), recording_directories_to_json(changed),
                                                 fmt::format("recording-directory-{}.tmp", util::new_hyphenated_uuid()));
        !saved)
        return std::unexpected(fmt::format(fmt::runtime(kRecordingSettingNotSavedText), saved.error()));
    // The loading call above took and released this lock itself, so it is taken again here, after
    // the file has been saved.
    Cache& entry = cache();
    auto held = entry.lock.acquire();
    if (!held)
        return std::unexpected(std::move(held.error()));
    entry.app_data = app_data;
    entry.directories = std::move(changed);
    return util::display_path(canonical);
}

commands::Command recording_directory_command() {
    return commands::command_for("recording_directory")
        .state<commands::AppState>("state")
        .state<commands::AppDataFolder>("appData")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto root = open_space_root(context);
            if (!root)
                return refused(std::move(root.error()));
            // Reports the path without creating the folder, so it may name one that does not exist
            // yet.
            return Json(util::display_path(*root));
        });
}

commands::Command set_recording_directory_command(commands::RecordingOperations& recording) {
    return commands::command_for("set_recording_directory")
        .state<commands::AppState>("state")
        .state<commands::AppDataFolder>("appData")
        .run([&recording](commands::CommandContext& context) -> commands::CommandResult {
            auto state = context.state<commands::AppState>();
            // Runs before the operations lock is requested, so without an open data space the
            // command is refused without taking it.
            if (auto open = check_data_space(*state); !open)
                return refused(std::move(open.error()));
            // Held to the end, so no recording starts, is renamed or revealed while the root changes.
            auto held = recording.lock_recording_operations();
            if (!held)
                return refused(std::move(held.error()));
            auto changed = change_recording_directory(context.state<commands::AppDataFolder>()->path,
                                                      state->current_data_dir(),
                                                      context.get<std::string>("directory"));
            if (!changed)
                return refused(std::move(changed.error()));
            return Json(std::move(*changed));
        });
}

commands::Command open_recording_directory_command(platform::FileManager& file_manager) {
    return commands::command_for("open_recording_directory")
        .state<commands::AppState>("state")
        .state<commands::AppDataFolder>("appData")
        .run([&file_manager](commands::CommandContext& context) -> commands::CommandResult {
            auto root = open_space_root(context);
            if (!root)
                return refused(std::move(root.error()));
            // The root may be only a path so far, for example a default folder that nothing has
            // created yet, so it is made before the file manager is asked to open it.
            std::error_code made;
            util::create_private_directories(*root, made);
            if (made)
                return refused(fmt::format(fmt::runtime(kOpenRecordingFolderFailedText), util::io_error_text(made)));
            if (auto opened = file_manager.open_folder(*root); !opened)
                return refused(std::move(opened.error()));
            return Json(nullptr);
        });
}

}  // namespace quorvelle::recording
