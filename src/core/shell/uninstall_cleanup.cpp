#include "shell/uninstall_cleanup.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include "store/data_files.h"
#include "store/data_folder_cleanup.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeleteData = "--delete-data";
constexpr std::string_view kCleanupReport = "--cleanup-report";
constexpr std::string_view kAutostartSwitch = " --tivelark-autostart";
constexpr std::string_view kDataHeading = "本机数据清理未完成";
constexpr std::string_view kCacheHeading = "部分运行缓存已保留；未删除待办数据";

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

struct Options {
    bool delete_data = false;
    std::optional<std::string> report_path;
};

Options read_options(std::span<const std::string> options) {
    Options read;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == kDeleteData) {
            read.delete_data = true;
        } else if (options[i] == kCleanupReport) {
            if (i + 1 < options.size())
                read.report_path = options[++i];
            else
                read.report_path.reset();
        }
    }
    return read;
}

// Removes this installation's start entries; false when one could not be read or removed. An entry
// that starts another copy of the program elsewhere is left alone.
bool remove_start_entries(UninstallServices& services, const fs::path& program_folder) {
    bool ok = true;
    for (std::string_view name : kStartEntryNames) {
        auto command = services.startup_entries.read_command(name);
        if (!command) {
            ok = false;
            continue;
        }
        if (*command) {
            const std::string registered = normalize_start_command(**command);
            const bool ours =
                std::any_of(services.program_file_names.begin(), services.program_file_names.end(),
                            [&](const std::string& file) {
                                return ascii_iequals(
                                    registered, normalize_start_command((program_folder / file).string()));
                            });
            if (!ours)
                continue;
            if (!services.startup_entries.remove_command(name))
                ok = false;
        }
        if (!services.startup_entries.remove_approval(name))
            ok = false;
    }
    return ok;
}

bool remove_toast_identity(UninstallServices& services) {
    bool ok = true;
    for (auto entry :
         {platform::ToastIdentityEntry::Identity, platform::ToastIdentityEntry::NotificationSettings}) {
        if (!services.toast_identity.remove(entry))
            ok = false;
    }
    return ok;
}

// The last failure of listing or deleting this program's secrets.
std::optional<std::string> remove_credentials(platform::CredentialStore& credentials) {
    auto targets = credentials.list_targets();
    if (!targets)
        return targets.error();
    std::optional<std::string> last;
    for (const std::string& target : *targets) {
        if (!is_cleanup_credential_target(target))
            continue;
        if (auto removed = credentials.remove(target); !removed)
            last = removed.error();
    }
    return last;
}

// The data step; gives the error that failed it.
std::optional<store::CleanupError> clean_data(UninstallServices& services, bool delete_data) {
    using store::CleanupError;
    using store::CleanupMode;
    using store::IoError;
    const auto data_home = store::xdg_data_home(services.environment);
    if (!data_home)
        return CleanupError(IoError::not_found());
    const fs::path app_data = *data_home / store::kAppDataFolderName;
    const auto roaming = store::roaming_app_data_folder(services.environment);

    auto local = store::check_data_dir_is_folder(app_data);
    if (!local)
        return local.error();
    if (!*local)
        return std::nullopt;

    std::optional<CleanupError> home_error;
    if (delete_data) {
        std::optional<fs::path> home;
        auto pointer = util::read_whole_file(app_data / store::kHomePointerName);
        if (!pointer && pointer.error() != std::errc::no_such_file_or_directory)
            return CleanupError(IoError::system(pointer.error()));
        const std::string_view named = pointer ? util::trim_white_space(*pointer) : std::string_view();
        if (!named.empty()) {
            home = fs::path(std::string(named));
        } else {
            const fs::path older = *data_home / store::kDefaultDataHomeName;
            std::error_code error;
            if (fs::is_regular_file(older / store::kHomeMarkerName, error))
                home = older;
        }
        if (home) {
            if (!home->is_absolute())
                return CleanupError(IoError::invalid_input("自定义保存位置不是绝对路径"));
            if (auto cleaned = store::clean_data_folder(*home, app_data, CleanupMode::Full); !cleaned)
                home_error = cleaned.error();
        }
    }

    const CleanupMode mode = delete_data && !home_error ? CleanupMode::Full : CleanupMode::KeepData;
    auto cleaned = store::clean_data_folder(app_data, app_data, mode);
    if (home_error)
        return home_error;
    if (!cleaned)
        return cleaned.error();
    if (!delete_data)
        return std::nullopt;

    if (roaming) {
        auto twin = store::check_data_dir_is_folder(*roaming);
        if (!twin)
            return twin.error();
        if (*twin && !store::same_path(**twin, app_data)) {
            if (auto removed = store::clean_data_folder(**twin, **twin, CleanupMode::Full); !removed)
                return removed.error();
        }
    }
    if (::unlink((app_data / store::kHomePointerName).c_str()) != 0 && errno != ENOENT)
        return CleanupError(IoError::system(std::error_code(errno, std::system_category())));
    return std::nullopt;
}

