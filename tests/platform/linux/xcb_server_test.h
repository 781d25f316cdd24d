// A private Xvfb without a window manager and a plain XCB connection to it, for the tests of our X11
// layers: windows go exactly where they are asked to, and properties are read back as written.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/linux/xvfb.h"

namespace quorvelle::platform::linux_x11 {

class XcbServerTest : public ::testing::Test {
  protected:
    // Starts the server and connects; a fixture's SetUp calls it first and returns when it skipped or failed.
    void start_server() {
        if (!on_path("Xvfb"))
            GTEST_SKIP() << "Xvfb is needed";
        server_.emplace("800x600x24");
        ASSERT_TRUE(server_->display().has_value()) << "Xvfb did not start";
        c_ = xcb_connect(server_->display()->c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c_));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }

    [[nodiscard]] bool server_ready() const { return c_ != nullptr && !HasFatalFailure() && !IsSkipped(); }

    void TearDown() override {
        if (c_)
            xcb_disconnect(c_);
        c_ = nullptr;
    }

    std::uint32_t make_window(int x, int y, int width, int height) {
        const std::uint32_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen_->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, 0, nullptr);
        sync();
        return id;
    }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }

    // A round trip, so every request before it has reached the server.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    std::optional<Xvfb> server_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace quorvelle::platform::linux_x11
