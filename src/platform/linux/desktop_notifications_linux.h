#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_notifications.h"

namespace quorvelle::platform::linux_x11 {

// Notifications as org.freedesktop.Notifications.Notify on the session bus, or on the bus at
// `bus_address` when one is given.
class DbusDesktopNotifications final : public DesktopNotifications {
  public:
    explicit DbusDesktopNotifications(std::optional<std::string> bus_address = std::nullopt)
        : bus_address_(std::move(bus_address)) {}

    Result<std::unique_ptr<NotificationChannel>> open_channel() override;

  private:
    std::optional<std::string> bus_address_;
};

// The desktop's state from logind on the system bus (this session's LockedHint and Active) and from
// org.freedesktop.ScreenSaver.GetActive on the session bus; either bus may be given by its address.
class DbusDesktopSessionProbe final : public DesktopSessionProbe {
  public:
    DbusDesktopSessionProbe(std::optional<std::string> system_address = std::nullopt,
                            std::optional<std::string> session_address = std::nullopt)
        : system_address_(std::move(system_address)), session_address_(std::move(session_address)) {}

    ServiceAnswer<SessionActivity> session_activity() override;
    ServiceAnswer<bool> screen_saver_active() override;

  private:
    std::optional<std::string> system_address_;
    std::optional<std::string> session_address_;
};

}  // namespace quorvelle::platform::linux_x11
