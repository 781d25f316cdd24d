#include "platform/linux/x11_global_shortcuts.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member `explicit`, a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>

#include "util/result.h"
#undef explicit

namespace quorvelle::platform {
namespace {

constexpr std::uint8_t kBadAccess = 10;

constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kNumLock = 0xff7f;

template <typename T>
struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

std::optional<xcb_keysym_t> keysym_of(std::string_view key) {
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return static_cast<xcb_keysym_t>(key[0] - 'A' + 'a');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return static_cast<xcb_keysym_t>(key[0]);
    if (key.size() >= 2 && key[0] == 'F') {
        const int n = std::atoi(std::string(key.substr(1)).c_str());
        if (n >= 1 && n <= 12)
            return static_cast<xcb_keysym_t>(0xffbe + n - 1);
    }
    if (key == "Space")
        return 0x20;
    if (key == "Enter")
        return 0xff0d;
    if (key == "Delete")
        return 0xffff;
    if (key == "ArrowUp")
        return 0xff52;
    if (key == "ArrowDown")
        return 0xff54;
    return std::nullopt;
}

// Detectable auto-repeat: a held key repeats presses only, so a release means the keys went up.
void ask_for_detectable_auto_repeat(xcb_connection_t* connection) {
    Reply<xcb_xkb_use_extension_reply_t> used(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (!used || !used->supported)
        return;
    Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
}

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts(Handler handler, std::optional<std::string> display)
    : handler_(std::move(handler)) {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(display ? display->c_str() : nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
    key_symbols_ = xcb_key_symbols_alloc(connection_);
    ask_for_detectable_auto_repeat(connection_);
    read_modifier_mapping();

    // A window of our own, only so that the destructor can wake the event thread with a message to it.
    wake_window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, wake_window_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection_);
    events_ = std::thread([this] { run_events(); });
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    if (connection_ == nullptr)
        return;
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = wake_window_;
    // An empty event mask delivers the message to the window's creator: this connection.
    xcb_send_event(connection_, 0, wake_window_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&wake));
    xcb_flush(connection_);
    if (events_.joinable())
        events_.join();
    for (const auto& [text, grab] : grabs_)
        ungrab(grab.keycode, grab.modifiers);
    xcb_destroy_window(connection_, wake_window_);
    xcb_flush(connection_);
    xcb_key_symbols_free(key_symbols_);
    xcb_disconnect(connection_);
}

bool X11GlobalShortcuts::connected() const {
    return connection_ != nullptr && !xcb_connection_has_error(connection_);
}

void X11GlobalShortcuts::read_modifier_mapping() {
    alt_mask_ = XCB_MOD_MASK_1;
    num_lock_mask_ = XCB_MOD_MASK_2;
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!mapping)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int per_modifier = mapping->keycodes_per_modifier;
    std::uint16_t alt = 0;
    std::uint16_t num_lock = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < per_modifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * per_modifier + i];
            if (keycode == 0)
                continue;
            for (int column = 0; column < 4; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(key_symbols_, keycode, column);
                if (sym == kAltL || sym == kAltR)
                    alt |= static_cast<std::uint16_t>(1u << modifier);
                if (sym == kNumLock)
                    num_lock |= static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    if (alt != 0)
        alt_mask_ = alt;
    if (num_lock != 0)
        num_lock_mask_ = num_lock;
}

Result<std::pair<std::uint8_t, std::uint16_t>> X11GlobalShortcuts::resolve(
    const platform::Combination& combination) const {
    const auto text = platform::combination_text(combination);
    auto sym = keysym_of(combination.key);
    if (!sym)
        return std::unexpected(fmt::format("无法识别的按键：{}", combination.key));
    Reply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(key_symbols_, *sym));
    if (!keycodes || keycodes.get()[0] == XCB_NO_SYMBOL)
        return std::unexpected(fmt::format("键盘上没有 {} 键", combination.key));
    std::uint16_t modifiers = 0;
    if (combination.ctrl)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (combination.alt)
        modifiers |= alt_mask_;
    if (combination.shift)
        modifiers |= XCB_MOD_MASK_SHIFT;
    return std::pair{keycodes.get()[0], modifiers};
}

