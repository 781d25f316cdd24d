/*
 * Runs the microphone recording commands: it starts a detached recorder thread, reports its
 * status, asks it to stop, and repairs WAV part files that an interrupted run left in the day
 * folders. A start claims the shared RecordingService by storing a "starting" state under its
 * mutex, then gives the thread a RecorderJob built from that state. Start holds the operations
 * lock throughout its folder work, and so does a status request with an open data space, so a new
 * recording cannot begin in the middle of a status repair scan. The thread outlives the command
 * that made it, and later commands reach it through the service.
 */
#include "recording/recording_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "commands/diagnostics.h"
#include "recording/account_folders.h"
#include "recording/old_recordings_import.h"
#include "recording/recording_directory.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/random_ids.h"

namespace quorvelle::recording {

namespace fs = std::filesystem;
using commands::Json;

namespace {

// Reads errno, so it must run straight after the failed call, before another library call can
// change the value.
std::error_code last_error() {
    return {errno, std::system_category()};
}

std::string system_text() {
    return util::io_error_text(last_error());
}

commands::CommandResult refused(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

commands::CommandResult status_reply(const RecordingStatus& status) {
    return commands::Reply::ready(recording_status_to_json_text(status));
}

// Without a Diagnostics state the event is dropped, and the command's reply stays the same.
void log_event(commands::AppHandle& app, std::string_view name, const Json& context) {
    if (auto diagnostics = app.states().get<commands::Diagnostics>())
        diagnostics->log_event(name, context);
}

// lstat looks at the entry itself, so a symbolic link counts as present even when its target is
// gone. A failure leaves errno for the caller to read.
bool exists_no_follow(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The names in `folder` in the order the system lists them.
Result<std::vector<std::string>> list_names(const fs::path& folder) {
    std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return std::unexpected(system_text());
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error. Only errno tells the two apart, so it
    // must be zero before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0)
        return std::unexpected(system_text());
    return names;
}

// Joins four little-endian bytes whatever the machine's byte order: 80 BB 00 00 gives 0xBB80,
// which is 48000.
std::uint32_t read_u32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// The repaired part file's new name, none when it is left alone.
Result<std::optional<std::string>> recover_part_file(const fs::path& folder, const std::string& name) {
    const fs::path path = folder / name;
    // O_NOFOLLOW makes the open fail on a symbolic link, so the truncation below cannot hit a
    // link's target, even if the entry changed after the caller's lstat.
    util::Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid())
        return std::unexpected(system_text());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(system_text());
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // An empty optional leaves this file alone and lets the caller go on to the next one, while an
    // error ends the caller's scan.
    if (size < kWavHeaderSize)
        return std::optional<std::string>();
    std::uint8_t header[kWavHeaderSize];
    const ssize_t got = ::pread(file.get(), header, sizeof header, 0);
    if (got < 0)
        return std::unexpected(system_text());
    if (got != static_cast<ssize_t>(sizeof header))
        return std::optional<std::string>();
    const std::uint32_t rate = read_u32(header + 24);
    // These tests all come before the first change to the file. "data" must stand at byte 36, so a
    // WAV with extra chunks before its samples is left alone. The data length must stay below 2^32
    // because WAV stores it in 32 bits.
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0 ||
        std::memcmp(header + 36, "data", 4) != 0 || rate < 8000 || rate > 192000 ||
        size - kWavHeaderSize >= (std::uint64_t(1) << 32))
        return std::optional<std::string>();
    // Clearing the lowest bit rounds down to an even count, which drops half of a two-byte sample:
    // 1001 data bytes become 1000, and 1000 stay 1000.
    const std::uint64_t data_length = (size - kWavHeaderSize) & ~std::uint64_t(1);
    if (::ftruncate(file.get(), static_cast<off_t>(kWavHeaderSize + data_length)) != 0)
        return std::unexpected(system_text());
    // The header is rebuilt from the rate just read and the real data length, because an
    // interrupted file's own length fields need not match its bytes.
    const auto fresh = write_wav_header(rate, data_length);
    if (::pwrite(file.get(), fresh.data(), fresh.size(), 0) != static_cast<ssize_t>(fresh.size()))
        return std::unexpected(system_text());
    // Flush and close come before the rename, so the recovered name appears only after both have
    // reported success.
    if (::fsync(file.get()) != 0)
        return std::unexpected(system_text());
    if (auto closed = file.close(); closed)
        return std::unexpected(util::io_error_text(closed));
    // "X.part.wav" becomes "X_已恢复.wav". The caller has checked the suffix; with a shorter name the
    // subtraction would wrap around.
    const std::string recovered = name.substr(0, name.size() - kPartWavSuffix.size()) + std::string(kRecoveredSuffix);
    // RENAME_NOREPLACE makes the kernel check and rename in one step, so an existing recovered
    // file is never overwritten. On EEXIST the part file keeps its name.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, (folder / recovered).c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return std::optional<std::string>();
        return std::unexpected(system_text());
    }
    return std::optional<std::string>(recovered);
}

// Uses the local time zone. The longer pattern used here, "%Y%m%d_%H%M%S", needs 15 characters and
// a closing zero for a four-digit year, so 32 bytes are enough.
std::string local_text(std::chrono::system_clock::time_point when, const char* pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, pattern, &local);
    return text;
}

