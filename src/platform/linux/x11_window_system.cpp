#include "platform/linux/x11_window_system.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QTimer>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace quorvelle::platform::linux_x11 {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

std::string x_error_text(std::string_view what, const xcb_generic_error_t* error) {
    return std::string(what) + " failed (X error " + std::to_string(error ? error->error_code : 0) + ")";
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Result<std::optional<Region>> bounding_shape(xcb_connection_t* c, std::uint32_t window) {
    auto extents = own(xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr));
    if (!extents)
        return std::unexpected(std::string("无法读取窗口区域"));
    if (!extents->bounding_shaped)
        return std::optional<Region>{};
    auto rects = own(xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (!rects)
        return std::unexpected(std::string("无法读取窗口区域"));
    Region region;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rects.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(rects.get()); ++i)
        region.push_back({r[i].x, r[i].y, r[i].x + r[i].width, r[i].y + r[i].height});
    return std::optional<Region>(std::move(region));
}

}  // namespace

struct X11WindowSystem::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int screen = 0;
    xcb_ewmh_connection_t ewmh{};
    bool ewmh_ready = false;
    xcb_atom_t wm_state = XCB_NONE;

    ~Connection() {
        if (ewmh_ready)
            xcb_ewmh_connection_wipe(&ewmh);
        if (c)
            xcb_disconnect(c);
    }

    static Result<std::unique_ptr<Connection>> open(const std::optional<std::string>& display) {
        auto x = std::make_unique<Connection>();
        x->c = xcb_connect(display ? display->c_str() : nullptr, &x->screen);
        if (xcb_connection_has_error(x->c))
            return std::unexpected(std::string("无法连接到 X 显示"));
        const xcb_setup_t* setup = xcb_get_setup(x->c);
        auto it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < x->screen && it.rem; ++i)
            xcb_screen_next(&it);
        x->root = it.data->root;
        x->ewmh_ready = xcb_ewmh_init_atoms_replies(&x->ewmh, xcb_ewmh_init_atoms(x->c, &x->ewmh), nullptr) != 0;
        if (auto atom = own(xcb_intern_atom_reply(x->c, xcb_intern_atom(x->c, 0, 8, "WM_STATE"), nullptr)))
            x->wm_state = atom->atom;
        return x;
    }

    [[nodiscard]] bool window_manager_runs() const {
        xcb_window_t wm = 0;
        return ewmh_ready &&
               xcb_ewmh_get_supporting_wm_check_reply(const_cast<xcb_ewmh_connection_t*>(&ewmh),
                                                      xcb_ewmh_get_supporting_wm_check(const_cast<xcb_ewmh_connection_t*>(&ewmh), root),
                                                      &wm, nullptr) != 0;
    }

    [[nodiscard]] std::optional<PixelPoint> origin(xcb_window_t id) const {
        auto reply = own(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr));
        if (!reply)
            return std::nullopt;
        return PixelPoint{reply->dst_x, reply->dst_y};
    }

    [[nodiscard]] std::optional<std::pair<int, int>> size(xcb_window_t id) const {
        auto reply = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        if (!reply)
            return std::nullopt;
        return std::pair<int, int>{reply->width, reply->height};
    }

    // ICCCM: the window manager sets WM_STATE to Iconic (3) for a minimized window.
    [[nodiscard]] bool iconic(xcb_window_t id) const {
        if (wm_state == XCB_NONE)
            return false;
        auto reply = own(xcb_get_property_reply(c, xcb_get_property(c, 0, id, wm_state, wm_state, 0, 2), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4)
            return false;
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == 3;
    }

    [[nodiscard]] bool has_state(xcb_window_t id, xcb_atom_t state) const {
        if (!ewmh_ready)
            return false;
        auto* e = const_cast<xcb_ewmh_connection_t*>(&ewmh);
        xcb_ewmh_get_atoms_reply_t atoms;
        if (!xcb_ewmh_get_wm_state_reply(e, xcb_ewmh_get_wm_state(e, id), &atoms, nullptr))
            return false;
        const bool found = std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, state) != atoms.atoms + atoms.atoms_len;
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
        return found;
    }
};

