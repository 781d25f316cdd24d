#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/autostart_registration.h"
#include "util/poisoning_lock.h"
#include "util/result.h"

namespace quorvelle::shell {

inline constexpr std::string_view kAutostartPreferenceName = "autostart-preference.json";
inline constexpr std::string_view kAutostartBusyText = "本机启动设置正忙";

// "{app_data}/autostart-preference.json".
[[nodiscard]] std::filesystem::path autostart_preference_path(const std::filesystem::path& app_data);

// The stored choice; none when the file does not exist. "读取本机启动设置失败：{}" when it cannot be
// read, "本机启动设置格式无效：{}" when its text is not a JSON boolean.
[[nodiscard]] Result<std::optional<bool>> read_startup_preferences(const std::filesystem::path& file);

// What the preference write does between its steps, replaceable so that tests can watch the temporary
// file and make the replace fail.
struct PreferenceWriteHooks {
    // Called with the temporary file once it holds the new text, before it replaces the target.
    std::function<void(const std::filesystem::path& temporary)> before_replace;
};

// Writes "true" or "false" through "autostart-{uuid}.tmp" in the file's folder (flushed, then renamed
// over the file, the folder flushed). "本机启动设置路径无效" for a path without a folder; a folder that
// cannot be created gives its I/O error text; a failed write or replace removes the temporary file and
// gives "保存本机启动设置失败：{}". The old file stays whole on every failure.
[[nodiscard]] Result<> write_autostart_preference(const std::filesystem::path& file, bool value);
[[nodiscard]] Result<> write_autostart_preference(const std::filesystem::path& file, bool value,
                                                  const PreferenceWriteHooks& hooks);

// Serialises every change of the registration and the preference; poisoned by a holder that leaves by
// an exception ("本机启动设置正忙").
class AutostartLock : public util::PoisoningLock {
  public:
    AutostartLock() : PoisoningLock(kAutostartBusyText) {}
};

// The one lock of the process, shared by the commands, the renewal at start and the settings restore.
[[nodiscard]] AutostartLock& autostart_lock();

// The renewal at start: under the lock, a stored preference is applied; without one, start with the
// desktop is registered unless `auto_start_not_false` is false (then nothing is changed). Gives the
// step's error text (the caller logs "startup.registration_failed"), none on success.
[[nodiscard]] std::optional<std::string> renew_autostart_at_start(
    const std::filesystem::path& app_data, bool auto_start_not_false,
    platform::AutostartRegistration& registration, AutostartLock& lock = autostart_lock());

// Under the lock, the registration for `enabled` and then the preference with the same value: the
// preference is written only once the registration succeeded. The first error text is the reply.
[[nodiscard]] Result<> set_autostart_guarded(const std::filesystem::path& app_data, bool enabled,
                                             platform::AutostartRegistration& registration,
                                             AutostartLock& lock = autostart_lock());

// The one-time carry-over of the older stored choice: under the lock, when no preference is stored,
// the registration for `legacy_enabled` and then the preference; a stored preference wins.
[[nodiscard]] Result<> initialize_autostart(const std::filesystem::path& app_data, bool legacy_enabled,
                                            platform::AutostartRegistration& registration,
                                            AutostartLock& lock = autostart_lock());

}  // namespace quorvelle::shell
