/*
 * Serves the two commands that rename a saved recording and that open, play or reveal one. Both
 * copy the owner key of the open data space, wait for the recording-operations lock in
 * `in_recording_frame`, and do their work only if that key still holds. The work then looks for
 * the file by owner key, name and day in the current, former and default roots, so a recording
 * made before a change of root is still found. Failures come back as a JSON text to show, and a
 * rename also updates the service's last saved recording.
 */
#include "recording/recording_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "platform/opener.h"
#include "recording/account_folders.h"
#include "recording/old_recordings_import.h"
#include "recording/recording_directory.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::recording {

namespace fs = std::filesystem;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

namespace {

CommandResult refused(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

CommandResult refused(std::string_view text) {
    return refused(std::string(text));
}

// Returns a copy of the key and lets the store guard go on return, so a caller can then wait for
// the recording-operations lock without holding the store, as the lock order demands. A slot
// without a space id gives the empty string.
Result<std::string> open_owner_key(commands::AppState& state) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    return guard->slot().space_id.value_or("");
}

// Changes only a to z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return upper_ascii(a) == upper_ascii(b);
}

// Only the part before the first "." counts, in either case: "con.notes" gives "CON" and is
// reserved, while "COM0" and "COM10" are not. Without a "." the whole stem is compared.
bool reserved_device_name(std::string_view stem) {
    const std::string head = upper_ascii(stem.substr(0, stem.find('.')));
    if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL")
        return true;
    // The size test comes first, so `head[3]` is read only from a head of exactly four bytes.
    return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) && head[3] >= '1' &&
           head[3] <= '9';
}

std::optional<std::string> phone_of(const CommandContext& context) {
    if (const auto* phone = context.get_if<std::string>("phone"))
        return *phone;
    return std::nullopt;
}

std::optional<std::string> text_of(const CommandContext& context, const std::string& key) {
    if (const auto* text = context.get_if<std::string>(key))
        return *text;
    return std::nullopt;
}

// Read once per command, under the recording-operations lock. The data-home move takes the same
// lock, so the data folder does not change between the steps of one command.
struct Places {
    fs::path app_data;
    fs::path data_dir;
};

Places places_of(CommandContext& context) {
    return {context.state<commands::AppDataFolder>()->path, context.state<commands::AppState>()->current_data_dir()};
}

Result<LocatedRecording> locate(const Places& places, const std::string& owner_key, const std::string& name,
                                const std::optional<std::string>& day) {
    // An unreadable root setting refuses the command here instead of falling back to the default
    // root, where the file might wrongly seem to be missing.
    auto roots = recording_roots(places.app_data, places.data_dir);
    if (!roots)
        return std::unexpected(std::move(roots.error()));
    return locate_recording_file(*roots, owner_key, name, day);
}

// The older flat recordings copied into the account's folder, while the user never chose a root and
// no recording is busy (a busy one may be writing there).
Result<> import_when_never_chosen(CommandContext& context, const Places& places, const std::string& owner_key) {
    auto service = context.state<RecordingService>();
    // A busy recorder skips the import but is no error: the caller goes on with the files that are
    // already there.
    if (recording_busy(*service))
        return {};
    auto directories = load_recording_directories(places.app_data);
    if (!directories)
        return std::unexpected(std::move(directories.error()));
    // Once a root has been chosen the older recordings are left where they are.
    if (directories->current)
        return {};
    auto folders = account_recording_dir(*context.state<commands::AppState>(), places.app_data, owner_key,
                                         phone_of(context), *service);
    if (!folders)
        return std::unexpected(std::move(folders.error()));
    auto imported = import_old_recordings(folders->account, folders->older);
    if (!imported)
        return std::unexpected(std::move(imported.error()));
    return {};
}

