/*
 * Deletes the program's own entries from a data home and from account profile folders, and only
 * after the folder has been recognised as its own. clean_data_folder is the widest entry point: in
 * full mode it first follows the profile pointers through clear_closed_profile, then walks the
 * root's entries and the owned profiles. Entries chosen by name go through remove_inside_root,
 * which checks that the resolved path lies under the root and hands over to the descriptor-based
 * walk in remove_at. Failed checks mostly end the work at once, whereas failed removals in a name
 * loop are usually remembered so that the other entries are still tried; the last one remembered
 * is returned.
 */
#include "store/data_folder_cleanup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/data_files.h"
#include "store/data_home_layout.h"
#include "store/data_home_paths.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupExtension = ".qvlbackup";

// Must run directly after the failing call, since any later system call may overwrite errno.
std::error_code last_errno() {
    return {errno, std::system_category()};
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Compares the extension without regard to case, so "a.QVLBACKUP" is kept. remove_at asks this
// about the children of a folder, files and folders alike, but not about the entry it was called
// for.
bool is_kept_backup(std::string_view name) {
    return ascii_lower(fs::path(std::string(name)).extension().string()) == kBackupExtension;
}

bool is_known_profile_entry(std::string_view name) {
    return contains(kProfileCleanupNames, name) || name.starts_with(kDatabaseSidePrefix);
}

// The name is lower-cased before the lookup, so the list can only match through lower-case
// entries.
bool removed_in_every_mode(std::string_view name) {
    return contains(kEveryCleanupNames, ascii_lower(name));
}

// Web-view cache names match in any case; the other names and the database prefix must match
// exactly.
bool removed_in_full_mode(std::string_view name) {
    return contains(kWebViewCacheNames, ascii_lower(name)) || contains(kFullCleanupNames, name) ||
           name.starts_with(kDatabaseSidePrefix);
}

// Eleven digits, the first 1 and the second 3 to 9: a name starting with 13 can pass, one starting
// with 12 cannot. The length test comes first so that the two index reads stay in range.
bool is_mobile_number(std::string_view name) {
    if (name.size() != 11 || name[0] != '1' || name[1] < '3' || name[1] > '9')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sole owner of a descriptor, closed on every return path. Copying is deleted because two owners
// would close the same number twice. A failed open may be passed in as -1; callers ask valid()
// before using it.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// An error that already names a path passes through, so a failure deep in a tree keeps the entry
// where it happened rather than the top folder.
CleanupError at_path(const fs::path& path, CleanupError error) {
    if (error.path_error())
        return error;
    return CleanupPathError{path, IoError{error.code(), error.text()}};
}

CleanupError path_error(const fs::path& path, std::error_code code) {
    return CleanupPathError{path, IoError::system(code)};
}

CleanupError unconfirmed(const fs::path& path) {
    return CleanupPathError{path, IoError::invalid_input(kUnconfirmedPathText)};
}

// The names in an open folder, read before anything in it changes.
std::expected<std::vector<std::string>, std::error_code> list_names_at(int folder_fd) {
    // closedir also closes the descriptor it was given, so the listing gets a duplicate and the
    // caller's descriptor stays usable for the removals that follow. The duplicate shares the read
    // position, hence the rewind below.
    const int listing_fd = ::dup(folder_fd);
    if (listing_fd < 0)
        return std::unexpected(last_errno());
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        const std::error_code cause = last_errno();
        ::close(listing_fd);
        return std::unexpected(cause);
    }
    ::rewinddir(listing);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            // Saved before closedir, which may change errno.
            const int cause = errno;
            ::closedir(listing);
            if (cause != 0)
                return std::unexpected(std::error_code(cause, std::system_category()));
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

std::expected<std::vector<std::string>, CleanupError> list_names(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(IoError::system(last_errno()));
    auto names = list_names_at(fd.get());
    if (!names)
        return std::unexpected(IoError::system(names.error()));
    return *names;
}

// A small marker file, read without following a link.
std::expected<std::string, std::error_code> read_marker(const fs::path& path) {
    return util::read_whole_file(path, util::FinalLink::refuse);
}

// A marker that is missing or cannot be read counts as not owned. White space around the stored id
// is ignored, but letter case is not.
bool owner_is(const fs::path& folder, std::string_view id) {
    auto owner = read_marker(folder / kOwnerMarkerName);
    return owner && util::trim_white_space(*owner) == id;
}

// Removes `name` inside the open folder `parent_fd`. Every step works relative to descriptors of
// folders already checked and opens nothing through a link, so the walk cannot leave the root even
// when an entry is swapped for a link meanwhile.
CleanupResult remove_at(int parent_fd, const std::string& name, const fs::path& shown) {
    struct stat before {};
    if (::fstatat(parent_fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(path_error(shown, last_errno()));
    // A link is neither followed nor deleted; it ends the walk with the unconfirmed-path error.
    if (S_ISLNK(before.st_mode))
        return std::unexpected(unconfirmed(shown));
    if (!S_ISDIR(before.st_mode)) {
        if (::unlinkat(parent_fd, name.c_str(), 0) != 0)
            return std::unexpected(path_error(shown, last_errno()));
        return {};
    }
    Descriptor folder(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        // The entry was a folder a moment ago, so these codes mean that a link or another kind of
        // file has taken its place.
        if (errno == ELOOP || errno == ENOTDIR)
            return std::unexpected(unconfirmed(shown));
        return std::unexpected(path_error(shown, last_errno()));
    }
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0)
        return std::unexpected(path_error(shown, last_errno()));
    // Device and inode must match the earlier look, otherwise a different folder now stands under
    // the same name and its contents must not be touched.
    if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino)
        return std::unexpected(unconfirmed(shown));
    auto names = list_names_at(folder.get());
    if (!names)
        return std::unexpected(path_error(shown, names.error()));
    bool kept = false;
    for (const std::string& child : *names) {
        if (is_kept_backup(child)) {
            kept = true;
            continue;
        }
        if (auto removed = remove_at(folder.get(), child, shown / child); !removed)
            return removed;
        // Success of the inner call does not mean the child is gone, because it stays when it
        // holds a backup. With a/b/x.qvlbackup, b remains, is found here, and so a remains as
        // well.
        struct stat after {};
        if (::fstatat(folder.get(), child.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0)
            kept = true;
    }
    // A folder that still holds something is left in place and the result is success; removing it
    // would fail because it is not empty.
    if (!kept && ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0)
        return std::unexpected(path_error(shown, last_errno()));
    return {};
}

// The closed-account clean-up of the data home's "profile-locations" pointers.
CleanupResult clean_profile_locations(const fs::path& root) {
    const fs::path locations = root / kProfileLocationsFolderName;
    auto checked = check_data_dir_is_folder(locations);
    if (!checked)
        return std::unexpected(checked.error());
    if (!*checked)
        return {};
    auto names = list_names(locations);
    if (!names)
        return std::unexpected(names.error());
    for (const std::string& name : *names) {
        if (!name.ends_with(".txt") ||
            !is_profile_space_id(std::string_view(name).substr(0, name.size() - 4)))
            continue;
        const std::string id = name.substr(0, name.size() - 4);
        const fs::path pointer = locations / name;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(pointer, error);
        if (error)
            return std::unexpected(IoError::system(error));
        if (fs::is_directory(status) || fs::is_symlink(status))
            return std::unexpected(IoError::invalid_input(kNotARealFolderText));
        auto text = read_marker(pointer);
        if (!text)
            return std::unexpected(IoError::system(text.error()));
        const fs::path profile(std::string(util::trim_white_space(*text)));
        if (!profile.is_absolute())
            return std::unexpected(IoError::invalid_input("账号数据位置不是绝对路径"));
        if (auto cleared = clear_closed_profile(root, profile, id); !cleared)
            return cleared;
        // The pointer goes last. If clearing the profile fails, the pointer survives and a later
        // run can find the profile again; if the profile folder is already missing, clearing
        // succeeds and the pointer is still removed.
        if (::unlink(pointer.c_str()) != 0)
            return std::unexpected(path_error(pointer, last_errno()));
    }
    return {};
}

// The profile folders of "profiles" whose ".owner" names the folder itself.
CleanupResult clean_owned_profiles(const fs::path& profiles, std::optional<CleanupError>& remembered) {
    auto checked = check_data_dir_is_folder(profiles);
    if (!checked)
        return std::unexpected(checked.error());
    if (!*checked)
        return {};
    auto names = list_names(profiles);
    if (!names)
        return std::unexpected(names.error());
    for (const std::string& name : *names) {
        if (!is_profile_space_id(name))
            continue;
        auto profile = check_data_dir_is_folder(profiles / name);
        if (!profile)
            return std::unexpected(profile.error());
        if (!*profile)
            continue;
        // A profile with another owner or no readable marker is passed over silently, unlike in
        // clear_closed_profile, where it is an error.
        if (!owner_is(profiles / name, name))
            continue;
        if (auto cleaned = clean_profile_folder(profiles / name); !cleaned)
            remembered = cleaned.error();
    }
    return {};
}

}  // namespace

// A message, when set, takes precedence over the text derived from the code.
std::string IoError::text() const {
    return message.empty() ? util::io_error_text(code) : message;
}

std::string CleanupPathError::text() const {
    return fmt::format("{}：{}", util::display_path(path), source.text());
}

std::error_code CleanupError::code() const {
    if (const auto* path = std::get_if<CleanupPathError>(&error_))
        return path->source.code;
    return std::get<IoError>(error_).code;
}

std::string CleanupError::text() const {
    if (const auto* path = std::get_if<CleanupPathError>(&error_))
        return path->text();
    return std::get<IoError>(error_).text();
}

bool is_profile_space_id(std::string_view name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Gives three outcomes: the resolved path, an empty optional when nothing is there, or an error.
// Callers therefore test the result twice, first for failure and then for absence. lstat looks at
// the last component itself, so a link to a folder is refused, while links higher up in the path
// are resolved.
std::expected<std::optional<fs::path>, CleanupError> check_data_dir_is_folder(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return std::unexpected(IoError::system(last_errno()));
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return std::unexpected(IoError::invalid_input(kNotARealFolderText));
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error)
        return std::unexpected(IoError::system(error));
    return resolved;
}

// `root` must already be canonical, because the resolved path is compared with it; the callers
// pass a resolved folder. A missing path is an error here, not a success. `path` is kept as given
// for the error texts.
CleanupResult remove_inside_root(const fs::path& root, const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(path_error(path, last_errno()));
    if (S_ISLNK(info.st_mode))
        return std::unexpected(unconfirmed(path));
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error)
        return std::unexpected(path_error(path, error));
    if (!path_starts_with(resolved, root))
        return std::unexpected(unconfirmed(path));
    // The walk starts from the resolved parent, so the entry can be addressed by its bare name
    // relative to an open descriptor.
    const fs::path parent = resolved.has_parent_path() ? resolved.parent_path() : fs::path("/");
    Descriptor parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid())
        return std::unexpected(path_error(path, last_errno()));
    auto removed = remove_at(parent_fd.get(), resolved.filename().string(), path);
    if (!removed)
        return std::unexpected(at_path(path, removed.error()));
    return {};
}

