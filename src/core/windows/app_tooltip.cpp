/*
 * Shows short-lived text overlays beside a window, and provides the commands that show and hide
 * them and list fonts. The show command checks and cuts the text first, then goes through
 * run_on_main, where app_tooltips finds or makes the shared AppTooltips and its show method
 * measures, places and paints. Overlay and timer go by one name derived from the owner, so hide
 * needs nothing but the owner's label. Failures after the text check are not reported to the
 * caller.
 */
#include "windows/app_tooltip.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "commands/command_catalogue.h"
#include "platform/system_fonts.h"
#include "windows/dock_geometry.h"
#include "windows/rail_tab_shapes.h"

namespace quorvelle::windows {

namespace {

constexpr unsigned kTooltipTimerId = 1;
constexpr int kTooltipWeight = 500;

int round_px(double v) {
    return saturate_to_int(std::round(v));
}

// The byte length of the first `count` UTF-8 characters (a continuation byte never starts one).
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    // With "a中b" and a count of 2, the bytes at 0 and 1 start characters, the two continuation
    // bytes are passed over, and 'b' at index 4 ends the search, so 4 is returned.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return i;
            ++seen;
        }
    }
    return text.size();
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Bytes of multi-byte characters lie outside this range, so UTF-8 text stays intact.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

Result<std::string> tooltip_text(std::string_view text, double x, double y) {
    // The byte limit comes before the cut, so an overlong text is refused, not shortened. 200
    // three-byte characters take 600 bytes and pass.
    if (!std::isfinite(x) || !std::isfinite(y) || text.size() > kTooltipMaxBytes)
        return std::unexpected(std::string(kTooltipInvalid));
    return std::string(text.substr(0, prefix_bytes(text, kTooltipMaxCharacters)));
}

std::string AppTooltips::overlay_name(std::string_view owner) {
    return "tooltip:" + std::string(owner);
}

void AppTooltips::hide(std::string_view owner) {
    const std::string name = overlay_name(owner);
    // The timer goes first so that an old deadline cannot hide a later tooltip. The overlay is
    // hidden, not destroyed, and the next show finds it again.
    ws_.kill_timer(name, kTooltipTimerId);
    if (overlays_.exists(name))
        overlays_.hide(name);
}

void AppTooltips::show(std::string_view owner, const std::string& text, double x, double y, std::uint32_t bg,
                       std::uint32_t fg) {
    if (!ws_.visible(owner))
        return;
    const std::string name = overlay_name(owner);
    const double f = scale_of_dpi(ws_.dpi(owner).value_or(96));
    auto rect = ws_.window_rect(owner);
    auto pointer = ws_.pointer();
    // Only the vertical distance to the point is limited. With the owner's top at 200, y = 100 and
    // f = 1.5, the row is 350 and the pointer may be 45 pixels above or below it.
    if (!rect || !pointer || !platform::contains(*rect, *pointer) ||
        std::abs(pointer->y - (rect->top + round_px(y * f))) > round_px(30 * f)) {
        hide(owner);
        return;
    }
    if (!overlays_.exists(name)) {
        if (!overlays_.create(name, owner, std::nullopt))
            return;
    }
    entries_[std::string(owner)] = Entry{bg, fg};
    // The size is 9 pixels at 96 dpi and grows with the scale: f = 1.5 gives 13.5, rounded to 14.
    // The maximum keeps it from falling below 9.
    const int font_pixels = round_px(std::max(96.0, f * 96) * 9 / 96);
    auto measured = overlays_.measure_text(kTooltipFont, font_pixels, kTooltipWeight, text, round_px(220 * f));
    if (!measured)
        return;
    // The 14 and 10 are twice the 7 and 5 by which the text is inset below, and 234 is the
    // wrapping width of 220 plus 14.
    const int width = std::clamp(int(measured->width) + round_px(14 * f), 1, round_px(234 * f));
    const int height = std::clamp(int(measured->height) + round_px(10 * f), 1, round_px(100 * f));
    // The rectangle is read again so that placement uses where the owner is after the overlay was
    // created and measured.
    rect = ws_.window_rect(owner);
    if (!rect)
        return;
    auto monitor = nearest_monitor(ws_, *rect);
    if (!monitor)
        return;
    const platform::PixelRect& work = monitor->work;
    // The right edge ends 7 CSS pixels left of the point: owner left 100, x = 50, width 80 and f =
    // 1 give 63. The inner max keeps the upper bound from dropping below the lower one, which
    // std::clamp requires; a tooltip wider than the work area starts at its left edge.
    const int left = std::clamp(rect->left + round_px(x * f) - width - round_px(7 * f), work.left,
                                std::max(work.right - width, work.left));
    const int top = std::clamp(rect->top + round_px(y * f) - height / 2, work.top,
                               std::max(work.bottom - height, work.top));
    // The radius is half a rounded diameter, so f = 1.25 gives 15 / 2 = 7.5. If the shape cannot
    // be built or set, the tooltip is still shown.
    const double corner = round_px(12 * f) / 2.0;
    if (auto region = build_rail_tab_shapes(
            {{0, 0, double(width + 1), double(height + 1), corner, corner, corner, corner}}, 1, 1, 0, 0, 0))
        (void)overlays_.set_region(name, *region);
    std::vector<platform::OverlayPaint> picture;
    picture.push_back({.kind = platform::OverlayPaint::Kind::Fill, .rect = {0, 0, width, height}, .colour = bg});
    picture.push_back({.kind = platform::OverlayPaint::Kind::Text,
                       .rect = {round_px(7 * f), round_px(5 * f), width - round_px(7 * f), height},
                       .colour = fg,
                       .text = text,
                       .font_family = std::string(kTooltipFont),
                       .font_pixels = font_pixels,
                       .font_weight = kTooltipWeight,
                       .wrap = true});
    // The hide timer starts only once the overlay is shown. Its callback holds its own copy of the
    // owner, since the view may end with this call, and it needs this object to be alive when it
    // fires.
    if (!overlays_.show(name, {left, top, left + width, top + height}, std::move(picture)))
        return;
    (void)ws_.set_timer(name, kTooltipTimerId, kTooltipShowMs, [this, owner = std::string(owner)] { hide(owner); });
}