// The service's last saved recording follows its new name, so the polled status names the file.
void follow_rename(RecordingService& service, const std::string& owner_key, const fs::path& day_folder,
                   const std::string& old_name, const std::string& new_name) {
    // Comparing and writing under one hold of the mutex keeps the recorder thread from changing
    // the state in between.
    std::lock_guard held(service.mutex);
    RecordingState& current = service.current;
    // Phase, owner, name and folder must all match. The same file name under another day or
    // account is a different recording and must leave the polled status alone.
    if (current.owner_key == owner_key && current.phase == "saved" && current.file_name == old_name &&
        same_path(current.folder, day_folder))
        current.file_name = new_name;
}

// The file is located before the new stem is checked, so a missing recording is reported ahead of
// a bad name.
CommandResult rename_recording(CommandContext& context, const std::string& owner_key) {
    const Places places = places_of(context);
    const std::string& file_name = context.get<std::string>("fileName");
    auto located = locate(places, owner_key, file_name, context.get<std::string>("day"));
    if (!located)
        return refused(std::move(located.error()));
    auto stem = checked_recording_stem(context.get<std::string>("newStem"));
    if (!stem)
        return refused(kInvalidStemText);
    // The extension is kept from the last dot on: "talk.v2.wav" with the stem "notes" becomes
    // "notes.wav". `substr` throws when there is no dot, so this relies on the located name having
    // an extension.
    const std::string new_name = *stem + file_name.substr(file_name.rfind('.'));
    const fs::path day_folder = located->file.parent_path();
    // An unchanged name touches no file and still succeeds with that name.
    if (new_name != file_name) {
        const fs::path target = day_folder / new_name;
        // This look beforehand only serves to give the clearer "name taken" text. A change from
        // "talk.wav" to "Talk.wav" is let through, since where case is ignored the target found is
        // the file itself. A file that appears after this look is still protected by the rename's
        // own flag, and the general failure text is given.
        struct stat status {};
        if (::stat(target.c_str(), &status) == 0 && !equal_ignoring_ascii_case(new_name, file_name))
            return refused(kStemTakenText);
        // Never replaces: a name that differs only in case may exist beside the old one here.
        if (::renameat2(AT_FDCWD, located->file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
            return refused(errno == ENAMETOOLONG ? kNameTooLongText : kRenameFailedText);
    }
    // Done after the rename has succeeded, so the status does not take a name that the file failed
    // to get.
    follow_rename(*context.state<RecordingService>(), owner_key, day_folder, file_name, new_name);
    return Json(new_name);
}

// Without a file name the account's folder is opened. With one, `play` decides between the player
// and showing the file in the file manager.
CommandResult open_location(CommandContext& context, const std::string& owner_key,
                            platform::FileManager& file_manager) {
    const Places places = places_of(context);
    auto service = context.state<RecordingService>();
    const auto file_name = text_of(context, "fileName");
    if (!file_name) {
        auto folders = account_recording_dir(*context.state<commands::AppState>(), places.app_data, owner_key,
                                             phone_of(context), *service);
        if (!folders)
            return refused(std::move(folders.error()));
        // The import runs before the folder is opened, so the user sees the older recordings in
        // it. It follows the rule of `import_when_never_chosen` but reuses the folders already
        // worked out above.
        if (!recording_busy(*service)) {
            auto directories = load_recording_directories(places.app_data);
            if (!directories)
                return refused(std::move(directories.error()));
            if (!directories->current)
                if (auto imported = import_old_recordings(folders->account, folders->older); !imported)
                    return refused(std::move(imported.error()));
        }
        if (auto opened = file_manager.open_folder(folders->account); !opened)
            return refused(std::move(opened.error()));
        return Json(nullptr);
    }
    // Must come before the lookup: a recording that so far exists only among the older flat files
    // is found once it has been copied.
    if (auto imported = import_when_never_chosen(context, places, owner_key); !imported)
        return refused(std::move(imported.error()));
    auto located = locate(places, owner_key, *file_name, text_of(context, "day"));
    if (!located)
        return refused(std::move(located.error()));
    // A missing `play` counts as false.
    const bool* play = context.get_if<bool>("play");
    if (play != nullptr && *play) {
        if (!context.state<platform::Opener>()->open_file(located->file))
            return refused(kPlayerFailedText);
        return Json(nullptr);
    }
    // When the file manager cannot show the file itself, its day folder is opened instead, and
    // only a failure of that as well is reported.
    if (file_manager.show_item(located->file))
        return Json(nullptr);
    if (auto opened = file_manager.open_folder(located->file.parent_path()); !opened)
        return refused(std::move(opened.error()));
    return Json(nullptr);
}

}  // namespace

std::optional<std::string> checked_recording_stem(std::string_view new_stem) {
    // Comes first because the loop below decodes the text code point by code point.
    if (!util::is_valid_utf8(new_stem))
        return std::nullopt;
    // Trimming comes before the other tests, so "a. " is judged as "a." and refused for its final
    // dot.
    const std::string_view stem = util::trim_white_space(new_stem);
    if (stem.empty() || stem.ends_with('.') || reserved_device_name(stem))
        return std::nullopt;
    std::size_t length = 0;
    for (std::string_view rest = stem; !rest.empty();) {
        const char32_t point = util::next_code_point(rest);
        // The limit counts code points, not bytes: 120 Chinese characters pass here with 360 bytes
        // of UTF-8, and it is the rename that then reports the name as too long. The 121st code
        // point is refused.
        if (++length > kMaxStemLength || point <= 0x1F || (point >= 0x7F && point <= 0x9F) ||
            std::u32string_view(U"<>:\"/\\|?*").find(point) != std::u32string_view::npos)
            return std::nullopt;
    }
    return std::string(stem);
}

CommandResult in_recording_frame(commands::AppState& state, RecordingOperationsLock& lock,
                                 const std::string& owner_key, const std::function<CommandResult()>& work) {
    // Taken without the busy test, so a finished recording can be renamed or revealed while
    // another one runs. The guard lives until `work` has returned.
    auto held = lock.lock_without_busy_check();
    // The store guard is already released again when `work` runs, so `work` may lock the store
    // itself.
    auto now = open_owner_key(state);
    if (!now)
        return refused(std::move(now.error()));
    // The account may have been switched during the wait. Going on with the old key would act on
    // files of an account that is no longer open.
    if (*now != owner_key)
        return refused(kRecordingReopenText);
    return work();
}

commands::Command rename_local_recording_command(RecordingOperationsLock& lock) {
    return commands::command_for("rename_local_recording")
        .state<commands::AppState>("state")
        .state<RecordingService>("recorder")
        .state<commands::AppDataFolder>("appData")
        .run([&lock](CommandContext& context) -> CommandResult {
            auto state = context.state<commands::AppState>();
            // Copied before the wait for the lock, since the frame can notice a switch only by
            // comparing with the earlier key.
            auto owner_key = open_owner_key(*state);
            if (!owner_key)
                return refused(std::move(owner_key.error()));
            return in_recording_frame(*state, lock, *owner_key,
                                      [&] { return rename_recording(context, *owner_key); });
        });
}

// The lock and the file manager are captured by reference, so both must outlive the command; the
// rename command needs the same of its lock.
commands::Command open_recording_location_command(RecordingOperationsLock& lock, platform::FileManager& file_manager) {
    return commands::command_for("open_recording_location")
        .state<commands::AppState>("state")
        .state<RecordingService>("recorder")
        .state<commands::AppDataFolder>("appData")
        .state<platform::Opener>("opener")
        .run([&lock, &file_manager](CommandContext& context) -> CommandResult {
            auto state = context.state<commands::AppState>();
            auto owner_key = open_owner_key(*state);
            if (!owner_key)
                return refused(std::move(owner_key.error()));
            return in_recording_frame(*state, lock, *owner_key,
                                      [&] { return open_location(context, *owner_key, file_manager); });
        });
}

}  // namespace quorvelle::recording
