#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/input_idle.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace quorvelle::platform::linux_x11 {

// The last input from the X server's screen-saver extension. The server gives the time since the
// last input; the tick counts the inputs seen, so it changes exactly when that time starts over.
class X11InputIdle final : public InputIdle {
  public:
    // None without a display or without the extension.
    [[nodiscard]] static std::unique_ptr<X11InputIdle> open();
    ~X11InputIdle() override;

    std::optional<std::uint32_t> last_input_tick() override;

  private:
    explicit X11InputIdle(xcb_connection_t* connection, std::uint32_t root);

    std::mutex mutex_;
    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::uint32_t tick_ = 0;
    std::optional<std::uint32_t> last_idle_ms_;
};

}  // namespace quorvelle::platform::linux_x11
