// The calendar's X11 desktop layer on a private server without a window manager: the pinned states
// written, read and put back beside the framework's own hints, the window joining the desktop (typed,
// lowered, at its place) and leaving it, and another program's desktop window refusing the calendar.
#include "platform/linux/x11_desktop_layer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/linux/xcb_server_test.h"

namespace quorvelle::platform::linux_x11 {
namespace {

// Stands in for the calendar's own surface with fixed answers; only id changes, empty until
// SetUp() gives it a plain X window to work on.
class TestSurface final : public CalendarSurface {
  public:
    std::optional<std::uint32_t> id;
    [[nodiscard]] std::optional<std::uint32_t> window_id() const override { return id; }
    [[nodiscard]] unsigned dpi() const override { return 96; }
    [[nodiscard]] double scale() const override { return 1; }
    [[nodiscard]] bool visible() const override { return true; }
    Result<> grab(std::function<void(Result<FrameSize>)>) override { return {}; }
    void release_framework_pointer() override {}
};

class X11DesktopLayerTest : public XcbServerTest {
  protected:
    void SetUp() override {
        start_server();
        // SetUp() goes on after start_server() returns, whatever came of it, so this check stops
        // it before any window is made.
        if (!server_ready())
            return;
        calendar_ = make_window(100, 80, 400, 300);
        surface_.id = calendar_;
        auto opened = X11DesktopLayer::open(surface_, server_->display());
        ASSERT_TRUE(opened) << opened.error();
        layer_ = std::move(*opened);
    }

    void TearDown() override {
        // The layer was opened on surface_ and on this server's display, so it goes before the
        // base class's TearDown().
        layer_.reset();
        XcbServerTest::TearDown();
    }

    void set(std::uint32_t window, const char* property, xcb_atom_t type, std::vector<std::uint32_t> values) {
        // Replaces the whole property, so values left from an earlier call don't linger. The
        // length counts 32-bit items, not bytes. xcb only queues the request, hence the sync()
        // before the layer is asked about it.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        sync();
    }

    std::vector<std::uint32_t> get(std::uint32_t window, const char* property, xcb_atom_t type) {
        // Reads at most 64 items. A missing property answers with format 0 and one of another type
        // with no data, so both come back as an empty vector, as a failed request does.
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(property), type, 0, 64), nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            // The length comes in bytes: five hints are 20 bytes, and 20 / 4 gives 5 values.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool mapped(std::uint32_t window) {
        auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        // Mapped but unviewable counts as shown too; a failed request counts as not shown.
        const bool shown = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
        return shown;
    }

    std::uint32_t calendar_ = 0;
    TestSurface surface_;
    std::unique_ptr<X11DesktopLayer> layer_;
};

TEST_F(X11DesktopLayerTest, PinnedStatesAreWrittenBesideTheFrameworksHintsAndPutBack) {
    const xcb_atom_t motif = atom("_MOTIF_WM_HINTS");
    // As the framework leaves a frameless window: no decorations, functions not named.
    set(calendar_, "_MOTIF_WM_HINTS", motif, {2, 0, 0, 0, 0});
    set(calendar_, "_NET_WM_STATE", XCB_ATOM_ATOM, {atom("_NET_WM_STATE_SKIP_TASKBAR")});
    // Only skip_taskbar was set by hand. The window still counts as minimisable because flags 2
    // speaks of decorations alone and restricts no function.
    const auto before = layer_->pin_states();
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(*before, (PinStates{.below = false, .skip_taskbar = true, .skip_pager = false, .minimisable = true}));

    const PinStates pinned{.below = true, .skip_taskbar = true, .skip_pager = true, .minimisable = false};
    ASSERT_TRUE(layer_->set_pin_states(pinned));
    sync();
    EXPECT_EQ(layer_->pin_states().value(), pinned);
    // The order of the atoms in the property is free, so each is looked for by itself.
    const auto states = get(calendar_, "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (const char* name : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::ranges::find(states, atom(name)), states.end()) << name;
    // Every function but minimise; still undecorated.
    EXPECT_EQ(get(calendar_, "_MOTIF_WM_HINTS", motif), (std::vector<std::uint32_t>{3, 1 | 8, 0, 0, 0}));

    ASSERT_TRUE(layer_->set_pin_states(*before));
    EXPECT_EQ(layer_->pin_states().value(), *before);
    // The exact list is compared here: below and skip_pager must be gone, and the state that was
    // there before pinning must have survived.
    EXPECT_EQ(get(calendar_, "_NET_WM_STATE", XCB_ATOM_ATOM), (std::vector<std::uint32_t>{atom("_NET_WM_STATE_SKIP_TASKBAR")}));
}

TEST_F(X11DesktopLayerTest, TheWindowJoinsTheDesktopLoweredAtItsPlaceAndLeavesItMapped) {
    xcb_map_window(c_, calendar_);
    const std::uint32_t other = make_window(0, 0, 300, 300);
    xcb_map_window(c_, other);
    sync();
    ASSERT_TRUE(layer_->join_desktop());
    sync();
    EXPECT_EQ(get(calendar_, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM), (std::vector<std::uint32_t>{atom("_NET_WM_WINDOW_TYPE_DESKTOP")}));
    EXPECT_TRUE(mapped(calendar_));
    // The rectangle holds edges, not a size: 100 + 400 = 500 and 80 + 300 = 380, the place the
    // window was made at.
    EXPECT_EQ(layer_->client_rect().value(), (PixelRect{100, 80, 500, 380}));
    // The server lists the root's children from bottom to top, so index 0 is the lowest window.
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr);
    ASSERT_NE(tree, nullptr);
    ASSERT_GE(xcb_query_tree_children_length(tree), 2);
    // Without a manager that knows the type, it goes below every other window.
    EXPECT_EQ(xcb_query_tree_children(tree)[0], calendar_);
    std::free(tree);

    ASSERT_TRUE(layer_->leave_desktop());
    sync();
    EXPECT_EQ(get(calendar_, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM), (std::vector<std::uint32_t>{atom("_NET_WM_WINDOW_TYPE_NORMAL")}));
    EXPECT_TRUE(mapped(calendar_));
}

TEST_F(X11DesktopLayerTest, AnotherProgramsDesktopOverTheCalendarLeavesNoPlaceForIt) {
    // The same area as calendar_, written as edges. With no desktop window about, the first check
    // passes.
    const PixelRect client{100, 80, 500, 380};
    EXPECT_TRUE(layer_->check_host(client));
    // Covers the whole client area, but make_window() alone doesn't show it; the refusal has to
    // wait for the map request below.
    const std::uint32_t desktop = make_window(0, 0, 800, 600);
    set(desktop, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {atom("_NET_WM_WINDOW_TYPE_DESKTOP")});
    // Not shown: not there.
    EXPECT_TRUE(layer_->check_host(client));
    xcb_map_window(c_, desktop);
    sync();
    const auto refused = layer_->check_host(client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "未找到位于桌面图标下方的可用 Windows 显示层，日历未裁切；请稍后重试");
    // One beside the calendar is its host.
    const std::uint32_t values[] = {600, 0, 200, 200};
    // The values are read in the order of the mask bits: x, y, width, height. The desktop now
    // spans 600 to 800 across, clear of the client, which ends at 500.
    xcb_configure_window(c_, desktop, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
    EXPECT_TRUE(layer_->check_host(client));
}

}  // namespace
}  // namespace quorvelle::platform::linux_x11
