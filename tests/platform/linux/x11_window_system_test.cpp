/*
 * Runs X11WindowSystem, and the edge docking code on top of it, against a private X server with
 * plain windows. The test's own connection makes windows, sets properties and moves the pointer,
 * while the window system is opened separately by display name. Requests on one connection have no
 * fixed order with those on another, so the tests wait for the server before they ask the window
 * system. The docking tests also need a Qt application, whose events are pumped by hand for at
 * most two seconds until the expected state is reached.
 */
#include "platform/linux/x11_window_system.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>
#include <memory>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/linux/recording_app.h"
#include "platform/linux/xcb_server_test.h"
#include "windows/edge_docking.h"
#include "windows/edge_placement.h"

namespace quorvelle::platform::linux_x11 {
namespace {

// Plain X windows by label on the test's own connection, standing in for the framework's.
class TestDirectory final : public WindowDirectory {
  public:
    // The connection is borrowed, not owned, and must outlive the directory.
    explicit TestDirectory(xcb_connection_t* c) : c_(c) {}

    void add(const std::string& label, std::uint32_t id) { ids_[label] = id; }

    [[nodiscard]] std::optional<std::uint32_t> window_id(std::string_view label) const override {
        auto found = ids_.find(std::string(label));
        return found == ids_.end() ? std::nullopt : std::optional(found->second);
    }
    // An empty label means the window is not in the directory, which is how windows of other
    // programs show up in the tests.
    [[nodiscard]] std::string label_of(std::uint32_t id) const override {
        for (const auto& [label, window] : ids_)
            if (window == id)
                return label;
        return {};
    }
    // Every label gets 144 DPI, a scale of 1.5 over 96. The tab width in the rail test is worked
    // out from it.
    [[nodiscard]] unsigned dpi(std::string_view) const override { return 144; }
    Result<> show_without_activating(std::string_view label) override { return map(label, true); }
    Result<> hide(std::string_view label) override { return map(label, false); }
    // Stays true after hide(): map() only ever adds to shown_.
    [[nodiscard]] bool ever_shown(std::string_view label) const override { return shown_.contains(std::string(label)); }
    void admit_size(std::string_view, int, int) override {}

  private:
    // An unknown label fails before anything is recorded or sent.
    Result<> map(std::string_view label, bool shown) {
        auto id = window_id(label);
        if (!id)
            return std::unexpected(std::string("no window"));
        if (shown)
            shown_.insert(std::string(label));
        shown ? xcb_map_window(c_, *id) : xcb_unmap_window(c_, *id);
        // The reply can't come until the server has handled the requests before it on this
        // connection, so the window is mapped or unmapped by the time this returns.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return {};
    }

    xcb_connection_t* c_;
    std::map<std::string, std::uint32_t> ids_;
    std::set<std::string> shown_;
};

class X11WindowSystemTest : public XcbServerTest {
  protected:
    void SetUp() override {
        start_server();
        if (!server_ready())
            return;
        directory_ = std::make_unique<TestDirectory>(c_);
        // Spans 100 to 300 across and 50 to 200 down; the points and rectangles in the tests below
        // are chosen against these edges.
        main_ = make_window(100, 50, 200, 150);
        directory_->add("main", main_);
        auto opened = X11WindowSystem::open(*directory_, server_->display());
        ASSERT_TRUE(opened) << opened.error();
        ws_ = std::move(*opened);
        ASSERT_TRUE(directory_->show_without_activating("main"));
    }

    void TearDown() override {
        // The window system was opened on *directory_ and on this display, so it goes while both
        // still exist.
        ws_.reset();
        XcbServerTest::TearDown();
    }

    void set_work_area(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        // The property holds position and size, whereas PixelRect holds edges.
        const std::uint32_t area[] = {x, y, w, h};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4,
                            area);
        sync();
    }

