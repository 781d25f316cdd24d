#include "windows/app_tooltip.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_overlay_windows.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_window_system.h"
#include "platform/system_fonts.h"
#include "util/task_pool.h"

namespace quorvelle::windows {
namespace {

using commands::Json;

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(TooltipTextTest, KeepsTheFirst200CharactersOfAtMost2000Bytes) {
    EXPECT_EQ(tooltip_text(std::string(2001, 'a'), 1, 1).error(), "无效的提示内容");
    EXPECT_EQ(tooltip_text("a", std::numeric_limits<double>::infinity(), 1).error(), "无效的提示内容");
    EXPECT_EQ(tooltip_text("a", 1, std::nan("")).error(), "无效的提示内容");
    EXPECT_EQ(*tooltip_text(std::string(2000, 'a'), 1, 1), std::string(200, 'a'));
    EXPECT_EQ(*tooltip_text(repeat("字", 300), 1, 1), repeat("字", 200));
    EXPECT_EQ(*tooltip_text("", 1, 1), "");
}

class AppTooltipTest : public ::testing::Test {
  protected:
    AppTooltipTest() {
        app.registry.manage(std::shared_ptr<platform::WindowSystem>(desktop));
        app.registry.manage(std::shared_ptr<platform::OverlayWindows>(overlays));
        desktop->add("main", {1000, 100, 1500, 900});
    }

    commands::Outcome call(const std::string& name, const Json& args, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        commands::Dispatcher dispatcher(app, pool,
                                        {show_app_tooltip_command(), hide_app_tooltip_command(),
                                         list_system_fonts_command()});
        EXPECT_TRUE(dispatcher.invoke_handler(fakes::make_invocation(name, args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().front();
    }

    commands::Outcome show(const std::string& text, double x, double y, const std::string& caller = "main",
                           std::uint32_t bg = 0x101010) {
        return call("show_app_tooltip", {{"text", text}, {"x", x}, {"y", y}, {"bg", bg}, {"fg", 0xFFFFFF}}, caller);
    }

    [[nodiscard]] const fakes::FakeOverlay& tip(const std::string& owner = "main") const {
        return overlays->overlay(AppTooltips::overlay_name(owner));
    }

    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<fakes::FakeWindowSystem> desktop = std::make_shared<fakes::FakeWindowSystem>();
    std::shared_ptr<fakes::FakeOverlayWindows> overlays = std::make_shared<fakes::FakeOverlayWindows>();
};

TEST_F(AppTooltipTest, ShowsLeftOfThePointAndGoesAfter1500Ms) {
    desktop->set_pointer({1100, 150});
    ASSERT_TRUE(show("提示", 100, 50).ok);
    // "提示" is 6 bytes: 42 × 16 px of text, 56 × 26 with the insets.
    EXPECT_EQ(tip().rect, (platform::PixelRect{1100 - 56 - 7, 150 - 13, 1100 - 7, 150 + 13}));
    EXPECT_TRUE(tip().visible);
    EXPECT_EQ(tip().picture.front().colour, 0x101010u);
    desktop->advance(1499);
    EXPECT_TRUE(tip().visible);
    desktop->advance(1);
    EXPECT_FALSE(tip().visible);
}

TEST_F(AppTooltipTest, ALongTextIsCappedAtTheScaledLimits) {
    for (const unsigned dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        desktop->window("main").dpi = dpi;
        desktop->set_pointer({1100, 100 + int(std::lround(50 * dpi / 96.0))});
        ASSERT_TRUE(show(repeat("字", 300), 100, 50).ok);
        const double f = dpi / 96.0;
        EXPECT_EQ(tip().rect.width(), std::lround(234 * f));
        EXPECT_EQ(tip().rect.height(), std::lround(100 * f));
    }
}

TEST_F(AppTooltipTest, AStaleRequestHidesInsteadAndTheWorkAreaClamps) {
    desktop->set_pointer({1100, 150});
    ASSERT_TRUE(show("提示", 100, 50).ok);
    ASSERT_TRUE(tip().visible);
    desktop->set_pointer({1100, 150 + 31});
    ASSERT_TRUE(show("提示", 100, 50).ok);
    EXPECT_FALSE(tip().visible);
    desktop->set_pointer({1100, 150 + 30});
    ASSERT_TRUE(show("提示", 100, 50).ok);
    EXPECT_TRUE(tip().visible);

    desktop->window("main").rect = {0, 100, 500, 900};
    desktop->set_pointer({10, 150});
    ASSERT_TRUE(show("提示", 10, 50).ok);
    EXPECT_EQ(tip().rect.left, 0) << "clamped to the work area's left edge";
}

TEST_F(AppTooltipTest, EachOwnerHasItsOwnTooltipAndRefusalsShowNothing) {
    desktop->add("export", {200, 100, 700, 900});
    desktop->set_pointer({300, 150});
    ASSERT_TRUE(show("a", 100, 50, "export", 0x111111).ok);
    desktop->set_pointer({1100, 150});
    ASSERT_TRUE(show("b", 100, 50, "main", 0x222222).ok);
    EXPECT_EQ(overlays->count(), 2u);
    EXPECT_EQ(tip("export").owner, "export");
    EXPECT_EQ(tip("export").picture.front().colour, 0x111111u);
    EXPECT_EQ(tip("main").picture.front().colour, 0x222222u);
    ASSERT_TRUE(call("hide_app_tooltip", Json::object(), "export").ok);
    EXPECT_FALSE(tip("export").visible);
    EXPECT_TRUE(tip("main").visible);

    const auto refused = show(std::string(2001, 'a'), 100, 50);
    EXPECT_EQ(refused.value, Json("无效的提示内容"));
    const auto negative = call("show_app_tooltip", {{"text", "a"}, {"x", 1}, {"y", 1}, {"bg", -1}, {"fg", 0}});
    EXPECT_FALSE(negative.ok) << "a colour is unsigned 32-bit";
}

struct ListedFonts : platform::SystemFonts {
    std::vector<std::string> names;
    [[nodiscard]] std::vector<std::string> chinese_families() const override { return names; }
};

TEST_F(AppTooltipTest, FontsAreListedOnceSortedByLowerCase) {
    auto fonts = std::make_shared<ListedFonts>();
    fonts->names = {"Noto Sans CJK SC", "文泉驿正黑", "@Noto Sans CJK SC", "", "AR PL UMing",
                    "Noto Sans CJK SC", "noto sans cjk sc", "bitstream", "方正"};
    app.registry.manage(std::shared_ptr<platform::SystemFonts>(fonts));
    const auto outcome = call("list_system_fonts", Json::object(), "settings");
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, (Json{"AR PL UMing", "bitstream", "Noto Sans CJK SC", "文泉驿正黑", "方正"}));
}

TEST(SortedFontNamesTest, WithoutFontsTheListIsEmpty) {
    EXPECT_TRUE(sorted_font_names({}).empty());
    EXPECT_EQ(sorted_font_names({"B", "a", "A"}), (std::vector<std::string>{"a", "B"}));
}

}  // namespace
}  // namespace quorvelle::windows
