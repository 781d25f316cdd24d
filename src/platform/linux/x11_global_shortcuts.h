#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/global_shortcut_facility.h"
#include "util/result.h"

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace quorvelle::platform {

inline constexpr std::string_view kNoXDisplayError = "没有可用的 X 显示";

// System-wide key combinations as passive key grabs on the root window, over a connection of its own.
// The handler runs on the facility's event thread with the action and whether the keys went down (true)
// or up (false); each press is reported once however long the keys are held.
class X11GlobalShortcuts : public platform::GlobalShortcutFacility {
  public:
    using Handler = std::function<void(int action, bool pressed)>;

    // Connects to `display` (the DISPLAY variable when none). Without a display every registration fails
    // with "没有可用的 X 显示".
    explicit X11GlobalShortcuts(Handler handler, std::optional<std::string> display = std::nullopt);
    X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
    X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;
    // Releases every grab and stops the event thread before it returns.
    ~X11GlobalShortcuts() override;

    // Fails when another client holds the combination, the keyboard has no such key, or it is registered
    // here already.
    [[nodiscard]] Result<> register_combination(const platform::Combination& combination,
                                                int action) override;
    [[nodiscard]] Result<> unregister_combination(const platform::Combination& combination) override;
    [[nodiscard]] bool is_registered(const platform::Combination& combination) const override;

  private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        int action;
    };

    void read_modifier_mapping();
    [[nodiscard]] Result<std::pair<std::uint8_t, std::uint16_t>> resolve(
        const platform::Combination& combination) const;
    // Grabs with every Lock/NumLock variant; all or none.
    [[nodiscard]] Result<> grab(std::uint8_t keycode, std::uint16_t modifiers, const std::string& text);
    void ungrab(std::uint8_t keycode, std::uint16_t modifiers);
    void run_events();
    [[nodiscard]] bool connected() const;

    Handler handler_;
    xcb_connection_t* connection_ = nullptr;
    _XCBKeySymbols* key_symbols_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t wake_window_ = 0;
    std::uint16_t alt_mask_ = 0;
    std::uint16_t num_lock_mask_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, Grab> grabs_;  // canonical text -> grab
    std::map<std::uint8_t, int> held_;   // keycode -> action while its keys are down
    std::thread events_;
};

}  // namespace quorvelle::platform