Result<> X11GlobalShortcuts::grab(std::uint8_t keycode, std::uint16_t modifiers, const std::string& text) {
    // A grab matches the exact modifier state, so Caps Lock and Num Lock need grabs of their own.
    const std::set<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK, num_lock_mask_,
                                              static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_mask_)};
    std::vector<std::pair<std::uint16_t, xcb_void_cookie_t>> cookies;
    for (std::uint16_t variant : variants) {
        const auto mask = static_cast<std::uint16_t>(modifiers | variant);
        cookies.emplace_back(mask, xcb_grab_key_checked(connection_, 0, root_, mask, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::optional<std::uint8_t> refused;
    std::vector<std::uint16_t> granted;
    for (auto& [mask, cookie] : cookies) {
        Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
        if (error) {
            if (!refused || error->error_code == kBadAccess)
                refused = error->error_code;
        } else {
            granted.push_back(mask);
        }
    }
    if (!refused)
        return {};
    for (std::uint16_t mask : granted)
        xcb_ungrab_key(connection_, keycode, root_, mask);
    xcb_flush(connection_);
    if (*refused == kBadAccess)
        return std::unexpected(fmt::format("{} 已被其他程序占用", text));
    return std::unexpected(fmt::format("X 服务器拒绝了 {}（错误 {}）", text, *refused));
}

void X11GlobalShortcuts::ungrab(std::uint8_t keycode, std::uint16_t modifiers) {
    const std::set<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK, num_lock_mask_,
                                              static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_mask_)};
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t variant : variants)
        cookies.push_back(xcb_ungrab_key_checked(connection_, keycode, root_,
                                                 static_cast<std::uint16_t>(modifiers | variant)));
    // Waiting for the replies means another client can take the keys as soon as this returns.
    for (auto cookie : cookies)
        std::free(xcb_request_check(connection_, cookie));
}

Result<> X11GlobalShortcuts::register_combination(const platform::Combination& combination, int action) {
    if (!connected())
        return std::unexpected(std::string(kNoXDisplayError));
    const auto text = platform::combination_text(combination);
    std::lock_guard lock(mutex_);
    if (grabs_.contains(text))
        return std::unexpected(fmt::format("{} 已经注册", text));
    auto resolved = resolve(combination);
    if (!resolved)
        return std::unexpected(resolved.error());
    const auto [keycode, modifiers] = *resolved;
    if (auto granted = grab(keycode, modifiers, text); !granted)
        return std::unexpected(granted.error());
    grabs_.emplace(text, Grab{keycode, modifiers, action});
    return {};
}

Result<> X11GlobalShortcuts::unregister_combination(const platform::Combination& combination) {
    if (!connected())
        return std::unexpected(std::string(kNoXDisplayError));
    const auto text = platform::combination_text(combination);
    std::lock_guard lock(mutex_);
    auto found = grabs_.find(text);
    if (found == grabs_.end())
        return std::unexpected(fmt::format("{} 没有注册", text));
    ungrab(found->second.keycode, found->second.modifiers);
    if (auto held = held_.find(found->second.keycode);
        held != held_.end() && held->second == found->second.action)
        held_.erase(held);
    grabs_.erase(found);
    return {};
}

bool X11GlobalShortcuts::is_registered(const platform::Combination& combination) const {
    std::lock_guard lock(mutex_);
    return grabs_.contains(platform::combination_text(combination));
}

void X11GlobalShortcuts::run_events() {
    const auto ignored = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_mask_);
    while (xcb_generic_event_t* raw = xcb_wait_for_event(connection_)) {
        Reply<xcb_generic_event_t> event(raw);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(event.get())->window == wake_window_)
            return;
        std::optional<std::pair<int, bool>> report;
        {
            std::lock_guard lock(mutex_);
            if (type == XCB_MAPPING_NOTIFY) {
                xcb_refresh_keyboard_mapping(key_symbols_,
                                             reinterpret_cast<xcb_mapping_notify_event_t*>(raw));
            } else if (type == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(raw);
                const auto modifiers = static_cast<std::uint16_t>(key->state & 0xff & ~ignored);
                for (const auto& [text, grab] : grabs_) {
                    if (grab.keycode == key->detail && grab.modifiers == modifiers &&
                        !held_.contains(key->detail)) {
                        held_.emplace(key->detail, grab.action);
                        report = std::pair{grab.action, true};
                        break;
                    }
                }
            } else if (type == XCB_KEY_RELEASE) {
                // The modifiers may already be up, so the key alone ends the press.
                const auto* key = reinterpret_cast<xcb_key_release_event_t*>(raw);
                if (auto held = held_.find(key->detail); held != held_.end()) {
                    report = std::pair{held->second, false};
                    held_.erase(held);
                }
            }
        }
        if (report && handler_)
            handler_(report->first, report->second);
    }
}

}  // namespace quorvelle::platform