// Starts the detached recorder; the system's text when no thread could be made.
Result<> start_recorder_thread(RecorderJob job, RecorderDevices devices) {
    try {
        // The lambda owns the job and devices, because start_recording returns while the recorder
        // is still running.
        std::thread([job = std::move(job), devices = std::move(devices)] {
            // Thread names hold 15 bytes here.
            (void)::pthread_setname_np(::pthread_self(), "local-microphon");
            run_recorder(job, devices);
        }).detach();
    } catch (const std::system_error& error) {
        // std::thread throws when the system cannot make a thread. Turning that into a result lets
        // start_recording set the phase to "error".
        return std::unexpected(util::io_error_text(error.code()));
    }
    return {};
}

// The part of the open data space that a command still needs after the store lock is gone.
struct OpenSpace {
    std::string owner_key;
};

// The guard ends with this function, so the commands do their folder work without holding the
// store. On failure a start is refused, while status and stop still report the phase.
Result<OpenSpace> open_space(commands::AppState& state) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    return OpenSpace{guard->slot().space_id.value_or("")};
}

std::optional<std::string> phone_of(const commands::CommandContext& context) {
    if (const auto* phone = context.get_if<std::string>("phone"))
        return *phone;
    return std::nullopt;
}

// A refused start, and whether it got past the account and day folders (only those are logged).
struct StartRefusal {
    std::string text;
    // Defaults to true, so only the two early folder refusals have to say otherwise.
    bool past_folders = true;
};

// The start once the owner key is known; the caller logs "recording-start".
std::expected<RecordingStatus, StartRefusal> start_recording(commands::CommandContext& context, const std::string& owner_key,
                                        const std::string& phone, const RecordingCommandServices& services) {
    auto state = context.state<commands::AppState>();
    auto service = context.state<RecordingService>();
    const fs::path app_data = context.state<commands::AppDataFolder>()->path;
    auto folders = account_recording_dir(*state, app_data, owner_key, phone, *service);
    if (!folders)
        return std::unexpected(StartRefusal{std::move(folders.error()), false});
    // One clock reading serves both the folder and the file name, so a start around midnight
    // cannot put one day's name in another day's folder.
    const auto now = services.wall_clock();
    auto day = day_folder_path(folders->account, local_text(now, "%Y-%m-%d"));
    if (!day)
        return std::unexpected(StartRefusal{std::move(day.error()), false});
    RecorderJob job;
    {
        // Held from the busy check until the new state is stored, so two starts cannot both find
        // the service idle. The repair below also runs inside it, while no recording is busy.
        std::lock_guard held(service->mutex);
        if (recording_busy(service->current.phase))
            return std::unexpected(StartRefusal{std::string(kRecordingAlreadyBusyText)});
        std::error_code made;
        fs::create_directories(*day, made);
        if (made)
            return std::unexpected(
                StartRefusal{fmt::format(fmt::runtime(kCreateDayFolderText), util::io_error_text(made))});
        // Repair must come before the stem is chosen, because it changes which names are taken:
        // once X.part.wav has been renamed, it no longer blocks the stem X.
        if (auto recovered = recover_interrupted_recordings(*day); !recovered)
            return std::unexpected(StartRefusal{std::move(recovered.error())});
        auto stem = free_recording_stem(*day, std::string(kRecordingNamePrefix) + local_text(now, "%Y%m%d_%H%M%S"));
        if (!stem)
            return std::unexpected(StartRefusal{std::move(stem.error())});
        // The whole state is replaced, so nothing of the last recording carries over. This must
        // precede the job, which takes its stop and skip_conversion from the new state.
        service->current = RecordingState{.owner_key = owner_key,
                                          .phase = "starting",
                                          .session_id = util::new_hyphenated_uuid(),
                                          .directory = util::display_path(*day),
                                          .folder = *day};
        job = RecorderJob{.day_folder = *day,
                          .stem = std::move(*stem),
                          .stop = service->current.stop,
                          .skip_conversion = service->current.skip_conversion,
                          .service = service,
                          .tray = context.app().states().get<platform::TrayControl>()};
    }
    // The thread starts after the mutex is released, as the failure branch locks it again. That
    // branch sets "error" so that "starting" does not remain with no recorder behind it.
    if (auto started = start_recorder_thread(std::move(job), services.devices); !started) {
        std::lock_guard held(service->mutex);
        service->current.phase = "error";
        return std::unexpected(StartRefusal{fmt::format(fmt::runtime(kThreadStartText), started.error())});
    }
    return recording_status_for_dir(*service, *day);
}