CleanupResult clean_profile_folder(const fs::path& profile) {
    auto names = list_names(profile);
    if (!names)
        return std::unexpected(names.error());
    std::error_code error;
    const fs::path root = fs::canonical(profile, error);
    if (error)
        return std::unexpected(IoError::system(error));
    std::optional<CleanupError> remembered;
    for (const std::string& name : *names) {
        if (!is_known_profile_entry(name))
            continue;
        // A failure does not stop the loop. If two entries fail, the second error replaces the
        // first.
        if (auto removed = remove_inside_root(root, profile / name); !removed)
            remembered = removed.error();
    }
    if (remembered)
        return std::unexpected(*remembered);
    return {};
}

CleanupResult clean_data_folder(const fs::path& root, const fs::path& app_data, CleanupMode mode) {
    auto checked = check_data_dir_is_folder(root);
    if (!checked)
        return std::unexpected(checked.error());
    if (!*checked)
        return {};
    const fs::path resolved = **checked;

    std::error_code error;
    const fs::path app_data_resolved = fs::weakly_canonical(app_data, error);
    // Three proofs of ownership are accepted: the root is the application data folder as given, it
    // equals that folder once resolved, or it has the default home name and holds the marker text.
    // Failing to resolve `app_data` only rules out the second.
    bool owned = resolved == app_data || (!error && resolved == app_data_resolved);
    if (!owned && resolved.filename() == kDefaultDataHomeName) {
        auto marker = read_marker(resolved / kHomeMarkerName);
        // Compared without trimming, so even an extra line break in the marker makes it fail.
        owned = marker && *marker == kHomeMarkerText;
    }
    if (!owned)
        return std::unexpected(IoError::invalid_input(kUnconfirmedOwnerText));

    const bool full = mode == CleanupMode::Full;
    if (full) {
        // Runs before the loop below removes anything, and a failure here returns before that loop
        // starts.
        if (auto cleaned = clean_profile_locations(resolved); !cleaned)
            return cleaned;
    }
    auto names = list_names(resolved);
    if (!names)
        return std::unexpected(names.error());
    std::optional<CleanupError> remembered;
    for (const std::string& name : *names) {
        // Handled ahead of the name lists, so the profiles folder is never removed whole; in the
        // other mode it is left alone.
        if (name == kProfilesFolderName) {
            if (!full)
                continue;
            if (auto cleaned = clean_owned_profiles(resolved / name, remembered); !cleaned)
                return cleaned;
            continue;
        }
        if (removed_in_every_mode(name) || (full && removed_in_full_mode(name))) {
            if (auto removed = remove_inside_root(resolved, resolved / name); !removed)
                remembered = removed.error();
        }
    }
    if (remembered)
        return std::unexpected(*remembered);
    return {};
}

