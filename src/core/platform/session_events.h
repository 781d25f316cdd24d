#pragma once

#include <functional>

namespace quorvelle::platform {

// What the desktop session tells the program: locked, unlocked, left, entered, suspended, resumed.
enum class SessionEvent { Lock, Unlock, Logoff, Logon, Suspend, Resume };

// The privacy lock's reaction to the session being locked, left or suspended.
class PrivacyEngagement {
  public:
    virtual ~PrivacyEngagement() = default;
    virtual void engage_for_session_change() = 0;
};

using SessionEventSink = std::function<void(SessionEvent)>;

}  // namespace quorvelle::platform
