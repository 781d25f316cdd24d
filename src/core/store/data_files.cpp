#include "store/data_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/record_identity.h"
#include "store/data_home_layout.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

std::error_code last_errno() {
    return {errno, std::system_category()};
}

// Closes the descriptor on every path out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    std::error_code close() {
        if (fd_ < 0)
            return {};
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? std::error_code() : last_errno();
    }

  private:
    int fd_;
};

// Copies what is left of `from` to `to`.
std::error_code copy_bytes(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return last_errno();
        }
        if (got == 0)
            return {};
        if (auto error = util::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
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
    if (fd >= 0 && ::fchmod(fd, kPrivateFileMode) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The part shared by the atomic writers: `fill` writes the content into the open temporary file.
std::expected<void, std::string> replace_atomically(const fs::path& path,
                                                    const std::function<std::error_code(int)>& fill) {
    if (path.empty() || !path.has_filename() || path.filename() == "." || path.filename() == "..")
        return std::unexpected(std::string("数据路径无效"));
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    create_private_directories(folder, error);
    if (error)
        return std::unexpected(io_error_text(error));

    const std::string name = path.filename().string();
    const fs::path temporary =
        folder / fmt::format(".tmp-{}-{}", name.empty() ? "data" : name, model::new_hyphenated_uuid());
    Descriptor fd(open_private_file(temporary, O_WRONLY | O_EXCL));
    if (!fd.valid())
        return std::unexpected(io_error_text(last_errno()));

    auto fail = [&](std::error_code cause) -> std::expected<void, std::string> {
        fd.close();
        ::unlink(temporary.c_str());
        return std::unexpected(io_error_text(cause));
    };
    if (auto cause = fill(fd.get()))
        return fail(cause);
    if (::fsync(fd.get()) != 0)
        return fail(last_errno());
    if (auto cause = fd.close())
        return fail(cause);
    // rename() replaces the target in one step: the old file stays whole until the new one takes its name.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(last_errno());
    // The new content is in place; a folder that cannot be flushed does not undo that.
    (void)sync_folder(folder);
    return {};
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Files whose loss would leave the copied data folder incomplete: a failure to copy them stops the copy.
bool is_essential_file(std::string_view name) {
    if (std::find(kCopyStoppingNames.begin(), kCopyStoppingNames.end(), name) != kCopyStoppingNames.end())
        return true;
    return std::any_of(kMarkerPrefixes.begin(), kMarkerPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::error_code copy_file_contents(const fs::path& from, const fs::path& to) {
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
    return out.close();
}

std::expected<void, std::string> copy_tree(const fs::path& from, const fs::path& to, bool strict,
                                           const RetryHooks& hooks) {
    std::error_code error;
    create_private_directories(to, error);
    if (error)
        return std::unexpected(io_error_text(error));
    fs::directory_iterator entries(from, error);
    if (error)
        return std::unexpected(io_error_text(error));
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return std::unexpected(io_error_text(error));
        const fs::path source = entries->path();
        const std::string name = source.filename().string();
        if (is_skipped_data_entry(name))
            continue;
        const fs::file_status status = entries->symlink_status(error);
        if (error)
            return std::unexpected(io_error_text(error));
        if (fs::is_directory(status)) {
            if (auto copied = copy_tree(source, to / name, strict || name == kRecordingsFolderName, hooks); !copied)
                return copied;
            continue;
        }
        if (!fs::is_regular_file(status))
            return std::unexpected(std::string("数据目录包含不支持的链接或特殊文件，已停止更改位置"));

        std::error_code failure;
        for (int attempt = 1; attempt <= kInUseAttempts; ++attempt) {
            failure = copy_file_contents(source, to / name);
            if (!failure || !is_file_in_use_error(failure))
                break;
            hooks.pause(in_use_retry_pause(attempt));
        }
        if (failure && (strict || is_essential_file(name)))
            return std::unexpected(
                fmt::format("无法复制 {}：{}", display_path(source), io_error_text(failure)));
    }
    return {};
}

}  // namespace

void create_private_directories(const fs::path& path, std::error_code& error) {
    error.clear();
    if (path.empty() || fs::is_directory(path, error))
        return;
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        create_private_directories(parent, error);
        if (error)
            return;
    }
    create_private_directory(path, error);
    // A folder made meanwhile by someone else, or a path ending in a separator, is fine as it is.
    if (error == std::errc::file_exists) {
        std::error_code ignored;
        if (fs::is_directory(path, ignored))
            error.clear();
        else
            error = std::make_error_code(std::errc::not_a_directory);
    }
}

void create_private_directory(const fs::path& path, std::error_code& error) {
    error.clear();
    if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 || ::chmod(path.c_str(), kPrivateFolderMode) != 0)
        error = last_errno();
}

void restrict_entry_to_owner(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return;
    if ((status.st_mode & 077) != 0)
        (void)::chmod(path.c_str(), status.st_mode & 0700);
}

void restrict_to_owner(const fs::path& root) {
    restrict_entry_to_owner(root);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(root, error);
    if (error || !fs::is_directory(status))
        return;
    for (fs::directory_iterator entries(root, error), end; !error && entries != end; entries.increment(error))
        restrict_to_owner(entries->path());
}

std::string io_error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string display_path(const fs::path& path) {
    std::string text = path.string();
    if (text.starts_with(R"(\\?\UNC\)"))
        return R"(\\)" + text.substr(8);
    if (text.starts_with(R"(\\?\)"))
        return text.substr(4);
    return text;
}

std::expected<void, std::string> write_text_atomically(const fs::path& path, std::string_view text) {
    return replace_atomically(path, [&](int fd) { return util::write_all(fd, text); });
}

std::expected<void, std::string> copy_file_atomically(const fs::path& from, const fs::path& to) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return std::unexpected(io_error_text(last_errno()));
    return replace_atomically(to, [&](int fd) { return copy_bytes(in.get(), fd); });
}

