#include "shell/autostart.h"

#include <cerrno>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "model/record_identity.h"
#include "store/data_files.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReadFailedText = "读取本机启动设置失败：{}";
constexpr std::string_view kMalformedText = "本机启动设置格式无效：{}";
constexpr std::string_view kInvalidPathText = "本机启动设置路径无效";
constexpr std::string_view kSaveFailedText = "保存本机启动设置失败：{}";

std::error_code last_errno() {
    return {errno, std::system_category()};
}

// Creates (or truncates) the temporary file, writes and flushes it, closes it.
std::error_code fill_temporary(const fs::path& temporary, std::string_view text) {
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, util::kPrivateFileMode);
    if (fd < 0)
        return last_errno();
    std::error_code error = util::write_all(fd, text);
    if (!error && ::fsync(fd) != 0)
        error = last_errno();
    if (::close(fd) != 0 && !error)
        error = last_errno();
    return error;
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path autostart_preference_path(const fs::path& app_data) {
    return app_data / kAutostartPreferenceName;
}

Result<std::optional<bool>> read_startup_preferences(const fs::path& file) {
    auto text = util::read_file_if_present(file);
    if (!text)
        return std::unexpected(fmt::format(fmt::runtime(kReadFailedText), util::io_error_text(text.error())));
    if (!*text)
        return std::nullopt;
    nlohmann::json parsed;
    try {
        parsed = quorvelle::json::parse_text(**text);
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format(fmt::runtime(kMalformedText), json::parser_message(error)));
    }
    if (!parsed.is_boolean())
        return std::unexpected(fmt::format(fmt::runtime(kMalformedText),
                                           fmt::format("expected a boolean, found {}", parsed.type_name())));
    return parsed.get<bool>();
}

Result<> write_autostart_preference(const fs::path& file, bool value) {
    return write_autostart_preference(file, value, PreferenceWriteHooks{});
}

Result<> write_autostart_preference(const fs::path& file, bool value, const PreferenceWriteHooks& hooks) {
    const fs::path folder = file.parent_path();
    if (folder.empty() || !file.has_filename())
        return std::unexpected(std::string(kInvalidPathText));
    std::error_code error;
    util::create_private_directories(folder, error);
    if (error)
        return std::unexpected(util::io_error_text(error));

    const fs::path temporary = folder / fmt::format("autostart-{}.tmp", util::new_hyphenated_uuid());
    auto fail = [&](std::error_code cause) -> Result<> {
        ::unlink(temporary.c_str());
        return std::unexpected(fmt::format(fmt::runtime(kSaveFailedText), util::io_error_text(cause)));
    };
    if (auto cause = fill_temporary(temporary, value ? "true" : "false"))
        return fail(cause);
    if (hooks.before_replace)
        hooks.before_replace(temporary);
    // rename() swaps the name in one step: a reader sees the old choice or the new one, never a part.
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        return fail(last_errno());
    sync_folder(folder);
    return {};
}

AutostartLock& autostart_lock() {
    static AutostartLock lock;
    return lock;
}

std::optional<std::string> renew_autostart_at_start(const fs::path& app_data, bool auto_start_not_false,
                                                    platform::AutostartRegistration& registration,
                                                    AutostartLock& lock) {
    auto guard = lock.acquire();
    if (!guard)
        return guard.error();
    auto preference = read_startup_preferences(autostart_preference_path(app_data));
    if (!preference)
        return preference.error();
    bool wanted = true;
    if (*preference)
        wanted = **preference;
    else if (!auto_start_not_false)
        return std::nullopt;
    if (auto written = registration.write_autostart_registration(wanted); !written)
        return written.error();
    return std::nullopt;
}

Result<> set_autostart_guarded(const fs::path& app_data, bool enabled,
                               platform::AutostartRegistration& registration, AutostartLock& lock) {
    auto guard = lock.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    if (auto written = registration.write_autostart_registration(enabled); !written)
        return written;
    return write_autostart_preference(autostart_preference_path(app_data), enabled);
}

Result<> initialize_autostart(const fs::path& app_data, bool legacy_enabled,
                              platform::AutostartRegistration& registration, AutostartLock& lock) {
    auto guard = lock.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    const auto file = autostart_preference_path(app_data);
    auto preference = read_startup_preferences(file);
    if (!preference)
        return std::unexpected(preference.error());
    if (*preference)
        return {};
    if (auto written = registration.write_autostart_registration(legacy_enabled); !written)
        return written;
    return write_autostart_preference(file, legacy_enabled);
}

}  // namespace quorvelle::shell
