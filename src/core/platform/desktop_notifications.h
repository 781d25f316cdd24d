#pragma once

#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace quorvelle::platform {

// One notification as the desktop's notification service takes it; summary and body are already
// escaped for the service's markup.
struct DesktopNotification {
    std::string app_name;
    std::string summary;
    std::string body;
    // The desktop entry that names the sender (without ".desktop").
    std::string desktop_entry;
    bool suppress_sound = false;
};

// A connection to the notification service.
class NotificationChannel {
  public:
    virtual ~NotificationChannel() = default;
    // Hands the notification to the service; a failure gives the system's error text.
    [[nodiscard]] virtual Result<> show(const DesktopNotification& notification) = 0;
};

class DesktopNotifications {
  public:
    virtual ~DesktopNotifications() = default;
    // Connects to the bus the service lives on; a failure gives the system's error text.
    [[nodiscard]] virtual Result<std::unique_ptr<NotificationChannel>> open_channel() = 0;
};

// What a desktop service answered: a value, nothing (the service is not there), or its error text.
template <class T>
using ServiceAnswer = Result<std::optional<T>>;

struct SessionActivity {
    bool locked = false;
    bool active = true;
    bool operator==(const SessionActivity&) const = default;
};

// The services that know whether the user can see the desktop.
class DesktopSessionProbe {
  public:
    virtual ~DesktopSessionProbe() = default;
    // This process's session as the login manager reports it.
    [[nodiscard]] virtual ServiceAnswer<SessionActivity> session_activity() = 0;
    // Whether the screen saver (the lock screen) is showing.
    [[nodiscard]] virtual ServiceAnswer<bool> screen_saver_active() = 0;
};

}  // namespace quorvelle::platform
