#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/result.h"

namespace quorvelle::app {

// The DevTools endpoint on a port of the program's own choosing. The web engine takes its address from
// QTWEBENGINE_REMOTE_DEBUGGING ("{address}:{port}") but refuses port 0, and a port chosen by another
// process and handed over can be taken in between. So for port 0 the program binds a free port on the
// address itself, with SO_REUSEADDR and without listening: the engine's own bind (also SO_REUSEADDR)
// still succeeds, every other bind fails. The engine names the port on standard error
// ("DevTools listening on ws://{address}:{port}/…").
class DevToolsPortReservation {
  public:
    DevToolsPortReservation() = default;
    DevToolsPortReservation(DevToolsPortReservation&& other) noexcept;
    DevToolsPortReservation& operator=(DevToolsPortReservation&& other) noexcept;
    DevToolsPortReservation(const DevToolsPortReservation&) = delete;
    DevToolsPortReservation& operator=(const DevToolsPortReservation&) = delete;
    ~DevToolsPortReservation();

    // The reserved port; none when the variable asked for no port of our choosing.
    [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }

  private:
    friend Result<DevToolsPortReservation> reserve_devtools_port();
    int socket_ = -1;
    std::optional<std::uint16_t> port_;
};

// For QTWEBENGINE_REMOTE_DEBUGGING of "{IPv4 address}:0" or "0" (meaning 127.0.0.1): reserves a port and
// rewrites the variable to name it. Any other value is left for the engine. Keep the reservation for
// the program's life, so that the port stays ours until the engine listens on it.
[[nodiscard]] Result<DevToolsPortReservation> reserve_devtools_port();

}  // namespace quorvelle::app
