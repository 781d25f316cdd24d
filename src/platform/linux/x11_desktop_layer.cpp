/*
 * Keeps a calendar window pinned low on an X11 desktop, over an xcb connection owned by this
 * layer. The calls change window properties, send requests to the window manager or unmap and map
 * the window again, while a short timer reads the connection's events and repairs what the manager
 * has undone. State shared by both sides sits in Connection and is reset when the surface's window
 * id changes. The repairs run only while the watcher's `guarded` callback says so. A poll round
 * gathers its events first and calls the watcher and the drag callbacks afterwards.
 */
#include "platform/linux/x11_desktop_layer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <QObject>
#include <QTimer>
#include <fmt/format.h>
#include <xcb/xcb.h>

#include "platform/linux/desktop_notifications_linux.h"
#include "platform/linux/logind_session_watcher.h"

namespace quorvelle::platform::linux_x11 {
namespace {

// xcb hands out replies, errors and events from malloc, so they are released with free instead of
// delete.
template <typename T>
struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Atoms and windows are 32-bit numbers, which lets one vector type serve for every property list
// read here.
bool holds(const std::vector<std::uint32_t>& atoms, xcb_atom_t atom) { return std::ranges::find(atoms, atom) != atoms.end(); }

constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kIconicState = 3;
constexpr std::uint32_t kMwmHintsFunctions = 1;
constexpr std::uint32_t kMwmFuncAll = 1;
constexpr std::uint32_t kMwmFuncMinimize = 8;
constexpr unsigned kPollMs = 15;
constexpr auto kWithdrawWait = std::chrono::milliseconds(1000);
constexpr std::string_view kNoDesktopPlace = "未找到位于桌面图标下方的可用 Windows 显示层，日历未裁切；请稍后重试";

// The core protocol's error names with what they mean here.
std::string x_error(std::string_view operation, const xcb_generic_error_t& error) {
    static const std::map<int, std::pair<const char*, const char*>> names{
        {2, {"BadValue", "参数超出范围"}},   {3, {"BadWindow", "窗口不存在"}},  {5, {"BadAtom", "属性名无效"}},
        {8, {"BadMatch", "参数与窗口不符"}}, {10, {"BadAccess", "已被其他程序占用"}}, {11, {"BadAlloc", "显示服务器内存不足"}}};
    const int code = error.error_code;
    // A listed code gives its name, number and meaning: code 3 during "MapWindow" starts with
    // "[MapWindow] BadWindow". Other codes give the number alone.
    if (auto found = names.find(code); found != names.end())
        return fmt::format("[{}] {}（{}）；代码释义：{}", operation, found->second.first, code, found->second.second);
    return fmt::format("[{}] X 错误 {}", operation, code);
}

}  // namespace

// The state of one X connection, with the helpers that talk over it. It is changed through a
// pointer even from const methods of the layer, since looking up the window may start following a
// new one.
struct X11DesktopLayer::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::map<std::string, xcb_atom_t, std::less<>> atoms;
    xcb_window_t followed = XCB_WINDOW_NONE;  // the calendar window whose events we get
    xcb_window_t host = XCB_WINDOW_NONE;      // another program's desktop window, none for the root
    // Set once the window has been mapped again as a desktop window; motion reports and the loss
    // of the host window depend on it.
    bool joined = false;
    bool pinned = false;      // the pinned states are applied
    bool below_lifted = false;  // activated: BELOW off until the focus leaves
    // Last known value of the root's show-desktop property, cleared after this layer has asked for
    // its end.
    bool showing_desktop = false;
    std::vector<xcb_atom_t> saved_types;
    // Both callbacks are set only for the length of a drag, and release_pointer() clears them.
    std::function<void(PixelPoint)> moved;
    std::function<void()> released;
    bool grabbed = false;
    bool following = false;  // grabbed by querying, the pointer held elsewhere
    // Last position seen by querying; empty until the first query of a drag, so that one always
    // reports a position.
    std::optional<PixelPoint> followed_at;

    ~Connection() {
        // xcb_connect returns an object even when it fails, and that one must be disconnected too.
        if (c != nullptr)
            xcb_disconnect(c);
    }