Result<std::unique_ptr<X11WindowSystem>> X11WindowSystem::open(WindowDirectory& directory,
                                                               const std::optional<std::string>& display) {
    auto x = Connection::open(display);
    if (!x)
        return std::unexpected(std::move(x.error()));
    xcb_connection_t* c = (*x)->c;
    auto randr = own(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    auto shape = own(xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
    if (!randr || !shape)
        return std::unexpected(std::string("X 显示缺少 RandR 或 SHAPE 扩展"));
    return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(directory, std::move(*x)));
}

X11WindowSystem::X11WindowSystem(WindowDirectory& directory, std::unique_ptr<Connection> connection)
    : directory_(directory), x_(std::move(connection)) {}

X11WindowSystem::~X11WindowSystem() = default;

Result<std::uint32_t> X11WindowSystem::id_of(std::string_view label) const {
    auto id = directory_.window_id(label);
    if (!id)
        return std::unexpected("窗口不存在：" + std::string(label));
    return *id;
}

PixelRect X11WindowSystem::frame_extents(std::uint32_t id) const {
    if (!x_->ewmh_ready)
        return {};
    xcb_ewmh_get_extents_reply_t extents;
    if (!xcb_ewmh_get_frame_extents_reply(&x_->ewmh, xcb_ewmh_get_frame_extents(&x_->ewmh, id), &extents, nullptr))
        return {};
    return {int(extents.left), int(extents.top), int(extents.right), int(extents.bottom)};
}

bool X11WindowSystem::exists(std::string_view label) const {
    return directory_.window_id(label).has_value();
}

Result<unsigned> X11WindowSystem::dpi(std::string_view label) const {
    if (!exists(label))
        return std::unexpected("窗口不存在：" + std::string(label));
    return directory_.dpi(label);
}

Result<PixelRect> X11WindowSystem::window_rect(std::string_view label) const {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    auto origin = x_->origin(*id);
    auto size = x_->size(*id);
    if (!origin || !size)
        return std::unexpected(std::string("无法读取窗口位置"));
    const PixelRect f = frame_extents(*id);
    return PixelRect{origin->x - f.left, origin->y - f.top, origin->x + size->first + f.right,
                     origin->y + size->second + f.bottom};
}

Result<PixelRect> X11WindowSystem::client_rect(std::string_view label) const {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    auto size = x_->size(*id);
    if (!size)
        return std::unexpected(std::string("无法读取窗口大小"));
    return PixelRect{0, 0, size->first, size->second};
}

Result<PixelPoint> X11WindowSystem::client_origin(std::string_view label) const {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    auto origin = x_->origin(*id);
    if (!origin)
        return std::unexpected(std::string("无法读取窗口位置"));
    return *origin;
}

Result<std::vector<Monitor>> X11WindowSystem::monitors() const {
    auto reply = own(xcb_randr_get_monitors_reply(x_->c, xcb_randr_get_monitors(x_->c, x_->root, 1), nullptr));
    if (!reply)
        return std::unexpected(std::string("无法读取屏幕范围"));
    std::optional<PixelRect> work_area;
    if (x_->ewmh_ready) {
        std::uint32_t desktop = 0;
        xcb_ewmh_get_current_desktop_reply(&x_->ewmh, xcb_ewmh_get_current_desktop(&x_->ewmh, x_->screen), &desktop,
                                           nullptr);
        xcb_ewmh_get_workarea_reply_t areas;
        if (xcb_ewmh_get_workarea_reply(&x_->ewmh, xcb_ewmh_get_workarea(&x_->ewmh, x_->screen), &areas, nullptr)) {
            if (areas.workarea_len > 0) {
                const auto& a = areas.workarea[desktop < areas.workarea_len ? desktop : 0];
                work_area = PixelRect{int(a.x), int(a.y), int(a.x + a.width), int(a.y + a.height)};
            }
            xcb_ewmh_get_workarea_reply_wipe(&areas);
        }
    }
    std::vector<Monitor> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const PixelRect bounds{it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height};
        PixelRect work = work_area ? intersect(bounds, *work_area) : bounds;
        if (work.empty())
            work = bounds;
        monitors.push_back({bounds, work});
    }
    if (monitors.empty())
        return std::unexpected(std::string("无法读取屏幕范围"));
    return monitors;
}