// A status request once the owner key is known: the recording of this account, or the report of what
// an earlier run left and this one recovered.
Result<RecordingStatus> status_with_recovery(commands::CommandContext& context, const std::string& owner_key) {
    auto state = context.state<commands::AppState>();
    auto service = context.state<RecordingService>();
    const fs::path app_data = context.state<commands::AppDataFolder>()->path;
    auto folders = account_recording_dir(*state, app_data, owner_key, phone_of(context), *service);
    if (!folders)
        return std::unexpected(std::move(folders.error()));
    // This check must come before the import and repair, since a live recorder's part file could
    // pass for an interrupted one. The caller's operations lock keeps a new start out after it.
    if (recording_busy(*service))
        return recording_status_for_dir(*service, folders->account);
    auto directories = load_recording_directories(app_data);
    if (!directories)
        return std::unexpected(std::move(directories.error()));
    // Old recordings are imported only while no folder has been chosen, that is, while the default
    // root is in use.
    if (!directories->current) {
        auto imported = import_old_recordings(folders->account, folders->older);
        if (!imported)
            return std::unexpected(std::move(imported.error()));
        if (*imported > 0)
            log_event(context.app(), "recording-imported", Json{{"count", *imported}});
    }
    auto names = list_names(folders->account);
    if (!names)
        return std::unexpected(std::move(names.error()));
    std::size_t count = 0;
    std::string last_name;
    fs::path last_folder;
    for (const std::string& name : *names) {
        const fs::path day = folders->account / name;
        if (!is_day_folder_name(name) || !is_plain_folder(day))
            continue;
        auto recovered = recover_interrupted_recordings(day);
        if (!recovered)
            return std::unexpected(std::move(recovered.error()));
        // The count covers all days, but the name and folder are those of the last file handled:
        // two files in one day and one in the next give a count of 3 and the third file's name.
        for (std::string& file : *recovered) {
            ++count;
            last_name = std::move(file);
            last_folder = day;
        }
    }
    if (count == 0)
        return recording_status_for_dir(*service, folders->account);
    log_event(context.app(), "recording-recovered", Json{{"count", count}});
    // Recovered files no longer end in the part suffix, so the next status request does not count
    // them again.
    return RecordingStatus{.phase = "saved",
                           .session_id = "recovered:" + last_name,
                           .file_name = last_name,
                           .directory = util::display_path(last_folder),
                           .warning = fmt::format(fmt::runtime(kRecoveredReportText), count)};
}

}  // namespace