    xcb_atom_t atom(std::string_view name) {
        // Each name costs one round trip to the server and is then served from the map. A failed
        // lookup is stored as well, as XCB_ATOM_NONE.
        if (auto found = atoms.find(name); found != atoms.end())
            return found->second;
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        atoms.emplace(std::string(name), value);
        return value;
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        // Reads at most 1024 units of 32 bits. A missing property, a vanished window and a wrong
        // type or format all give an empty list, so callers cannot tell them apart.
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
        if (!reply || reply->format != 32 || reply->type != type)
            return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        // The length comes in bytes: three atoms are 12 bytes, and 12 / 4 gives 3.
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }
    std::vector<std::uint32_t> atom_list(xcb_window_t window, std::string_view property) {
        return cardinals(window, atom(property), XCB_ATOM_ATOM);
    }
    bool has(xcb_window_t window, std::string_view property, std::string_view value) {
        return holds(atom_list(window, property), atom(value));
    }

    // Waits for the server's verdict, so it needs the cookie of a `_checked` request; for the
    // others xcb puts errors into the event queue.
    Result<> check(std::string_view operation, xcb_void_cookie_t cookie) {
        Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        if (error)
            return std::unexpected(x_error(operation, *error));
        return {};
    }

    // Asks the window manager to change one or two states of a window it already manages. The
    // message goes to the root with the substructure masks, which is where managers listen; the
    // property itself is not touched.
    void send_state(xcb_window_t window, bool on, std::string_view first, std::string_view second = {}) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = on ? kStateAdd : kStateRemove;
        event.data.data32[1] = atom(first);
        // Zero stands for no second state. The 1 in the next field names an ordinary application
        // as the sender.
        event.data.data32[2] = second.empty() ? 0 : atom(second);
        event.data.data32[3] = 1;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }

    // For an unmapped window, where the manager reads the property when it maps it.
    Result<> write_states(xcb_window_t window, const std::vector<std::pair<std::string_view, bool>>& changes) {
        // Starts from the present list so that states not named in `changes` survive. Erasing
        // before adding keeps a state from appearing twice.
        std::vector<std::uint32_t> states = atom_list(window, "_NET_WM_STATE");
        for (const auto& [name, on] : changes) {
            std::erase(states, atom(name));
            if (on)
                states.push_back(atom(name));
        }
        return check("ChangeProperty._NET_WM_STATE",
                     xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"),
                                                 XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(states.size()),
                                                 states.data()));
    }

    bool mapped(xcb_window_t window) {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // Counts a mapped window with an unmapped ancestor as mapped, which viewable() does not.
        // With no reply both answer false.
        return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    }
    bool viewable(xcb_window_t window) {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    std::optional<PixelRect> screen_rect(xcb_window_t window) {
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!geometry)
            return std::nullopt;
        // The geometry's own position is relative to the parent, which may be the manager's frame,
        // so the origin is translated to the root. A window of 300 by 200 at (100, 50) gives the
        // edges 100, 50, 400 and 250.
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
        if (!origin)
            return std::nullopt;
        return PixelRect{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
    }

    // Another program's viewable desktop windows, from the manager's list or the root's children.
    std::vector<xcb_window_t> desktops(xcb_window_t own) {
        std::vector<std::uint32_t> clients = cardinals(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        // Without a manager's list the root's direct children are looked through instead.
        if (clients.empty()) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                clients.assign(children, children + xcb_query_tree_children_length(tree.get()));
            }
        }
        std::vector<xcb_window_t> found;
        for (std::uint32_t window : clients)
            if (window != own && has(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP") && viewable(window))
                found.push_back(window);
        return found;
    }

    // Unmapped and handed back by the manager (parent the root, no WM_STATE but Withdrawn).
    void withdraw(xcb_window_t window) {
        xcb_unmap_window(c, window);
        // An already iconified window is unmapped, so the real unmap request changes nothing the
        // manager could see. This synthetic event to the root is the conventional way to ask for
        // withdrawal in that case too.
        xcb_unmap_notify_event_t notify{};
        notify.response_type = XCB_UNMAP_NOTIFY;
        notify.event = root;
        notify.window = window;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
        // Blocks the calling thread, in steps of 5 ms, until the manager lets go or the wait runs
        // out. It reports neither outcome, and the caller goes on in both cases. No tree reply
        // means the window itself is gone.
        const auto until = std::chrono::steady_clock::now() + kWithdrawWait;
        while (std::chrono::steady_clock::now() < until) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            const auto state = cardinals(window, atom("WM_STATE"), atom("WM_STATE"));
            if (!tree || (tree->parent == root && (state.empty() || state[0] == 0)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A user time of zero asks the manager not to give the window the focus when it is mapped.
    // Some toolkits keep the time on a separate window, so both are written; without one the same
    // window is written twice.
    void set_user_time_zero(xcb_window_t window) {
        const std::uint32_t zero = 0;
        std::vector<std::uint32_t> time_window = cardinals(window, atom("_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW);
        for (xcb_window_t target : {window, time_window.empty() ? window : time_window[0]})
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, target, atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1,
                                &zero);
    }

    // Looks in the list of features the running manager publishes on the root; with no such list
    // the answer is no.
    bool supports(std::string_view name) { return holds(atom_list(root, "_NET_SUPPORTED"), atom(name)); }
};

Result<std::unique_ptr<X11DesktopLayer>> X11DesktopLayer::open(CalendarSurface& surface,
                                                               const std::optional<std::string>& display) {
    auto x = std::make_unique<Connection>();
    int screen = 0;
    // Without a given display xcb uses the DISPLAY variable. `screen` receives the number of the
    // preferred screen.
    x->c = xcb_connect(display ? display->c_str() : nullptr, &screen);
    if (xcb_connection_has_error(x->c))
        return std::unexpected(std::string("[xcb_connect] 无法连接显示服务"));
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(x->c));
    // The iterator has no random access, so it is stepped up to the screen chosen by the display
    // name.
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    if (roots.rem == 0)
        return std::unexpected(std::string("[xcb_setup_roots] 找不到屏幕"));
    x->root = roots.data->root;
    // Property changes on the root tell of the active window, show-desktop and a new manager;
    // substructure events tell of newly mapped top-level windows.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(x->c, x->root, XCB_CW_EVENT_MASK, mask);
    xcb_flush(x->c);
    return std::unique_ptr<X11DesktopLayer>(new X11DesktopLayer(surface, std::move(x)));
}

X11DesktopLayer::X11DesktopLayer(CalendarSurface& surface, std::unique_ptr<Connection> connection)
    : surface_(surface), x_(std::move(connection)) {
    poll_ = std::make_unique<QTimer>();
    // The connection's events are read from this timer, so reactions lag by up to about one
    // interval and need a running Qt event loop.
    QObject::connect(poll_.get(), &QTimer::timeout, [this] { poll(); });
    poll_->start(kPollMs);
    session_ = std::make_unique<LogindSessionWatcher>([this](SessionEvent event) {
        // Lock and sleep are kept apart, since a resume does not unlock the session. Other session
        // events leave both flags alone and do not notify the watcher.
        if (event == SessionEvent::Lock || event == SessionEvent::Unlock)
            locked_ = event == SessionEvent::Lock;
        else if (event == SessionEvent::Suspend || event == SessionEvent::Resume)
            sleeping_ = event == SessionEvent::Suspend;
        else
            return;
        if (watch_.changed)
            watch_.changed();
    });
}

X11DesktopLayer::~X11DesktopLayer() {
    // Gives back a pointer grab still held before the members are destroyed.
    release_pointer();
}

void X11DesktopLayer::watch(DesktopLayerWatch watch) { watch_ = std::move(watch); }

std::optional<std::uint64_t> X11DesktopLayer::window() const {
    auto id = surface_.window_id();
    if (!id)
        return std::nullopt;
    // Each lookup also makes sure that this window's events are followed, so methods that start
    // with window() work on the current id.
    follow(*id);
    return *id;
}

void X11DesktopLayer::follow(std::uint32_t window) const {
    if (x_->followed == window)
        return;
    // A different id is a new window with none of the old one's states, so what was known about
    // the old one is forgotten.
    x_->followed = window;
    x_->joined = false;
    x_->pinned = false;
    x_->below_lifted = false;
    // X keeps an event mask per client, so this selection does not replace those of other
    // connections on the same window.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                  XCB_EVENT_MASK_POINTER_MOTION};
    xcb_change_window_attributes(x_->c, window, XCB_CW_EVENT_MASK, mask);
    xcb_flush(x_->c);
}

Result<PinStates> X11DesktopLayer::pin_states() const {
    const auto id = window();
    if (!id)
        return std::unexpected(std::string("日历窗口已关闭"));
    auto& x = *x_;
    PinStates states;
    const auto list = x.atom_list(*id, "_NET_WM_STATE");
    states.below = holds(list, x.atom("_NET_WM_STATE_BELOW"));
    states.skip_taskbar = holds(list, x.atom("_NET_WM_STATE_SKIP_TASKBAR"));
    states.skip_pager = holds(list, x.atom("_NET_WM_STATE_SKIP_PAGER"));
    const auto hints = x.cardinals(*id, x.atom("_MOTIF_WM_HINTS"), x.atom("_MOTIF_WM_HINTS"));
    // Only hints that carry the functions flag say anything about minimising; otherwise the
    // default of PinStates stands.
    if (hints.size() >= 2 && (hints[0] & kMwmHintsFunctions)) {
        const bool all = hints[1] & kMwmFuncAll;
        const bool listed = hints[1] & kMwmFuncMinimize;
        // With the "all" bit the other bits name what is taken away, without it what is allowed.
        // So 9 (1 + 8) means not minimisable, while 8 alone means minimisable.
        states.minimisable = all ? !listed : listed;
    }
    return states;
}

Result<> X11DesktopLayer::set_pin_states(const PinStates& states) {
    const auto id = window();
    if (!id)
        return std::unexpected(std::string("日历窗口已关闭"));
    auto& x = *x_;
    const xcb_atom_t motif = x.atom("_MOTIF_WM_HINTS");
    auto hints = x.cardinals(*id, motif, motif);
    // The property has five fields. Missing ones become zero, and existing ones, such as the
    // decorations, are kept.
    hints.resize(5, 0);
    if (!(hints[0] & kMwmHintsFunctions)) {
        hints[0] |= kMwmHintsFunctions;
        // Without a functions field everything was allowed, so the change starts from "all" and
        // takes at most minimising away.
        hints[1] = kMwmFuncAll;
    }
    const bool all = hints[1] & kMwmFuncAll;
    // The bit is cleared where its meaning already fits. Under "all", a minimisable window needs
    // no bit and one that is not minimisable needs it; without "all" it is the other way round.
    if (states.minimisable == all)
        hints[1] &= ~kMwmFuncMinimize;
    else
        hints[1] |= kMwmFuncMinimize;
    if (auto written = x.check("ChangeProperty._MOTIF_WM_HINTS",
                               xcb_change_property_checked(x.c, XCB_PROP_MODE_REPLACE, *id, motif, motif, 32, 5,
                                                           hints.data()));
        !written)
        return written;
    const std::vector<std::pair<std::string_view, bool>> changes{{"_NET_WM_STATE_BELOW", states.below},
                                                                 {"_NET_WM_STATE_SKIP_TASKBAR", states.skip_taskbar},
                                                                 {"_NET_WM_STATE_SKIP_PAGER", states.skip_pager}};
    // A window being mapped may be taken over by the manager before or after the property is written:
    // both the property and the messages, and the messages again a little later.
    if (!x.viewable(*id))
        if (auto written = x.write_states(*id, changes); !written)
            return written;
    for (const auto& [name, on] : changes)
        x.send_state(*id, on, name);
    // `pinned` follows the wish for BELOW and not the manager's answer, as the messages carry no
    // reply.
    x.pinned = states.below;
    x.below_lifted = false;
    xcb_flush(x.c);
    if (states.below)
        reassert_later();
    return {};
}

void X11DesktopLayer::reassert() {
    if (!watch_.guarded || !watch_.guarded() || x_->followed == XCB_WINDOW_NONE)
        return;
    auto& x = *x_;
    for (std::string_view name : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        if (name != "_NET_WM_STATE_BELOW" || !x.below_lifted)
            x.send_state(x.followed, true, name);
    xcb_flush(x.c);
}

Result<PixelRect> X11DesktopLayer::client_rect() const {
    const auto id = window();
    if (!id)
        return std::unexpected(std::string("日历窗口已关闭"));
    auto rect = x_->screen_rect(*id);
    if (!rect)
        return std::unexpected(std::string("[GetGeometry] 无法读取日历位置"));
    return *rect;
}

double X11DesktopLayer::scale() const { return surface_.scale(); }

bool X11DesktopLayer::presentable() const {
    const auto id = window();
    if (!id || locked_ || sleeping_ || !surface_.visible())
        return false;
    // State 3 is iconified. A window without WM_STATE, as with no manager running, counts as
    // presentable.
    const auto state = x_->cardinals(*id, x_->atom("WM_STATE"), x_->atom("WM_STATE"));
    return state.empty() || state[0] != kIconicState;
}

Result<> X11DesktopLayer::check_host(const PixelRect& client) {
    const auto id = window();
    if (!id)
        return std::unexpected(std::string("日历窗口已关闭"));
    // The lock's later changes come from the watcher; its state now from logind's LockedHint.
    if (auto activity = DbusDesktopSessionProbe().session_activity(); activity && activity->has_value())
        locked_ = (*activity)->locked;
    auto& x = *x_;
    x.host = XCB_WINDOW_NONE;
    for (xcb_window_t desktop : x.desktops(*id)) {
        // A desktop window elsewhere, say on another monitor, does not stand in the way. An
        // unreadable rectangle is not treated as an overlap.
        auto rect = x.screen_rect(desktop);
        // Its icons would lie over the calendar, and nothing can go between them and its background.
        if (rect && meets(*rect, client))
            return std::unexpected(std::string(kNoDesktopPlace));
        // With several such windows the last one becomes the host. With none the host stays empty,
        // which stands for the root.
        x.host = desktop;
    }
    if (x.host != XCB_WINDOW_NONE) {
        // Structure events on the host bring its destruction to poll(), which reports the loss
        // while joined.
        const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(x.c, x.host, XCB_CW_EVENT_MASK, mask);
        xcb_flush(x.c);
    }
    return {};
}

Result<> X11DesktopLayer::remap(bool desktop_type) {
    const auto id = window();
    if (!id)
        return std::unexpected(std::string("日历窗口已关闭"));
    auto& x = *x_;
    // The position is read before the withdrawal, because the manager may place a newly mapped
    // window elsewhere.
    auto place = x.screen_rect(*id);
    if (!place)
        return std::unexpected(std::string("[GetGeometry] 无法读取日历位置"));
    // The manager reads the window type when it takes a window over, so the type is changed
    // between withdrawing and mapping. This can block for up to the withdrawal wait.
    x.withdraw(*id);
    const xcb_atom_t type = x.atom("_NET_WM_WINDOW_TYPE");
    std::vector<std::uint32_t> types;
    if (desktop_type) {
        x.saved_types = x.atom_list(*id, "_NET_WM_WINDOW_TYPE");
        types = {x.atom("_NET_WM_WINDOW_TYPE_DESKTOP")};
    } else {
        types = x.saved_types.empty() ? std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_NORMAL")} : x.saved_types;
    }
    Result<> done = x.check("ChangeProperty._NET_WM_WINDOW_TYPE",
                            xcb_change_property_checked(x.c, XCB_PROP_MODE_REPLACE, *id, type, XCB_ATOM_ATOM, 32,
                                                        static_cast<std::uint32_t>(types.size()), types.data()));
    // The manager is expected to drop the states of a withdrawn window, so a pinned one gets them
    // back in the property before it is mapped.
    if (done && x.pinned)
        done = x.write_states(*id, {{"_NET_WM_STATE_BELOW", true},
                                    {"_NET_WM_STATE_SKIP_TASKBAR", true},
                                    {"_NET_WM_STATE_SKIP_PAGER", true}});
    x.set_user_time_zero(*id);
    // A negative coordinate, on a monitor left of or above the origin, keeps its bits in the cast
    // and is read as signed by the server.
    const std::uint32_t where[] = {static_cast<std::uint32_t>(place->left), static_cast<std::uint32_t>(place->top)};
    xcb_configure_window(x.c, *id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, where);
    // Mapped again whatever failed above: the calendar is never left unmapped.
    auto mapped = x.check("MapWindow", xcb_map_window_checked(x.c, *id));
    // A manager that does not announce the desktop type may treat the window like any other, so it
    // is asked for the bottom of the stack instead.
    if (desktop_type && !x.supports("_NET_WM_WINDOW_TYPE_DESKTOP")) {
        const std::uint32_t below[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(x.c, *id, XCB_CONFIG_WINDOW_STACK_MODE, below);
    }
    xcb_flush(x.c);
    // The earlier failure is reported before one from mapping, since it came first.
    if (!done)
        return done;
    return mapped;
}

Result<> X11DesktopLayer::join_desktop() {
    if (auto done = remap(true); !done)
        return done;
    // Set after success only, so a failed attempt does not turn on the handling meant for joined
    // windows.
    x_->joined = true;
    return {};
}

Result<> X11DesktopLayer::leave_desktop() {
    if (!x_->joined)
        return {};
    // Cleared before the remap: even if that fails, the layer no longer counts the window as part
    // of the desktop.
    x_->joined = false;
    x_->host = XCB_WINDOW_NONE;
    return remap(false);
}

Result<> X11DesktopLayer::grab(std::function<void(Result<FrameSize>)> done) { return surface_.grab(std::move(done)); }

Result<> X11DesktopLayer::grab_pointer(std::function<void(PixelPoint)> moved, std::function<void()> released) {
    auto& x = *x_;
    // The button press that starts a drag gives the framework the pointer; without this release
    // the grab below would find it taken.
    surface_.release_framework_pointer();
    const std::uint16_t mask = XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
        x.c,
        xcb_grab_pointer(x.c, 0, x.root, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
                         XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (!reply)
        return std::unexpected(std::string("[GrabPointer] 显示服务未答复"));
    // The window manager may hold the press itself (its bindings on the desktop): then the pointer is
    // followed by querying it until the button is up.
    if (reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED)
        x.following = true;
    else if (reply->status != XCB_GRAB_STATUS_SUCCESS)
        return std::unexpected(fmt::format("[GrabPointer] 无法接管鼠标（状态 {}）", int(reply->status)));
    x.grabbed = true;
    x.moved = std::move(moved);
    x.released = std::move(released);
    return {};
}

void X11DesktopLayer::release_pointer() {
    if (!x_ || !x_->grabbed)
        return;
    // Clears the whole drag state first, so events still in the queue no longer count as part of a
    // drag.
    x_->grabbed = false;
    x_->moved = nullptr;
    x_->released = nullptr;
    x_->followed_at.reset();
    // A pointer followed by querying was not grabbed by this connection, so there is nothing to
    // give back.
    if (std::exchange(x_->following, false))
        return;
    xcb_ungrab_pointer(x_->c, XCB_CURRENT_TIME);
    xcb_flush(x_->c);
}

Result<PixelPoint> X11DesktopLayer::pointer() const {
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(x_->c, xcb_query_pointer(x_->c, x_->root), nullptr));
    if (!reply)
        return std::unexpected(std::string("[QueryPointer] 无法读取鼠标位置"));
    return PixelPoint{reply->root_x, reply->root_y};
}

bool X11DesktopLayer::maximized() const {
    const auto id = window();
    // Both directions are required; a window maximised in one direction only does not count.
    return id && x_->has(*id, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ") &&
           x_->has(*id, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT");
}

Result<> X11DesktopLayer::unmaximize() {
    const auto id = window();
    if (!id)
        return std::unexpected(std::string("日历窗口已关闭"));
    // One message carries both directions, so the manager can handle them as a single change.
    // Success here means that the request was sent.
    x_->send_state(*id, false, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
    xcb_flush(x_->c);
    return {};
}

Result<PixelRect> X11DesktopLayer::window_rect() const { return client_rect(); }

Result<> X11DesktopLayer::move_to(PixelPoint top_left) {
    const auto id = window();
    if (!id)
        return std::unexpected(std::string("日历窗口已关闭"));
    const std::uint32_t where[] = {static_cast<std::uint32_t>(top_left.x), static_cast<std::uint32_t>(top_left.y)};
    return x_->check("ConfigureWindow.move",
                     xcb_configure_window_checked(x_->c, *id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, where));
}

unsigned X11DesktopLayer::dpi() const { return surface_.dpi(); }

Result<> X11DesktopLayer::set_timer(unsigned id, unsigned ms, std::function<void()> fire) {
    // One timer exists per id and is used again. Disconnecting first drops the earlier callback,
    // which would otherwise fire beside the new one.
    auto& timer = timers_[id];
    if (!timer)
        timer = std::make_unique<QTimer>();
    timer->disconnect();
    QObject::connect(timer.get(), &QTimer::timeout, std::move(fire));
    // The timer repeats at this interval until kill_timer() stops it.
    timer->start(static_cast<int>(ms));
    return {};
}

void X11DesktopLayer::kill_timer(unsigned id) {
    // Stops the timer without deleting it, so a callback may stop the timer that is calling it. An
    // unknown id is ignored.
    if (auto found = timers_.find(id); found != timers_.end())
        found->second->stop();
}

std::uint64_t X11DesktopLayer::now_ms() const {
    // The clock is monotonic and its zero point arbitrary, so only differences between two values
    // mean anything.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void X11DesktopLayer::sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void X11DesktopLayer::reassert_later() {
    const auto now = std::chrono::steady_clock::now();
    // Two later rounds, after 300 ms and 1500 ms, catch a manager that takes the window over only
    // after the first messages.
    for (int delay : {300, 1500})
        reassert_at_.push_back(now + std::chrono::milliseconds(delay));
}

void X11DesktopLayer::poll() {
    if (!reassert_at_.empty()) {
        const auto now = std::chrono::steady_clock::now();
        // Due times are removed before acting, and several due at once lead to one round of
        // messages.
        if (std::erase_if(reassert_at_, [now](auto at) { return at <= now; }) > 0)
            reassert();
    }
    auto& x = *x_;
    bool changed = false;
    bool manager_changed = false;
    bool iconified = false;
    std::optional<PixelPoint> motion;
    std::optional<PixelPoint> drag_to;
    bool drag_end = false;
    std::optional<std::string> lost;
    while (auto* raw = xcb_poll_for_event(x.c)) {
        Reply<xcb_generic_event_t> event(raw);
        // The top bit marks events sent by another client; masking it lets those be handled like
        // the server's own.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
            if (e->window == x.followed && e->atom == x.atom("WM_STATE")) {
                const auto state = x.cardinals(x.followed, x.atom("WM_STATE"), x.atom("WM_STATE"));
                // Sticky within the round: if the window was iconified and something else
                // followed, the repair below still runs.
                iconified = iconified || (!state.empty() && state[0] == kIconicState);
                changed = true;
            } else if (e->window == x.root && e->atom == x.atom("_NET_SHOWING_DESKTOP")) {
                const auto showing = x.cardinals(x.root, e->atom, XCB_ATOM_CARDINAL);
                x.showing_desktop = !showing.empty() && showing[0] != 0;
            } else if (e->window == x.root && e->atom == x.atom("_NET_SUPPORTING_WM_CHECK")) {
                manager_changed = true;
            } else if (e->window == x.root && e->atom == x.atom("_NET_ACTIVE_WINDOW") && x.pinned && !x.joined) {
                const auto active = x.cardinals(x.root, e->atom, XCB_ATOM_WINDOW);
                const bool ours = !active.empty() && active[0] == x.followed;
                // Activated, it comes up like any window; once the focus leaves it goes below again.
                if (ours != x.below_lifted && watch_.guarded && watch_.guarded()) {
                    x.below_lifted = ours;
                    x.send_state(x.followed, !ours, "_NET_WM_STATE_BELOW");
                    xcb_flush(x.c);
                }
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            changed = changed || reinterpret_cast<const xcb_configure_notify_event_t*>(raw)->window == x.followed;
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(raw);
            if (e->window == x.followed)
                changed = true;
            else if (e->event == x.root && x.has(e->window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"))
                manager_changed = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(raw);
            if (x.host != XCB_WINDOW_NONE && e->window == x.host && x.joined) {
                x.host = XCB_WINDOW_NONE;
                lost = "桌面窗口已关闭";
            }
        } else if (type == XCB_MOTION_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(raw);
            // Later positions overwrite earlier ones, so a burst of motion gives one call per
            // round. Drags use root coordinates, plain motion the window's own.
            if (x.grabbed)
                drag_to = PixelPoint{e->root_x, e->root_y};
            else if (e->event == x.followed && x.joined)
                motion = PixelPoint{e->event_x, e->event_y};
        } else if (type == XCB_BUTTON_RELEASE) {
            const auto* e = reinterpret_cast<const xcb_button_release_event_t*>(raw);
            // Button 1 alone ends the drag. Its release also carries the final position, which
            // takes the place of the last motion.
            if (x.grabbed && e->detail == 1) {
                drag_to = PixelPoint{e->root_x, e->root_y};
                drag_end = true;
            }
        }
    }
    if (x.grabbed && x.following) {
        Reply<xcb_query_pointer_reply_t> now(xcb_query_pointer_reply(x.c, xcb_query_pointer(x.c, x.root), nullptr));
        // When the query fails, the last known position is used and the drag ends there, so that
        // it cannot go on without end.
        const PixelPoint at = now ? PixelPoint{now->root_x, now->root_y} : x.followed_at.value_or(PixelPoint{});
        if (!now || !(now->mask & XCB_BUTTON_MASK_1)) {
            drag_to = at;
            drag_end = true;
        } else if (x.followed_at != at) {
            drag_to = at;
        }
        x.followed_at = at;
    }
    const bool guarded = watch_.guarded && watch_.guarded();
    if (guarded && x.showing_desktop) {
        // The desktop is never shown over the pinned calendar.
        xcb_client_message_event_t event{};
        // The zeroed data field is what asks the manager to leave show-desktop mode.
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = x.root;
        event.type = x.atom("_NET_SHOWING_DESKTOP");
        xcb_send_event(x.c, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        // Cleared at once so that the request is not repeated every round; the next change of the
        // property sets it again if needed.
        x.showing_desktop = false;
        xcb_flush(x.c);
    }
    // An iconified window is brought back by withdrawing and mapping it, which may hold up this
    // round for the length of the withdrawal wait.
    if (guarded && iconified && x.followed != XCB_WINDOW_NONE)
        (void)remap(x.joined);
    if (manager_changed) {
        // The new manager reads the property when it takes the window over; the messages are for one
        // that has already done so.
        if (guarded && x.followed != XCB_WINDOW_NONE && !x.mapped(x.followed))
            (void)x.write_states(x.followed, {{"_NET_WM_STATE_BELOW", true},
                                              {"_NET_WM_STATE_SKIP_TASKBAR", true},
                                              {"_NET_WM_STATE_SKIP_PAGER", true}});
        reassert_later();
    }
    // The last position goes out before the release, so the end of the drag acts on the final
    // place.
    if (drag_to && x.moved)
        x.moved(*drag_to);
    if (drag_end && x.released) {
        // The copy keeps the callback alive while it runs, since it may call release_pointer(),
        // which clears the stored one.
        auto released = x.released;
        released();
    }
    if (motion && watch_.motion)
        watch_.motion(*motion);
    if (lost && watch_.host_lost)
        watch_.host_lost(*lost);
    // Many changes in one round lead to a single notice, given after the drag and host reports.
    if (changed && watch_.changed)
        watch_.changed();
}

}  // namespace quorvelle::platform::linux_x11