    std::unique_ptr<TestDirectory> directory_;
    std::unique_ptr<X11WindowSystem> ws_;
    std::uint32_t main_ = 0;
};

TEST_F(X11WindowSystemTest, ReadsTheWindowTheMonitorAndItsWorkArea) {
    EXPECT_EQ(ws_->window_rect("main").value(), (PixelRect{100, 50, 300, 200}));
    // The client rectangle is relative to the window itself; client_origin() says where it lies on
    // the screen.
    EXPECT_EQ(ws_->client_rect("main").value(), (PixelRect{0, 0, 200, 150}));
    EXPECT_EQ(ws_->client_origin("main").value(), (PixelPoint{100, 50}));
    EXPECT_EQ(ws_->dpi("main").value(), 144u);
    EXPECT_TRUE(ws_->visible("main"));
    EXPECT_FALSE(ws_->minimized("main"));
    EXPECT_FALSE(ws_->window_rect("foo"));

    auto monitors = ws_->monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_EQ(monitors->front().bounds, (PixelRect{0, 0, 800, 600}));
    // No work area has been set yet, so the whole monitor counts as one.
    EXPECT_EQ(monitors->front().work, (PixelRect{0, 0, 800, 600}));
    // The desktop's work area is cut to the monitor.
    set_work_area(0, 24, 900, 560);
    // The right edge 0 + 900 is cut to 800, and the bottom is 24 + 560 = 584, which already fits.
    EXPECT_EQ(ws_->monitors()->front().work, (PixelRect{0, 24, 800, 584}));
}

TEST_F(X11WindowSystemTest, PlacesAndHidesTheWindow) {
    ASSERT_TRUE(ws_->place("main", PixelRect{10, 20, 170, 320}, ZBand::AboveAll, false));
    EXPECT_EQ(ws_->window_rect("main").value(), (PixelRect{10, 20, 170, 320}));
    // Without a rectangle the window keeps the place it has.
    ASSERT_TRUE(ws_->place("main", std::nullopt, ZBand::Keep, false));
    EXPECT_EQ(ws_->window_rect("main").value(), (PixelRect{10, 20, 170, 320}));
    ASSERT_TRUE(ws_->hide("main"));
    EXPECT_FALSE(ws_->visible("main"));
    // The last argument shows the window again after hide(), with no new place given.
    ASSERT_TRUE(ws_->place("main", std::nullopt, ZBand::Keep, true));
    EXPECT_TRUE(ws_->visible("main"));
}

// Three answers are kept apart: no shape at all (nullopt), a shape that leaves nothing of the
// window (an empty Region), and a list of rectangles.
TEST_F(X11WindowSystemTest, RegionsAreTheWindowsShape) {
    EXPECT_EQ(ws_->region("main").value(), std::nullopt);
    const Region tab{{0, 0, 50, 20}, {10, 20, 40, 60}};
    ASSERT_TRUE(ws_->set_region("main", tab, true));
    EXPECT_EQ(ws_->region("main").value(), tab);
    // Asks the server by window id, so the shape is shown to be set there and not just remembered
    // by the window system.
    EXPECT_EQ(read_bounding_shape(main_, server_->display()).value(), tab);
    ASSERT_TRUE(ws_->set_region("main", Region{}, true));
    EXPECT_EQ(ws_->region("main").value(), Region{});
    ASSERT_TRUE(ws_->set_region("main", std::nullopt, true));
    EXPECT_EQ(ws_->region("main").value(), std::nullopt);
}

TEST_F(X11WindowSystemTest, ThePointerAndTheWindowUnderIt) {
    // With no source window and the root as destination, the coordinates are absolute.
    xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, 150, 100);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    EXPECT_EQ(ws_->pointer().value(), (PixelPoint{150, 100}));
    EXPECT_FALSE(ws_->buttons().left);
    EXPECT_EQ(ws_->window_at({150, 100}), "main");
    // Neither the root nor a foreign window has a label, so both give an empty string.
    EXPECT_EQ(ws_->window_at({400, 400}), "");
    // Outside the shape the point reaches what lies below.
    ASSERT_TRUE(ws_->set_region("main", Region{{0, 0, 10, 10}}, true));
    EXPECT_EQ(ws_->window_at({150, 100}), "");
    // The region is relative to the window: 10 by 10 from its corner is 100 to 110 across and 50
    // to 60 down on the screen. The point 105,55 is inside it and 150,100 is not.
    EXPECT_EQ(ws_->window_at({105, 55}), "main");
    // A window of another program above it hides it.
    ASSERT_TRUE(ws_->set_region("main", std::nullopt, true));
    // Covers 120 to 220 by 60 to 160, and so the point 150,100.
    const std::uint32_t other = make_window(120, 60, 100, 100);
    xcb_map_window(c_, other);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    EXPECT_EQ(ws_->window_at({150, 100}), "");
}