// A profile folder that is already gone counts as cleared, even before the id is looked at.
// Otherwise the id must be well formed and equal the owner marker before anything is deleted. The
// recordings live in the data home rather than in the profile, so they are searched separately
// afterwards.
CleanupResult clear_closed_profile(const fs::path& data_home, const fs::path& profile, std::string_view id) {
    auto checked = check_data_dir_is_folder(profile);
    if (!checked)
        return std::unexpected(checked.error());
    if (!*checked)
        return {};
    if (!is_profile_space_id(id))
        return std::unexpected(IoError::invalid_input(kClosedProfileOwnerText));
    auto owner = read_marker(profile / kOwnerMarkerName);
    if (!owner)
        return std::unexpected(IoError::system(owner.error()));
    if (util::trim_white_space(*owner) != id)
        return std::unexpected(IoError::invalid_input(kClosedProfileOwnerText));
    if (auto cleaned = clean_profile_folder(profile); !cleaned)
        return cleaned;

    const fs::path recordings = data_home / kRecordingsFolderName;
    auto recordings_checked = check_data_dir_is_folder(recordings);
    if (!recordings_checked)
        return std::unexpected(recordings_checked.error());
    if (!*recordings_checked)
        return {};
    auto names = list_names(recordings);
    if (!names)
        return std::unexpected(names.error());
    for (const std::string& name : *names) {
        if (!is_mobile_number(name))
            continue;
        struct stat info {};
        const fs::path folder = recordings / name;
        // Tested from left to right: a link or a plain file is skipped before its owner marker is
        // read, and folders of other accounts stay.
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !owner_is(folder, id))
            continue;
        if (auto removed = remove_inside_root(**recordings_checked, folder); !removed)
            return removed;
    }
    return {};
}

}  // namespace quorvelle::store