Result<std::vector<std::string>> recover_interrupted_recordings(const fs::path& day_folder) {
    // The errno test relies on lstat being the last call made. Only a missing folder means nothing
    // to do; other failures go on to list_names.
    if (!exists_no_follow(day_folder) && errno == ENOENT)
        return std::vector<std::string>();
    auto names = list_names(day_folder);
    if (!names)
        return std::unexpected(std::move(names.error()));
    std::vector<std::string> recovered;
    for (const std::string& name : *names) {
        if (!name.starts_with(kRecordingNamePrefix) || !name.ends_with(kPartWavSuffix) ||
            name.size() < kRecordingNamePrefix.size() + kPartWavSuffix.size())
            continue;
        struct stat status {};
        // Links, folders and entries gone since the listing are skipped here, because the open in
        // recover_part_file would fail on them and end the scan.
        if (::lstat((day_folder / name).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        auto done = recover_part_file(day_folder, name);
        if (!done)
            return std::unexpected(std::move(done.error()));
        if (*done)
            recovered.push_back(std::move(**done));
    }
    return recovered;
}

Result<std::string> free_recording_stem(const fs::path& day_folder, std::string_view base) {
    // The four names are judged together, so a new WAV cannot end up beside another recording's
    // M4A with the same stem.
    const auto taken = [&](const std::string& stem) {
        for (const char* ending : {".wav", ".m4a", ".part.wav", ".part.m4a"})
            if (exists_no_follow(day_folder / (stem + ending)))
                return true;
        return false;
    };
    std::string stem(base);
    // With base and base_1 taken, the result is base_2. If base_999 is taken too, number reaches
    // 1000 and the search gives up.
    for (int number = 1; taken(stem); ++number) {
        if (number > 999)
            return std::unexpected(std::string(kTooManyStemsText));
        stem = fmt::format("{}_{}", base, number);
    }
    return stem;
}

// The handler keeps a reference to the lock, so the lock must outlive the command.
commands::Command start_local_recording_command(RecordingOperationsLock& lock, RecordingCommandServices services) {
    return commands::command_for("start_local_recording")
        .state<commands::AppState>("state")
        .state<RecordingService>("recorder")
        .state<commands::AppDataFolder>("appData")
        .run([&lock, services = std::move(services)](commands::CommandContext& context) -> commands::CommandResult {
            const std::string& phone = context.get<std::string>("phone");
            if (!is_valid_phone(phone))
                return refused(std::string(kPhoneUnknownText));
            auto space = open_space(*context.state<commands::AppState>());
            if (!space)
                return refused(std::move(space.error()));
            auto held = lock.lock_without_busy_check();
            auto started = start_recording(context, space->owner_key, phone, services);
            if (started || started.error().past_folders)
                log_event(context.app(), "recording-start", Json{{"ok", started.has_value()}});
            if (!started)
                return refused(std::move(started.error().text));
            return status_reply(*started);
        });
}

commands::Command local_recording_status_command(RecordingOperationsLock& lock) {
    return commands::command_for("local_recording_status")
        .state<commands::AppState>("state")
        .state<RecordingService>("recorder")
        .state<commands::AppDataFolder>("appData")
        .run([&lock](commands::CommandContext& context) -> commands::CommandResult {
            auto service = context.state<RecordingService>();
            auto space = open_space(*context.state<commands::AppState>());
            if (!space) {
                // A recording that outlives its account's data space ends, kept as WAV.
                request_recorder_stop(*service, true);
                return status_reply(recording_phase_status(*service));
            }
            auto held = lock.lock_without_busy_check();
            auto status = status_with_recovery(context, space->owner_key);
            if (!status)
                return refused(std::move(status.error()));
            return status_reply(*status);
        });
}

commands::Command stop_local_recording_command(RecordingOperationsLock& lock) {
    return commands::command_for("stop_local_recording")
        .state<commands::AppState>("state")
        .state<RecordingService>("recorder")
        .state<commands::AppDataFolder>("appData")
        .run([&lock](commands::CommandContext& context) -> commands::CommandResult {
            auto service = context.state<RecordingService>();
            // Before any lock, so a command holding the operations lock never delays the stop.
            request_recorder_stop(*service, false);
            auto held = lock.lock_without_busy_check();
            auto state = context.state<commands::AppState>();
            // The stop has already been requested, so a closed data space only limits the reply to
            // the phase.
            if (!open_space(*state))
                return status_reply(recording_phase_status(*service));
            auto folders = account_recording_dir(*state, context.state<commands::AppDataFolder>()->path,
                                                 std::nullopt, phone_of(context), *service);
            if (!folders)
                return refused(std::move(folders.error()));
            // The recorder thread is detached and not joined here, so this status may still show a
            // recording in progress.
            return status_reply(recording_status_for_dir(*service, folders->account));
        });
}

}  // namespace quorvelle::recording
