#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/desktop_notifications.h"
#include "platform/toast_identity_entries.h"
#include "util/result.h"

namespace quorvelle::shell {

// The name the desktop shows beside the program's notifications.
inline constexpr std::string_view kNotificationDisplayName = "Quorvelle提醒";

// Title and body for the notification markup: '"', '&', '\'', '<' and '>' as entities; tab, line feed
// and carriage return kept; every other control character below U+0020, U+FFFE and U+FFFF removed.
// Bytes that are not UTF-8 pass unchanged (the command's texts are valid UTF-8 already).
[[nodiscard]] std::string escape_toast_xml(std::string_view text);

// Records `identity` as a notification sender (its desktop entry names the program at `executable`):
// "AppUserModelID 为空" for an empty or blank identity, "注册 AppUserModelID 失败：{}" when the entry
// cannot be written.
[[nodiscard]] Result<> register_app_user_model_id(std::string_view identity, platform::ToastIdentityEntries& entries,
                                                  const std::filesystem::path& executable);

// The shared state `show_os_notification` sends through: the identity registered before each
// notification and the desktop's notification service.
struct NotificationSender {
    std::string identity;
    std::shared_ptr<platform::ToastIdentityEntries> entries;
    std::filesystem::path executable;
    std::shared_ptr<platform::DesktopNotifications> notifications;
};

// Shows one notification: "通知内容为空" when title and body are both blank; then the identity's
// registration error, "系统通知渠道创建失败：{}" when the service's bus cannot be reached,
// "系统通知发送失败：{}" when the service refuses or is missing. `silent` asks for no sound.
[[nodiscard]] Result<> show_os_notification(NotificationSender& sender, std::string_view title, std::string_view body,
                                            bool silent);

// Whether the user can see the desktop: not while the login manager reports this session locked or
// inactive, nor while the screen saver shows. A service that is not there counts as unlocked (said
// once per service through `log`); one that answers with an error gives its text.
class DesktopReadiness {
  public:
    DesktopReadiness(std::shared_ptr<platform::DesktopSessionProbe> probe, std::function<void(std::string_view)> log)
        : probe_(std::move(probe)), log_(std::move(log)) {}

    [[nodiscard]] Result<bool> desktop_ready();

  private:
    void absent(std::string_view service);

    std::shared_ptr<platform::DesktopSessionProbe> probe_;
    std::function<void(std::string_view)> log_;
    std::mutex mutex_;
    std::set<std::string, std::less<>> logged_;
};

// `show_os_notification` {title, body, silent?} over the `NotificationSender` state (without one the
// channel cannot be made); null on success.
[[nodiscard]] commands::Command show_os_notification_command();
// `reminder_desktop_ready` {} over the `DesktopReadiness` state (without one the desktop counts as
// ready); a boolean.
[[nodiscard]] commands::Command reminder_desktop_ready_command();

}  // namespace quorvelle::shell
