/*
 * Finds, creates and renames the folder that holds one account's recordings, and looks up
 * recordings inside it. Ownership is decided by the ".owner" file in a folder, not by the folder's
 * name, so a folder can be found again after the phone number changes. account_recording_dir takes
 * the account's key from the store, searches the recording root for the owned folder, lets
 * phone_folder settle the name, and then updates the service's current recording to match. Lookups
 * go the other way: locate_recording_file tries several roots, finds the owned folder in each and
 * searches its day folders. Names and days are checked before they become part of a path.
 */
#include "recording/account_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <fmt/core.h>

#include "recording/recording_directory.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/text_files.h"

namespace quorvelle::recording {

namespace fs = std::filesystem;

namespace {

// Must be called straight after the failing system call, because a later call may change errno.
std::error_code last_error() {
    return {errno, std::system_category()};
}

// The sentence is one of the header's texts with a single {} for the cause. It is chosen at run
// time, hence fmt::runtime.
std::string with_cause(std::string_view sentence, const std::error_code& error) {
    return fmt::format(fmt::runtime(sentence), util::io_error_text(error));
}

// Follows links, so a link whose target is missing counts as absent, as does a path that stat
// cannot reach.
bool exists_followed(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Something other than a folder or a link is at `path` (tested without following links).
bool is_plain_file_entry(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode);
}

// Accepts both letter cases, but owned_by compares bytes: a key in other case is valid and still
// does not match the folder.
bool is_owner_key(std::string_view key) {
    if (key.size() != 64)
        return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The ".owner" of `folder` is exactly `owner_key`; a link in its place is not read.
bool owned_by(const fs::path& folder, std::string_view owner_key) {
    // A missing or unreadable file counts as not owned. The comparison is exact, so even a line
    // break after the key makes it fail.
    auto text = util::read_whole_file(folder / std::string(kOwnerFileName), util::FinalLink::refuse);
    return text && util::is_valid_utf8(*text) && *text == owner_key;
}

// The names in `folder` in listing order; the system's text when the listing or an entry fails.
Result<std::vector<fs::path>> list_folder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    std::vector<fs::path> paths;
    // The error is tested before the iterator is used, both after opening and after each step.
    // Names already gathered are dropped on failure, so a partial listing is never taken for the
    // whole.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error))
        paths.push_back(entries->path());
    if (error)
        return std::unexpected(util::io_error_text(error));
    return paths;
}

// Creates the file that marks a folder as belonging to the key. O_EXCL makes it fail if anything
// already has that name, so an existing mark is not replaced.
Result<> write_owner_file(const fs::path& folder, std::string_view owner_key) {
    util::Descriptor file(::open((folder / std::string(kOwnerFileName)).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, util::kPrivateFileMode));
    if (!file.valid())
        return std::unexpected(util::io_error_text(last_error()));
    // A true value from write_all or close means failure here, the reverse of the Result checks
    // elsewhere.
    if (auto written = util::write_all(file.get(), owner_key))
        return std::unexpected(util::io_error_text(written));
    if (::fsync(file.get()) != 0)
        return std::unexpected(util::io_error_text(last_error()));
    if (auto closed = file.close())
        return std::unexpected(util::io_error_text(closed));
    return {};
}

// The phone's folder: taken when it is ours, renamed from the owned folder or created.
Result<fs::path> phone_folder(const fs::path& root, std::string_view phone, std::string_view owner_key,
                              const std::optional<fs::path>& owned, bool busy) {
    std::error_code made;
    util::create_private_directories(root, made);
    if (made)
        return std::unexpected(with_cause(kCreateRootFailedText, made));
    // Checked before the phone's folder is created or renamed, so neither happens through a linked
    // root.
    if (!is_plain_folder(root))
        return std::unexpected(std::string(kRootNotPlainText));
    const fs::path folder = root / std::string(phone);
    // A folder that already has the phone's name decides the matter: it is returned if it carries
    // our key and refused if not. The folder passed in as owned is then left alone, even when it
    // is a different one.
    if (exists_followed(folder)) {
        if (!is_plain_folder(folder) || !owned_by(folder, owner_key))
            return std::unexpected(std::string(kOwnershipMismatchText));
        return folder;
    }
    if (owned) {
        // A running recording writes into the old folder; it keeps its name until the next call.
        if (busy)
            return *owned;
        // RENAME_NOREPLACE makes the rename fail if something has appeared at the new name since
        // the check above, instead of replacing it.
        if (::renameat2(AT_FDCWD, owned->c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0)
            return std::unexpected(with_cause(kRenameAccountFolderFailedText, last_error()));
        return folder;
    }
    util::create_private_directory(folder, made);
    if (made)
        return std::unexpected(with_cause(kCreateAccountFolderFailedText, made));
    // The owner file is what later searches go by; a folder without it would not be found as this
    // account's.
    if (auto owner = write_owner_file(folder, owner_key); !owner)
        return std::unexpected(std::move(owner.error()));
    return folder;
}

// A finished recording of this account whose day folder was renamed along with the account folder
// follows it, so its status and reveal point at the file where it now lies.
void follow_renamed_folder(RecordingService& service, std::string_view owner_key, const fs::path& taken) {
    // The recording is checked and changed under one lock, so it cannot become another one in
    // between.
    std::lock_guard lock(service.mutex);
    RecordingState& current = service.current;
    // A busy recording still writes to its old folder, and one without a file name has nothing to
    // follow.
    if (current.owner_key != owner_key || recording_busy(current.phase) || current.file_name.empty())
        return;
    const std::string day = current.folder.filename().string();
    if (!is_day_folder_name(day))
        return;
    // Only the account part of the path changes: a day folder 2024-03-05 is looked for under the
    // taken folder by the same name. If nothing was renamed, this is the path it already had.
    const fs::path moved = taken / day;
    struct stat status {};
    // The paths are changed only once the file is seen at the new place; otherwise the status
    // keeps the old ones.
    if (::stat((moved / current.file_name).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    current.folder = moved;
    current.directory = util::display_path(moved);
}

// Empty text is refused, although the loop alone would let it through.
bool all_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// Follows the calendar, leap years included: 2024-02-29 is a date and 2023-02-29 is not.
bool is_date(int year, unsigned month, unsigned day) {
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok();
}

// Takes whole code points because the control range 0x7F to 0x9F also occurs as bytes inside
// ordinary characters. The UTF-8 form of 录 is E5 BD 95, and a test by bytes would refuse it for
// its last one.
bool forbidden_in_name(char32_t point) {
    if (point <= 0x1F || (point >= 0x7F && point <= 0x9F))
        return true;
    return std::u32string_view(U"<>:\"/\\|?*").find(point) != std::u32string_view::npos;
}

}  // namespace

bool is_plain_folder(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Result<AccountFolders> account_recording_dir(commands::AppState& state, const fs::path& app_data,
                                             const std::optional<std::string>& expected_owner,
                                             const std::optional<std::string>& phone, RecordingService& service) {
    std::string owner_key;
    fs::path older;
    {
        // The guard lives only in this block: key and folder are copied out, and the store is free
        // again before the slower work on disk.
        auto guard = commands::lock_store_for_command(state);
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        // A data space without an id gives an empty key, which is_owner_key refuses further down.
        owner_key = guard->slot().space_id.value_or("");
        older = guard->slot().folder / std::string(kOlderRecordingsFolderName);
    }
    // Comes before the validity check, so a request made for another account is told of the switch
    // even when the current key is unusable.
    if (expected_owner && *expected_owner != owner_key)
        return std::unexpected(std::string(kRecordingAccountSwitchedText));
    auto root = recording_root(app_data, state.current_data_dir());
    if (!root)
        return std::unexpected(std::move(root.error()));
    const bool busy = recording_busy(service);
    if (!is_owner_key(owner_key))
        return std::unexpected(std::string(kOwnerKeyInvalidText));
    auto owned = find_owned_account_dir(*root, owner_key);
    if (!owned)
        return std::unexpected(std::move(owned.error()));
    fs::path taken;
    // Without a valid phone the owned folder is used under whatever name it has, and nothing is
    // created or renamed.
    if (phone && is_valid_phone(*phone)) {
        auto folder = phone_folder(*root, *phone, owner_key, *owned, busy);
        if (!folder)
            return std::unexpected(std::move(folder.error()));
        taken = std::move(*folder);
    } else {
        if (!*owned)
            return std::unexpected(std::string(kPhoneUnknownText));
        taken = **owned;
    }
    // Runs after every successful choice, not only after a rename, and relies on the checks inside
    // to change nothing when the file is not there.
    follow_renamed_folder(service, owner_key, taken);
    return AccountFolders{std::move(taken), std::move(older)};
}

Result<std::optional<fs::path>> find_owned_account_dir(const fs::path& root, std::string_view owner_key) {
    struct stat status {};
    // Only a root that does not exist means "none". Other failures go on to the listing, which
    // reports them.
    if (::lstat(root.c_str(), &status) != 0 && errno == ENOENT)
        return std::optional<fs::path>();
    auto entries = list_folder(root);
    if (!entries)
        return std::unexpected(std::move(entries.error()));
    for (const fs::path& entry : *entries)
        if (is_plain_folder(entry) && owned_by(entry, owner_key))
            return std::optional<fs::path>(entry);
    return std::optional<fs::path>();
}

bool is_valid_phone(std::string_view text) {
    // The length is tested first, which keeps text[0] and text[1] in bounds. Eleven digits that
    // begin with 12 are refused.
    return text.size() == 11 && all_digits(text) && text[0] == '1' && text[1] >= '3' && text[1] <= '9';
}

bool is_day_folder_name(std::string_view text) {
    // The length and both dashes are settled before the digits are read, so 2024-3-05, at nine
    // characters, stops here.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    const auto year = util::fixed_digits(text, 0, 4), month = util::fixed_digits(text, 5, 2),
               day = util::fixed_digits(text, 8, 2);
    return year && month && day &&
           is_date(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
}

Result<fs::path> day_folder_path(const fs::path& account, std::string_view day) {
    if (!is_day_folder_name(day))
        return std::unexpected(std::string(kInvalidDayText));
    const fs::path folder = account / std::string(day);
    std::error_code made;
    util::create_private_directories(folder, made);
    if (made)
        return std::unexpected(util::io_error_text(made));
    // Repeated after the create, so that the path returned is a folder itself and not a link to
    // one.
    if (!is_plain_folder(folder))
        return std::unexpected(std::string(kDayFolderNotPlainText));
    return folder;
}

std::optional<std::string> recording_name_day(std::string_view name) {
    if (!name.starts_with(kRecordingNamePrefix))
        return std::nullopt;
    // Only the eight characters after the prefix count: 20240305_101500 gives 2024-03-05, whatever
    // follows the day.
    const std::string_view digits = name.substr(kRecordingNamePrefix.size(), 8);
    const auto year = util::fixed_digits(digits, 0, 4), month = util::fixed_digits(digits, 4, 2),
               day = util::fixed_digits(digits, 6, 2);
    if (!year || !month || !day || !is_date(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)))
        return std::nullopt;
    return fmt::format("{}-{}-{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2));
}

std::optional<std::string> legacy_recording_name_day(std::string_view name) {
    if (!name.starts_with(kRecordingNamePrefix))
        return std::nullopt;
    const std::string_view day = name.substr(kRecordingNamePrefix.size(), 10);
    // The dashes tell this form from the compact one: 20240305_1 has no dash in fifth place and
    // gives nothing.
    if (!is_day_folder_name(day))
        return std::nullopt;
    return std::string(day);
}

bool is_recording_file_name(std::string_view name) {
    if (name.empty() || !util::is_valid_utf8(name))
        return false;
    // next_code_point shortens rest as it reads, which is what ends the loop. The UTF-8 check
    // above has to come first.
    for (std::string_view rest = name; !rest.empty();)
        if (forbidden_in_name(util::next_code_point(rest)))
            return false;
    if (!name.ends_with(".wav") && !name.ends_with(".m4a"))
        return false;
    // A part file such as a.part.wav also ends in .wav and passes the test above, so it needs its
    // own refusal.
    return !name.ends_with(".part.wav") && !name.ends_with(".part.m4a");
}

Result<fs::path> find_recording_in_account_dir(const fs::path& account, std::string_view name,
                                               const std::optional<std::string>& day) {
    if (!is_recording_file_name(name))
        return std::unexpected(std::string(kInvalidRecordingNameText));
    // A given day wins over the day in the name, and the compact form is tried before the one with
    // dashes.
    std::optional<std::string> guessed = day;
    if (!guessed)
        guessed = recording_name_day(name);
    if (!guessed)
        guessed = legacy_recording_name_day(name);
    if (guessed) {
        // Days read from the name are already valid, so this only ever refuses a day the caller
        // passed.
        if (!is_day_folder_name(*guessed))
            return std::unexpected(std::string(kInvalidDayText));
        const fs::path folder = account / *guessed;
        const fs::path file = folder / std::string(name);
        if (is_plain_folder(folder) && is_plain_file_entry(file))
            return file;
        // A given day is binding and ends the search. A day guessed from the name is only a hint,
        // and all day folders are tried next.
        if (day)
            return std::unexpected(std::string(kRecordingGoneText));
    }
    auto entries = list_folder(account);
    if (!entries)
        return std::unexpected(std::move(entries.error()));
    for (const fs::path& entry : *entries) {
        const fs::path file = entry / std::string(name);
        // The name is tested before the disk is asked about the entry. If several day folders hold
        // the same file name, the first in listing order wins, and that order is not sorted.
        if (is_day_folder_name(util::lossy_utf8(entry.filename().string())) && is_plain_folder(entry) &&
            is_plain_file_entry(file))
            return file;
    }
    return std::unexpected(std::string(kRecordingGoneText));
}

Result<LocatedRecording> locate_recording_file(const std::vector<fs::path>& roots, std::string_view owner_key,
                                               std::string_view name, const std::optional<std::string>& day) {
    // Name and day are checked before the loop because the loop drops the error of a search and
    // goes on to the next root. A bad argument would otherwise be reported as a missing file.
    if (!is_recording_file_name(name))
        return std::unexpected(std::string(kInvalidRecordingNameText));
    if (day && !is_day_folder_name(*day))
        return std::unexpected(std::string(kInvalidDayText));
    std::string unreadable;
    for (const fs::path& root : roots) {
        auto owned = find_owned_account_dir(root, owner_key);
        if (!owned) {
            // Errors are joined with "；", so two unreadable roots read as "first；second". They are
            // shown only if no other root has the file.
            unreadable += unreadable.empty() ? owned.error() : "；" + owned.error();
            continue;
        }
        // A root that is missing or holds no folder of this account is passed over and not counted
        // as unreadable.
        if (!*owned)
            continue;
        if (auto file = find_recording_in_account_dir(**owned, name, day))
            return LocatedRecording{**owned, std::move(*file)};
    }
    if (unreadable.empty())
        return std::unexpected(std::string(kRecordingGoneEverywhereText));
    return std::unexpected(fmt::format(fmt::runtime(kSomeRootsUnreadableText), kRecordingGoneEverywhereText, unreadable));
}

}  // namespace quorvelle::recording