void append_utf16le(std::string& out, char32_t cp) {
    auto unit = [&out](char16_t value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    };
    if (cp >= 0x10000) {
        cp -= 0x10000;
        unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
        unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        unit(static_cast<char16_t>(cp));
    }
}

// UTF-8 to UTF-16LE; a byte that starts no valid sequence (a path need not be UTF-8) becomes U+FFFD.
void append_utf8_as_utf16le(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            append_utf16le(out, lead);
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        }
        bool valid = extra > 0;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (valid && (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (!valid) {
            append_utf16le(out, 0xFFFD);
            ++i;
            continue;
        }
        append_utf16le(out, cp);
        i += extra + 1;
    }
}

// Creates the report file; an existing file is left as it is and counts as a failure.
std::optional<std::error_code> write_report(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::error_code(errno, std::system_category());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const std::error_code cause(errno, std::system_category());
            ::close(fd);
            return cause;
        }
        written += static_cast<std::size_t>(got);
    }
    if (::close(fd) != 0)
        return std::error_code(errno, std::system_category());
    return std::nullopt;
}

}  // namespace

std::string normalize_start_command(std::string_view command) {
    if (auto nul = command.find('\0'); nul != std::string_view::npos)
        command = command.substr(0, nul);
    command = util::trim_white_space(command);
    if (command.ends_with(kAutostartSwitch))
        command.remove_suffix(kAutostartSwitch.size());
    while (!command.empty() && command.front() == '"')
        command.remove_prefix(1);
    while (!command.empty() && command.back() == '"')
        command.remove_suffix(1);
    command = util::trim_white_space(command);
    if (command.starts_with(R"(\\?\UNC\)"))
        return R"(\\)" + std::string(command.substr(8));
    if (command.starts_with(R"(\\?\)"))
        command.remove_prefix(4);
    return std::string(command);
}

bool is_cleanup_credential_target(std::string_view target) {
    if (target == "refresh-token.com.quorvelle.desktop" || target == "account-session.com.quorvelle.desktop")
        return true;
    constexpr std::string_view kPrefix = "phone-";
    constexpr std::string_view kSuffix = ".com.quorvelle.desktop.login-password";
    if (target.size() != kPrefix.size() + 11 + kSuffix.size() || !target.starts_with(kPrefix) ||
        !target.ends_with(kSuffix))
        return false;
    const std::string_view digits = target.substr(kPrefix.size(), 11);
    return digits.front() == '1' &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string encode_cleanup_report(std::span<const std::string> lines) {
    std::string bytes = "\xFF\xFE";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            bytes.append("\r\0\n\0", 4);
        append_utf8_as_utf16le(bytes, lines[i]);
    }
    return bytes;
}

int run_uninstall_cleanup(std::span<const std::string> options, UninstallServices& services) {
    const Options read = read_options(options);
    auto executable = services.processes.current_executable();
    if (!executable || !executable->has_parent_path() || executable->parent_path().empty())
        return kCleanupNoProgramPath;
    const fs::path program_folder = executable->parent_path();

    int code = 0;
    std::vector<std::string> lines;
    const bool start_entries_ok = remove_start_entries(services, program_folder);
    const bool identity_ok = remove_toast_identity(services);
    if (!start_entries_ok || !identity_ok)
        code |= kCleanupRegistryFailed;

    if (read.delete_data) {
        if (auto failure = remove_credentials(services.credentials)) {
            lines.push_back(fmt::format("Windows 登录凭据：{}", *failure));
            code |= kCleanupCredentialsFailed;
        }
    }

    if (auto failure = clean_data(services, read.delete_data)) {
        lines.push_back(
            fmt::format("{}：{}", read.delete_data ? kDataHeading : kCacheHeading, failure->text()));
        code |= read.delete_data ? kCleanupDataFailed : kCleanupCachesFailed;
    }

    for (const std::string& line : lines)
        services.console.err(line + "\n");
    if (read.report_path) {
        if (auto failure = write_report(*read.report_path, encode_cleanup_report(lines)))
            services.console.err(fmt::format("无法写入卸载结果：{}\n", util::io_error_text(*failure)));
    }
    return code;
}

}  // namespace quorvelle::shell