TEST_F(X11WindowSystemTest, StacksTheWindowAboveOrBelowAnother) {
    const std::uint32_t desktop = make_window(0, 0, 800, 600);
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    // This type is what marks the window as a desktop in the stacking.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, desktop, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    xcb_map_window(c_, desktop);
    sync();
    // Cuts the stacking down to the two windows of interest, so others on the root can't upset the
    // comparison. The list runs from bottom to top.
    auto order = [&] {
        std::vector<std::uint64_t> ids;
        const auto stack = ws_->stacking().value();
        for (const StackedWindow& w : stack)
            if (w.id == main_ || w.id == desktop)
                ids.push_back(w.id);
        return ids;
    };
    // The desktop was mapped last and lies on top.
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{main_, desktop}));
    const auto stack = ws_->stacking().value();
    for (const StackedWindow& w : stack) {
        if (w.id == desktop) {
            EXPECT_TRUE(w.desktop);
        }
        if (w.id == main_) {
            EXPECT_EQ(w.label, "main");
        }
    }
    // With no window to go below, the panel goes to the top.
    ASSERT_TRUE(ws_->restack_below("main", std::nullopt));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{desktop, main_}));
    ASSERT_TRUE(ws_->restack_below("main", desktop));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{main_, desktop}));
}

// Without a window manager the stacking is the root's children: a desktop host mapped above the
// collapsed panel is seen on the root and the panel is put back above it.
TEST_F(X11WindowSystemTest, TheDesktopHostComingAboveACollapsedPanelIsSeenAndRepaired) {
    // Qt keeps a reference to argc, so it has to outlive the application object.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    windows::WindowPolicy policy;
    policy.always_on_top = false;
    windows::DockState dock;
    const windows::Docking d{*ws_, policy, dock};
    // 160 pixels wide and flush with the right edge of the 800 pixel screen.
    ASSERT_TRUE(ws_->place("main", PixelRect{640, 50, 800, 200}, ZBand::Keep, false));
    // Checks the starting point: the docking code must take the window at this place for a
    // collapsed panel, or there would be nothing to repair.
    ASSERT_TRUE(windows::is_docked_collapsed(d, "main", windows::RailPlacement::Rail));
    int changes = 0;
    // The handler restacks windows itself and may be called again for its own change, so the test
    // asks only for more than zero changes, not for a number.
    ws_->watch_root([&](X11WindowSystem::RootChange change) {
        if (change != X11WindowSystem::RootChange::Stacking)
            return;
        ++changes;
        // Kept in a local: a range over the temporary's value() would outlive it.
        const auto stack = ws_->stacking().value();
        for (const StackedWindow& w : stack)
            if (w.desktop)
                windows::reorder_docked_window(*ws_, "main", w.id);
    });
    const std::uint32_t desktop = make_window(0, 0, 800, 600);
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, desktop, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    xcb_map_window(c_, desktop);
    sync();
    auto main_on_top = [&] {
        const auto stack = ws_->stacking().value();
        // The last entry is the topmost window. back() needs a list that isn't empty.
        return !stack.empty() && stack.back().id == main_;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The repair is driven from the event loop, so nothing happens unless events are pumped here.
    while (std::chrono::steady_clock::now() < until && !main_on_top())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(main_on_top());
    EXPECT_TRUE(ws_->window_facts(desktop).value().shell);
}

TEST_F(X11WindowSystemTest, MinimizedIsIconicAndFullScreenIsTheWindowsOwnState) {
    EXPECT_FALSE(ws_->minimized("main"));
    const xcb_atom_t wm_state = atom("WM_STATE");
    // 3 is the iconic state of the ICCCM, followed by the icon window, here none. The property
    // serves as its own type.
    const std::uint32_t iconic[] = {3, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, main_, wm_state, wm_state, 32, 2, iconic);
    sync();
    EXPECT_TRUE(ws_->minimized("main"));
    EXPECT_TRUE(ws_->window_facts(main_).value().minimized);
    // The window manager unmaps a minimized window; it still counts as shown.
    xcb_unmap_window(c_, main_);
    sync();
    EXPECT_TRUE(ws_->visible("main"));
    ASSERT_TRUE(ws_->restore("main"));
    EXPECT_EQ(ws_->window_facts(main_).value().label, "main");

    const std::uint32_t video = make_window(0, 0, 800, 600);
    // A state the window carries itself. It is never mapped here, and its facts can be read all
    // the same.
    const xcb_atom_t full = atom("_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, video, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &full);
    sync();
    const auto facts = ws_->window_facts(video).value();
    EXPECT_TRUE(facts.fullscreen);
    EXPECT_FALSE(facts.maximized);
    EXPECT_FALSE(facts.shell);
    EXPECT_EQ(facts.rect, (PixelRect{0, 0, 800, 600}));
    EXPECT_TRUE(facts.label.empty());
}

// The poller on a real server and the real clock: a hidden panel unmaps when the pointer leaves it and
// maps again when the pointer reaches the screen's last column.
TEST_F(X11WindowSystemTest, AHiddenPanelFollowsThePointerToTheScreensEdge) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    set_work_area(0, 0, 800, 600);
    windows::WindowPolicy policy;
    policy.rail_placement = static_cast<std::uint64_t>(windows::RailPlacement::RightHidden);
    policy.surface_configured = true;
    policy.surface_acknowledged = true;
    policy.login_required = false;
    windows::DockState dock;
    RecordingApp recorder;
    // Flush with the screen's right edge, covering 600 to 800 across and 50 to 200 down.
    ASSERT_TRUE(ws_->place("main", PixelRect{600, 50, 800, 200}, ZBand::Keep, false));
    // The policy is shared, not copied: the docking code sets collapsed in it and the test reads
    // it below.
    windows::EdgeDocking edge(recorder, {*ws_, policy, dock});
    QTimer poller;
    // The scheduler passed in runs each tick at once on this thread, so the test and the poller
    // never touch the policy at the same time.
    QObject::connect(&poller, &QTimer::timeout, [&] { edge.round([](std::function<void()> tick) { tick(); return true; }); });
    poller.start(windows::kEdgePollPeriodMs);
    // Asks the condition once more after the loop, so a change in the last round before the
    // deadline still counts.
    auto pump = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    auto warp = [&](int x, int y) {
        xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, x, y);
        sync();
    };

    // Well outside the panel, whose left edge is at 600.
    warp(300, 300);
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump([&] { return !ws_->visible("main"); }));
    // The collapse must wait for a delay and not follow the first poll that finds the pointer
    // gone.
    EXPECT_GE(std::chrono::steady_clock::now() - left, std::chrono::milliseconds(120));
    EXPECT_TRUE(policy.collapsed);
    // The whole list is compared, so a collapse reported twice fails.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"native-window-collapsed"});

    // Columns run from 0 to 799, so this is the last one; row 100 is within the panel's 50 to 200.
    warp(799, 100);
    ASSERT_TRUE(pump([&] { return ws_->visible("main"); }));
    EXPECT_FALSE(policy.collapsed);
    // The panel comes back exactly where it was hidden.
    EXPECT_EQ(ws_->window_rect("main").value(), (PixelRect{600, 50, 800, 200}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"native-window-collapsed", "native-window-expanded"}));
}