bool is_file_in_use_error(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy ||
           error == std::errc::timed_out;
}

std::chrono::milliseconds in_use_retry_pause(int failed_attempt) {
    return std::chrono::milliseconds(40 * std::clamp(failed_attempt, 1, kInUseAttempts));
}

RetryHooks system_retry_hooks() {
    RetryHooks hooks;
    hooks.remove = [](const fs::path& path) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error)
            return error;
        if (fs::is_directory(status))
            fs::remove_all(path, error);
        else
            fs::remove(path, error);
        return error;
    };
    hooks.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    return hooks;
}

std::expected<void, std::string> remove_path_with_retry(const fs::path& path) {
    return remove_path_with_retry(path, system_retry_hooks());
}

std::expected<void, std::string> remove_path_with_retry(const fs::path& path, const RetryHooks& hooks) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status) && (!error || error == std::errc::no_such_file_or_directory))
        return {};
    std::error_code last;
    for (int attempt = 1; attempt <= kInUseAttempts; ++attempt) {
        last = hooks.remove(path);
        if (!last || last == std::errc::no_such_file_or_directory)
            return {};
        if (!is_file_in_use_error(last))
            return std::unexpected(io_error_text(last));
        hooks.pause(in_use_retry_pause(attempt));
    }
    return std::unexpected(last ? io_error_text(last) : std::string("文件仍被占用"));
}

bool is_skipped_data_entry(std::string_view name) {
    if (std::find(kCopySkippedNames.begin(), kCopySkippedNames.end(), name) != kCopySkippedNames.end())
        return true;
    const std::string lower = ascii_lower(name);
    if (std::find(kCopySkippedNamesIgnoringCase.begin(), kCopySkippedNamesIgnoringCase.end(), lower) !=
        kCopySkippedNamesIgnoringCase.end())
        return true;
    return std::any_of(kDatabaseSideSuffixes.begin(), kDatabaseSideSuffixes.end(),
                       [&](std::string_view suffix) { return name.ends_with(suffix); });
}

std::expected<void, std::string> copy_data_dir_tree(const fs::path& from, const fs::path& to, bool strict) {
    return copy_tree(from, to, strict, system_retry_hooks());
}

}  // namespace quorvelle::store