std::shared_ptr<AppTooltips> app_tooltips(commands::AppHandle& app) {
    if (auto made = app.states().get<AppTooltips>())
        return made;
    auto ws = app.states().get<platform::WindowSystem>();
    auto overlays = app.states().get<platform::OverlayWindows>();
    if (!ws || !overlays)
        return nullptr;
    // AppTooltips keeps plain references to both services, so they must outlive it.
    app.states().manage(std::make_shared<AppTooltips>(*ws, *overlays));
    return app.states().get<AppTooltips>();
}

std::vector<std::string> sorted_font_names(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return name.empty() || name.front() == '@'; });
    // Lower case of ASCII letters; other letters keep their code points (Chinese names have no case).
    std::ranges::stable_sort(names, {}, [](const std::string& name) { return lower_ascii(name); });
    std::vector<std::string> unique;
    for (std::string& name : names) {
        // Sorting has put equal lower-case forms side by side, so comparing with the last kept
        // name is enough. As the sort is stable, the spelling that came first in the input
        // survives.
        if (!unique.empty() && lower_ascii(unique.back()) == lower_ascii(name))
            continue;
        unique.push_back(std::move(name));
    }
    return unique;
}

commands::Command show_app_tooltip_command() {
    return commands::command_for("show_app_tooltip")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            const double x = context.get<double>("x");
            const double y = context.get<double>("y");
            // The check runs here because an error can still be returned as the reply at this
            // point.
            auto text = tooltip_text(context.get<std::string>("text"), x, y);
            if (!text)
                return std::unexpected(commands::Reply(commands::Json(text.error())));
            const std::uint32_t bg = context.get<std::uint32_t>("bg");
            const std::uint32_t fg = context.get<std::uint32_t>("fg");
            commands::AppHandle& app = context.app();
            // The text and label are moved or copied into the callback, but `app` is held by
            // reference and must still exist when it runs.
            app.run_on_main([&app, owner = context.caller_label(), text = std::move(*text), x, y, bg, fg] {
                if (auto tooltips = app_tooltips(app))
                    tooltips->show(owner, text, x, y, bg, fg);
            });
            return commands::Json(nullptr);
        });
}

commands::Command hide_app_tooltip_command() {
    return commands::command_for("hide_app_tooltip").run([](commands::CommandContext& context) -> commands::CommandResult {
        commands::AppHandle& app = context.app();
        // A hide that comes before any show makes the shared instance, then finds no overlay to
        // hide.
        app.run_on_main([&app, owner = context.caller_label()] {
            if (auto tooltips = app_tooltips(app))
                tooltips->hide(owner);
        });
        return commands::Json(nullptr);
    });
}

commands::Command list_system_fonts_command() {
    return commands::command_for("list_system_fonts").run([](commands::CommandContext& context) -> commands::CommandResult {
        auto fonts = context.app().states().get<platform::SystemFonts>();
        commands::Json names = commands::Json::array();
        // Without a font service the reply is an empty array, not an error.
        if (fonts) {
            for (std::string& name : sorted_font_names(fonts->chinese_families()))
                names.push_back(std::move(name));
        }
        return names;
    });
}

}  // namespace quorvelle::windows