// The side rail's collapse on a real server: blank at once, the tab's shape when the tab timer fires.
TEST_F(X11WindowSystemTest, ARailCollapseBlanksTheWindowThenShapesItsTab) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    const std::uint32_t wide = make_window(100, 50, 600, 500);
    directory_->add("wide", wide);
    ASSERT_TRUE(directory_->show_without_activating("wide"));
    windows::WindowPolicy policy;
    windows::DockState dock;
    {
        // The accessor asks for the lock as an argument. The inner block ends before the collapse,
        // so the lock is not held while the docking code runs.
        auto lock = dock.lock_rail_tab_shapes();
        auto& shapes = dock.rail_tab_shapes(lock);
        shapes.shapes = std::vector<windows::TabShape>{{10, 20, 40, 30, 6, 6, 6, 6}};
        shapes.window = "wide";
    }
    const windows::Docking d{*ws_, policy, dock};
    auto collapsed = windows::apply_collapsed_tab_region(
        d, "wide", {.expanded = false, .width = 400, .height = 300, .placement = windows::RailPlacement::Rail});
    ASSERT_TRUE(collapsed) << collapsed.error();
    // At 144 DPI the tab is round(144 × 1.5) + round(12 × 1.5) + ceil(2 × 1.5) = 237 pixels wide.
    EXPECT_EQ(ws_->window_rect("wide")->width(), 237);
    // Empty, not nullopt: an unshaped window would show in full until the tab is cut.
    EXPECT_EQ(read_bounding_shape(wide, server_->display()).value(), Region{});

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The timer that sets the tab's shape can fire only while events are processed. If it never
    // does, the loop ends at the deadline and the check for an empty shape fails.
    while (std::chrono::steady_clock::now() < until && read_bounding_shape(wide, server_->display()).value() == Region{})
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    auto tab = read_bounding_shape(wide, server_->display()).value();
    ASSERT_TRUE(tab.has_value());
    ASSERT_FALSE(tab->empty());
    // The shape may consist of several rectangles of different widths, so the tab's edge is the
    // furthest right of them: 237 - 3 = 234.
    int right = 0;
    for (const auto& r : *tab)
        right = std::max(right, r.right);
    EXPECT_EQ(right, 237 - 3) << "the tab ends ceil(2 × 1.5) short of the client's right edge";
}

}  // namespace
}  // namespace quorvelle::platform::linux_x11
