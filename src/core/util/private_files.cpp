/*
 * Writes and copies files that only their owner can read, and narrows the access of existing ones.
 * The atomic writers hand replace_atomically a callback that fills a temporary file; it then
 * flushes, closes and renames that file, in this order, and flushes the folder.
 * copy_file_privately skips the temporary file and writes straight into its target. System
 * failures travel as errno values, so each is read before another call can overwrite it.
 */
#include "util/private_files.h"

#include <cerrno>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/random_ids.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::util {

namespace fs = std::filesystem;

namespace {

std::error_code last_errno() {
    return {errno, std::system_category()};
}

// Copies what is left of `from` to `to`.
std::error_code copy_bytes(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before any byte arrived; the same read is tried again.
            if (errno == EINTR)
                continue;
            return last_errno();
        }
        if (got == 0)
            return {};
        if (auto error = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return error;
    }
}

// Flushes a folder so that a rename inside it survives a power cut.
std::error_code sync_folder(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return last_errno();
    if (::fsync(fd.get()) != 0)
        return last_errno();
    return {};
}

// Opens a new or truncated file that only the owner may read, whatever the umask.
int open_private_file(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    // The umask can narrow the mode given to open(), and a file that already exists keeps its old
    // mode; fchmod sets 0600 in both cases.
    if (fd >= 0 && ::fchmod(fd, kPrivateFileMode) != 0) {
        // close() may overwrite errno, and callers read the reason through last_errno().
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The part shared by the atomic writers: `fill` writes the content into the open temporary file.
Result<> replace_atomically(const fs::path& path, const std::function<std::error_code(int)>& fill,
                            std::string_view temporary_name = {}) {
    // "dir/", "." and ".." name no file to replace; they are refused before any folder is made.
    if (path.empty() || !path.has_filename() || path.filename() == "." || path.filename() == "..")
        return std::unexpected(std::string("数据路径无效"));
    fs::path folder = path.parent_path();
    // A bare "notes.txt" has an empty parent; "." lets the temporary file and the folder flush use
    // the working directory.
    if (folder.empty())
        folder = ".";
    std::error_code error;
    create_private_directories(folder, error);
    if (error)
        return std::unexpected(io_error_text(error));

    const std::string name = path.filename().string();
    const fs::path temporary =
        folder / (temporary_name.empty()
                      ? fmt::format(".tmp-{}-{}", name.empty() ? "data" : name, new_hyphenated_uuid())
                      : std::string(temporary_name));
    // O_EXCL refuses a temporary name already in use. That return comes before `fail` exists, so
    // the other file is not unlinked.
    Descriptor fd(open_private_file(temporary, O_WRONLY | O_EXCL));
    if (!fd.valid())
        return std::unexpected(io_error_text(last_errno()));

    // Takes the cause by value, so the close and unlink here cannot change the error reported.
    // After this close the destructor of `fd` has nothing left to do.
    auto fail = [&](std::error_code cause) -> Result<> {
        fd.close();
        ::unlink(temporary.c_str());
        return std::unexpected(io_error_text(cause));
    };
    if (auto cause = fill(fd.get()))
        return fail(cause);
    // The content must reach the disk before the rename, or a power cut could leave the target's
    // name on an incomplete file.
    if (::fsync(fd.get()) != 0)
        return fail(last_errno());
    // Closing can report a late write error, so it is checked while the old file is still in
    // place.
    if (auto cause = fd.close())
        return fail(cause);
    // rename() replaces the target in one step: the old file stays whole until the new one takes its name.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(last_errno());
    // The new content is in place; a folder that cannot be flushed does not undo that.
    (void)sync_folder(folder);
    return {};
}

}  // namespace

void create_private_directories(const fs::path& path, std::error_code& error) {
    error.clear();
    if (path.empty() || fs::is_directory(path, error))
        return;
    const fs::path parent = path.parent_path();
    // The parent of "/" is "/" itself; the comparison ends the recursion there.
    if (!parent.empty() && parent != path) {
        create_private_directories(parent, error);
        if (error)
            return;
    }
    create_private_directory(path, error);
    // A folder made meanwhile by someone else, or a path ending in a separator, is fine as it is.
    if (error == std::errc::file_exists) {
        // For "a/b/" the parent "a/b" is made first, so the mkdir of "a/b/" reports that it
        // exists. A file of that name stays an error.
        std::error_code ignored;
        if (fs::is_directory(path, ignored))
            error.clear();
        else
            error = std::make_error_code(std::errc::not_a_directory);
    }
}

void create_private_directory(const fs::path& path, std::error_code& error) {
    error.clear();
    // mkdir is subject to the umask, so chmod sets the exact mode. When mkdir fails, chmod is not
    // run and an existing folder keeps its mode.
    if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 || ::chmod(path.c_str(), kPrivateFolderMode) != 0)
        error = last_errno();
}

void restrict_entry_to_owner(const fs::path& path) {
    // lstat looks at the link itself; chmod would follow it and change the file it points to.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return;
    // Keeps just the owner's bits: 0644 becomes 0600 and 0755 becomes 0700. An entry without group
    // or other bits is left alone.
    if ((status.st_mode & 077) != 0)
        (void)::chmod(path.c_str(), status.st_mode & 0700);
}

void restrict_to_owner(const fs::path& root) {
    restrict_entry_to_owner(root);
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder is not walked into.
    const fs::file_status status = fs::symlink_status(root, error);
    if (error || !fs::is_directory(status))
        return;
    for (fs::directory_iterator entries(root, error), end; !error && entries != end; entries.increment(error))
        restrict_to_owner(entries->path());
}

Result<> write_text_atomically(const fs::path& path, std::string_view text) {
    return replace_atomically(path, [&](int fd) { return write_all(fd, text); });
}

Result<> write_text_atomically(const fs::path& path, std::string_view text, std::string_view temporary_name) {
    return replace_atomically(path, [&](int fd) { return write_all(fd, text); }, temporary_name);
}

Result<> copy_file_atomically(const fs::path& from, const fs::path& to) {
    // Opened first, so a missing source fails before a folder or temporary file is made at the
    // target.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return std::unexpected(io_error_text(last_errno()));
    return replace_atomically(to, [&](int fd) { return copy_bytes(in.get(), fd); });
}

// A failure midway leaves `to` truncated or partly written, unlike copy_file_atomically.
std::error_code copy_file_privately(const fs::path& from, const fs::path& to) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return last_errno();
    Descriptor out(open_private_file(to, O_WRONLY | O_TRUNC));
    if (!out.valid())
        return last_errno();
    if (auto error = copy_bytes(in.get(), out.get()))
        return error;
    if (::fsync(out.get()) != 0)
        return last_errno();
    // Returns the result of closing, as an error in writing may show only here.
    return out.close();
}

}  // namespace quorvelle::util
