/*
 * Checks which event names are accepted and how the hub keeps listeners per window. listen() gives
 * an id, unlisten() ends that one listener, forget_window() ends all of a window's, and emit() and
 * emit_to() hand the event to the function given to the constructor.
 */
#include "app/event_hub.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace quorvelle::app {
namespace {

TEST(EventNames, AllowLettersDigitsAndFourMarks) {
    for (const char* name : {"window:moved", "note-window-state", "a/b_c", "X1"}) {
        EXPECT_TRUE(is_valid_event_name(name)) << name;
    }
    for (const char* name : {"", "a b", "a.b", "事件", "a\nb", "a*"})
        EXPECT_FALSE(is_valid_event_name(name)) << name;
}

TEST(EventHub, ForgetsTheListenersOfAWindowThatWentAway) {
    std::vector<std::tuple<std::string, std::string, std::string>> delivered;
    EventHub hub([&](std::string_view label, std::string_view event, const std::string& payload, std::string_view) {
        delivered.emplace_back(std::string(label), std::string(event), payload);
    });
    const auto a = hub.listen("note-1", "e");
    const auto b = hub.listen("note-1", "e");
    ASSERT_TRUE(hub.listen("main", "e"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    hub.unlisten("note-1", "e", *a);
    EXPECT_TRUE(hub.listens("note-1", "e")) << "one listener of two ended";
    hub.unlisten("note-1", "e", 999);
    hub.forget_window("note-1");
    EXPECT_FALSE(hub.listens("note-1", "e"));
    hub.emit("e", {{"text", "\xff"}});
    hub.emit_to("note-1", "e", nullptr);
    // Both sends come after note-1 was forgotten, so the single delivery is main's share of
    // emit(); emit_to() found no listener and stayed silent.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(std::get<0>(delivered[0]), "main");
    // Text that is not UTF-8 is replaced, never thrown at the caller.
    EXPECT_EQ(std::get<2>(delivered[0]), "{\"text\":\"\xEF\xBF\xBD\"}");
}

TEST(EventHub, AWindowHoldsAtMostTheLimitOfListeners) {
    EventHub hub([](std::string_view, std::string_view, const std::string&, std::string_view) {});
    std::uint32_t first = 0;
    for (std::size_t n = 0; n < kMaxListenersPerWindow; ++n) {
        // Spread over several events: the limit counts the window's listeners, not one event's.
        auto id = hub.listen("note-1", n % 2 ? "a" : "b");
        ASSERT_TRUE(id) << n;
        if (n == 0)
            first = *id;
    }
    const auto refused = hub.listen("note-1", "c");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "a window may hold at most 1000 event listeners");
    EXPECT_FALSE(hub.listens("note-1", "c"));
    EXPECT_TRUE(hub.listen("main", "c")) << "other windows have their own";
    // The first id was given at n = 0, an even number, so it belongs to event b and is ended under
    // that name. This leaves 999 listeners, and the next listen() makes 1000 again.
    hub.unlisten("note-1", "b", first);
    EXPECT_TRUE(hub.listen("note-1", "c")) << "an ended listener frees its place";
    // The window is full again here, so the listen() below passes only if its count went back as
    // well.
    hub.forget_window("note-1");
    EXPECT_TRUE(hub.listen("note-1", "c"));
}

}  // namespace
}  // namespace quorvelle::app