Result<PixelPoint> X11WindowSystem::pointer() const {
    auto reply = own(xcb_query_pointer_reply(x_->c, xcb_query_pointer(x_->c, x_->root), nullptr));
    if (!reply)
        return std::unexpected(std::string("无法读取指针位置"));
    return PixelPoint{reply->root_x, reply->root_y};
}

MouseButtons X11WindowSystem::buttons() const {
    auto reply = own(xcb_query_pointer_reply(x_->c, xcb_query_pointer(x_->c, x_->root), nullptr));
    if (!reply)
        return {};
    return {.left = (reply->mask & XCB_BUTTON_MASK_1) != 0,
            .right = (reply->mask & XCB_BUTTON_MASK_3) != 0,
            .middle = (reply->mask & XCB_BUTTON_MASK_2) != 0};
}

std::string X11WindowSystem::window_at(PixelPoint point) const {
    auto tree = own(xcb_query_tree_reply(x_->c, xcb_query_tree(x_->c, x_->root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Top-level windows are listed bottom to top; a window manager's frame holds our window inside it.
    for (int i = count - 1; i >= 0; --i) {
        auto attributes = own(xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        auto geometry = own(xcb_get_geometry_reply(x_->c, xcb_get_geometry(x_->c, children[i]), nullptr));
        if (!geometry)
            continue;
        const PixelRect outer{geometry->x, geometry->y, geometry->x + geometry->width + 2 * geometry->border_width,
                              geometry->y + geometry->height + 2 * geometry->border_width};
        if (!contains(outer, point))
            continue;
        std::string label = directory_.label_of(children[i]);
        if (label.empty()) {
            auto inner = own(xcb_query_tree_reply(x_->c, xcb_query_tree(x_->c, children[i]), nullptr));
            if (inner) {
                const xcb_window_t* kids = xcb_query_tree_children(inner.get());
                for (int k = 0; k < xcb_query_tree_children_length(inner.get()) && label.empty(); ++k)
                    label = directory_.label_of(kids[k]);
            }
        }
        if (label.empty())
            return {};
        // A shaped window lets the point through outside its shape.
        auto shape = region(label);
        auto rect = window_rect(label);
        if (shape && *shape && rect) {
            const PixelPoint relative{point.x - rect->left, point.y - rect->top};
            if (std::none_of((*shape)->begin(), (*shape)->end(), [&](const PixelRect& r) { return contains(r, relative); }))
                continue;
        }
        return label;
    }
    return {};
}

bool X11WindowSystem::visible(std::string_view label) const {
    auto id = id_of(label);
    if (!id)
        return false;
    auto attributes = own(xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, *id), nullptr));
    // A minimized window is unmapped by the window manager but still shown, as the docking code counts it.
    return attributes && (attributes->map_state == XCB_MAP_STATE_VIEWABLE || x_->iconic(*id));
}

bool X11WindowSystem::minimized(std::string_view label) const {
    auto id = id_of(label);
    return id && (x_->iconic(*id) || (x_->ewmh_ready && x_->has_state(*id, x_->ewmh._NET_WM_STATE_HIDDEN)));
}

Result<std::optional<Region>> X11WindowSystem::region(std::string_view label) const {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    auto shape = bounding_shape(x_->c, *id);
    if (!shape || !*shape)
        return shape;
    // Shapes are relative to the client window; regions to the outer rectangle.
    const PixelRect f = frame_extents(*id);
    for (PixelRect& r : **shape)
        r = {r.left + f.left, r.top + f.top, r.right + f.left, r.bottom + f.top};
    return shape;
}

Result<> X11WindowSystem::set_region(std::string_view label, std::optional<Region> region, bool) {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    std::vector<xcb_void_cookie_t> cookies;
    if (!region) {
        for (auto kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
            cookies.push_back(xcb_shape_mask_checked(x_->c, XCB_SHAPE_SO_SET, kind, *id, 0, 0, XCB_NONE));
    } else {
        const PixelRect f = frame_extents(*id);
        std::vector<xcb_rectangle_t> rects;
        for (const PixelRect& r : *region) {
            if (r.empty())
                continue;
            rects.push_back({static_cast<std::int16_t>(r.left - f.left), static_cast<std::int16_t>(r.top - f.top),
                             static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height())});
        }
        for (auto kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
            cookies.push_back(xcb_shape_rectangles_checked(x_->c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, *id,
                                                           0, 0, static_cast<std::uint32_t>(rects.size()), rects.data()));
    }
    for (auto cookie : cookies)
        if (auto error = own(xcb_request_check(x_->c, cookie)))
            return std::unexpected(x_error_text("设置窗口区域", error.get()));
    return {};
}

Result<> X11WindowSystem::place(std::string_view label, std::optional<PixelRect> target, ZBand band, bool show) {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    const bool managed = x_->window_manager_runs();
    if (band != ZBand::Keep && managed)
        xcb_ewmh_request_change_wm_state(&x_->ewmh, x_->screen, *id,
                                         band == ZBand::AboveAll ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                         x_->ewmh._NET_WM_STATE_ABOVE, 0, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    std::optional<PixelPoint> wanted;
    if (target) {
        // The client's own position: the framework's windows keep the static gravity.
        const PixelRect f = frame_extents(*id);
        directory_.admit_size(label, std::max(1, target->width() - f.left - f.right),
                              std::max(1, target->height() - f.top - f.bottom));
        const std::uint32_t values[] = {static_cast<std::uint32_t>(target->left + f.left),
                                        static_cast<std::uint32_t>(target->top + f.top),
                                        static_cast<std::uint32_t>(std::max(1, target->width() - f.left - f.right)),
                                        static_cast<std::uint32_t>(std::max(1, target->height() - f.top - f.bottom))};
        auto cookie = xcb_configure_window_checked(
            x_->c, *id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
            values);
        if (auto error = own(xcb_request_check(x_->c, cookie)))
            return std::unexpected(x_error_text("移动窗口", error.get()));
        wanted = PixelPoint{target->left + f.left, target->top + f.top};
    }
    if (band == ZBand::AboveAll) {
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(x_->c, *id, XCB_CONFIG_WINDOW_STACK_MODE, above);
    }
    xcb_flush(x_->c);
    if (show)
        if (auto shown = directory_.show_without_activating(label); !shown)
            return shown;
    // A window manager moves the window when it gets to the request: wait for it, briefly, so the next
    // reading sees where the window went.
    if (wanted && managed) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < deadline) {
            auto origin = x_->origin(*id);
            auto size = x_->size(*id);
            if (origin && *origin == *wanted && size &&
                size->first == std::max(1, target->width() - frame_extents(*id).left - frame_extents(*id).right))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return {};
}

Result<> X11WindowSystem::hide(std::string_view label) {
    if (auto hidden = directory_.hide(label); !hidden)
        return hidden;
    // A window shown just before is mapped by the window manager when it gets to the request, which
    // can come after the unmap: a short look later, such a window is hidden again. A window never
    // shown (the panel prepared hidden at start) has no map on its way.
    constexpr int kRounds = 5;
    constexpr auto kLateMapGap = std::chrono::milliseconds(30);
    const bool may_map_late = x_->window_manager_runs() && directory_.ever_shown(label);
    for (int round = 0; round < kRounds && may_map_late; ++round) {
        std::this_thread::sleep_for(kLateMapGap);
        auto id = id_of(label);
        if (!id)
            break;
        auto attributes = own(xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, *id), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            break;
        if (auto again = directory_.hide(label); !again)
            return again;
    }
    return {};
}

Result<> X11WindowSystem::restore(std::string_view label) {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    // Mapping an iconic window asks the window manager for the normal state (ICCCM 4.1.4).
    if (auto hidden = directory_.hide(label); !hidden)
        return hidden;
    if (auto shown = directory_.show_without_activating(label); !shown)
        return shown;
    if (x_->ewmh_ready)
        xcb_ewmh_request_change_wm_state(&x_->ewmh, x_->screen, *id, XCB_EWMH_WM_STATE_REMOVE,
                                         x_->ewmh._NET_WM_STATE_HIDDEN, 0, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(x_->c);
    // The window manager maps it when it gets to the request: wait for it, briefly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (minimized(label) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {};
}

Result<WindowFacts> X11WindowSystem::window_facts(std::uint64_t id) const {
    const auto window = static_cast<xcb_window_t>(id);
    auto origin = x_->origin(window);
    auto size = x_->size(window);
    if (!origin || !size)
        return std::unexpected(std::string("无法读取窗口位置"));
    const PixelRect f = frame_extents(window);
    WindowFacts facts;
    facts.rect = {origin->x - f.left, origin->y - f.top, origin->x + size->first + f.right,
                  origin->y + size->second + f.bottom};
    facts.label = directory_.label_of(window);
    facts.minimized = x_->iconic(window) || x_->has_state(window, x_->ewmh._NET_WM_STATE_HIDDEN);
    if (x_->ewmh_ready) {
        facts.maximized = x_->has_state(window, x_->ewmh._NET_WM_STATE_MAXIMIZED_VERT) &&
                          x_->has_state(window, x_->ewmh._NET_WM_STATE_MAXIMIZED_HORZ);
        facts.fullscreen = x_->has_state(window, x_->ewmh._NET_WM_STATE_FULLSCREEN);
        xcb_ewmh_get_atoms_reply_t types;
        if (xcb_ewmh_get_wm_window_type_reply(&x_->ewmh, xcb_ewmh_get_wm_window_type(&x_->ewmh, window), &types, nullptr)) {
            xcb_atom_t* end = types.atoms + types.atoms_len;
            facts.shell = std::find(types.atoms, end, x_->ewmh._NET_WM_WINDOW_TYPE_DESKTOP) != end ||
                          std::find(types.atoms, end, x_->ewmh._NET_WM_WINDOW_TYPE_DOCK) != end;
            xcb_ewmh_get_atoms_reply_wipe(&types);
        }
    }
    return facts;
}

void X11WindowSystem::watch_root(std::function<void(RootChange)> changed) {
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(x_->c, x_->root, XCB_CW_EVENT_MASK, mask);
    xcb_flush(x_->c);
    root_poll_ = std::make_unique<QTimer>();
    QObject::connect(root_poll_.get(), &QTimer::timeout, [this, changed = std::move(changed)] {
        bool active = false;
        bool stacking = false;
        bool restacked = false;
        while (auto event = own(xcb_poll_for_event(x_->c))) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                active = active || (x_->ewmh_ready && property->atom == x_->ewmh._NET_ACTIVE_WINDOW);
                stacking = stacking || (x_->ewmh_ready && property->atom == x_->ewmh._NET_CLIENT_LIST_STACKING);
            } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY) {
                restacked = true;
            }
        }
        // A window manager publishes the stacking itself; its own restacks are not the news.
        stacking = stacking || (restacked && !x_->window_manager_runs());
        if (active)
            changed(RootChange::ActiveWindow);
        if (stacking)
            changed(RootChange::Stacking);
    });
    root_poll_->start(50);
}

void X11WindowSystem::redraw_desktop(const PixelRect&) {
    // The X server exposes what a window uncovered itself.
}

Result<> X11WindowSystem::set_timer(std::string_view label, unsigned id, unsigned period_ms, std::function<void()> fire) {
    auto& timer = timers_[{std::string(label), id}];
    if (!timer)
        timer = std::make_unique<QTimer>();
    timer->disconnect();
    QObject::connect(timer.get(), &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    timer->start(static_cast<int>(period_ms));
    return {};
}

void X11WindowSystem::kill_timer(std::string_view label, unsigned id) {
    auto found = timers_.find({std::string(label), id});
    if (found == timers_.end())
        return;
    // The timer may be the one firing now: stop it and let the event loop delete it.
    found->second->stop();
    found->second.release()->deleteLater();
    timers_.erase(found);
}

std::optional<std::uint64_t> X11WindowSystem::now_ms() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

Result<std::vector<StackedWindow>> X11WindowSystem::stacking() const {
    std::vector<xcb_window_t> ids;
    xcb_ewmh_get_windows_reply_t clients;
    if (x_->window_manager_runs() &&
        xcb_ewmh_get_client_list_stacking_reply(&x_->ewmh, xcb_ewmh_get_client_list_stacking(&x_->ewmh, x_->screen),
                                                &clients, nullptr)) {
        ids.assign(clients.windows, clients.windows + clients.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&clients);
    } else {
        auto tree = own(xcb_query_tree_reply(x_->c, xcb_query_tree(x_->c, x_->root), nullptr));
        if (!tree)
            return std::unexpected(std::string("无法读取窗口层级"));
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<StackedWindow> stack;
    for (xcb_window_t id : ids) {
        StackedWindow w{id, directory_.label_of(id), false, false};
        if (x_->ewmh_ready) {
            xcb_ewmh_get_atoms_reply_t types;
            if (xcb_ewmh_get_wm_window_type_reply(&x_->ewmh, xcb_ewmh_get_wm_window_type(&x_->ewmh, id), &types, nullptr)) {
                xcb_atom_t* const end = types.atoms + types.atoms_len;
                w.desktop = std::find(types.atoms, end, x_->ewmh._NET_WM_WINDOW_TYPE_DESKTOP) != end;
                // Panels and trays stay above the ordinary windows as a pinned window does.
                w.topmost = std::find(types.atoms, end, x_->ewmh._NET_WM_WINDOW_TYPE_DOCK) != end;
                xcb_ewmh_get_atoms_reply_wipe(&types);
            }
            w.topmost = w.topmost || x_->has_state(id, x_->ewmh._NET_WM_STATE_ABOVE);
        }
        stack.push_back(std::move(w));
    }
    return stack;
}

std::optional<std::uint64_t> X11WindowSystem::foreground() const {
    xcb_window_t active = 0;
    if (!x_->ewmh_ready ||
        !xcb_ewmh_get_active_window_reply(&x_->ewmh, xcb_ewmh_get_active_window(&x_->ewmh, x_->screen), &active, nullptr) ||
        active == 0)
        return std::nullopt;
    return active;
}

Result<> X11WindowSystem::restack_below(std::string_view label, std::optional<std::uint64_t> sibling) {
    auto id = id_of(label);
    if (!id)
        return std::unexpected(std::move(id.error()));
    if (x_->window_manager_runs()) {
        // The manager stacks its frames: ask it. Without a sibling the window goes to the top of its band.
        xcb_ewmh_request_restack_window(&x_->ewmh, x_->screen, *id, sibling ? static_cast<xcb_window_t>(*sibling) : 0,
                                        sibling ? XCB_STACK_MODE_BELOW : XCB_STACK_MODE_ABOVE);
        xcb_flush(x_->c);
        return {};
    }
    std::vector<std::uint32_t> values;
    std::uint16_t mask = XCB_CONFIG_WINDOW_STACK_MODE;
    if (sibling) {
        mask |= XCB_CONFIG_WINDOW_SIBLING;
        values = {static_cast<std::uint32_t>(*sibling), XCB_STACK_MODE_BELOW};
    } else {
        values = {XCB_STACK_MODE_ABOVE};
    }
    auto cookie = xcb_configure_window_checked(x_->c, *id, mask, values.data());
    if (auto error = own(xcb_request_check(x_->c, cookie)))
        return std::unexpected(x_error_text("调整窗口层级", error.get()));
    return {};
}

Result<std::optional<Region>> read_bounding_shape(std::uint32_t window, const std::optional<std::string>& display) {
    auto connection = X11WindowSystem::Connection::open(display);
    if (!connection)
        return std::unexpected(connection.error());
    return bounding_shape((*connection)->c, window);
}

}  // namespace quorvelle::platform::linux_x11
