#include "windows/rail_width_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "commands/command_catalogue.h"
#include "json/reader.h"
#include "windows/presentation.h"

namespace quorvelle::windows {

namespace {

using platform::OverlayPaint;
using platform::PixelPoint;
using platform::PixelRect;

constexpr double kCoordinateLimit = 32768;
constexpr unsigned kPreviewTimerId = 1;

// Reads the members of one record, stopping at the first error.
class Fields {
  public:
    explicit Fields(const commands::Json& value) : value_(value) {
        if (!value.is_object())
            error_ = json::invalid_type(value, json::kExpectMap);
    }
    template <class T, class Read>
    void read(const char* key, T& out, Read read) {
        if (error_)
            return;
        auto found = value_.find(key);
        if (found == value_.end()) {
            error_ = json::missing_field(key);
            return;
        }
        auto got = read(*found);
        if (!got) {
            error_ = got.error();
            return;
        }
        out = static_cast<T>(*got);
    }
    void number(const char* key, double& out) { read(key, out, json::read_f64); }
    void flag(const char* key, bool& out) { read(key, out, json::read_bool); }
    void colour(const char* key, std::uint32_t& out) { read(key, out, json::read_u32); }
    [[nodiscard]] const commands::Json* member(const char* key) const {
        auto found = value_.find(key);
        return found == value_.end() || found->is_null() ? nullptr : &*found;
    }
    void fail(std::string text) {
        if (!error_)
            error_ = std::move(text);
    }
    [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

  private:
    const commands::Json& value_;
    std::optional<std::string> error_;
};

Result<PreviewBadge> read_badge(const commands::Json& value) {
    PreviewBadge badge;
    Fields f(value);
    f.read("count", badge.count, json::read_u8);
    f.number("edgeOffset", badge.edge_offset);
    f.number("top", badge.top);
    f.number("size", badge.size);
    f.number("fontSize", badge.font_size);
    f.colour("background", badge.background);
    f.colour("foreground", badge.foreground);
    if (f.error())
        return std::unexpected(*f.error());
    return badge;
}

Result<PreviewRow> read_row(const commands::Json& value) {
    PreviewRow row;
    Fields f(value);
    f.number("anchor", row.anchor);
    f.number("top", row.top);
    f.number("height", row.height);
    f.number("clipTop", row.clip_top);
    f.number("clipBottom", row.clip_bottom);
    if (!f.error()) {
        const commands::Json* corners = f.member("corners");
        if (corners == nullptr) {
            f.fail(json::missing_field("corners"));
        } else if (!corners->is_array()) {
            f.fail(json::invalid_type(*corners, json::kExpectSequence));
        } else {
            for (const auto& c : *corners) {
                auto n = json::read_f64(c);
                if (!n) {
                    f.fail(n.error());
                    break;
                }
                row.corners.push_back(*n);
            }
        }
    }
    f.colour("background", row.background);
    f.colour("foreground", row.foreground);
    f.read("label", row.label, json::read_string);
    f.read("fontFamily", row.font_family, json::read_string);
    f.number("fontSize", row.font_size);
    f.colour("fontWeight", row.font_weight);
    f.number("padding", row.padding);
    f.flag("add", row.add);
    f.flag("locked", row.locked);
    f.flag("group", row.group);
    if (!f.error()) {
        if (const commands::Json* badge = f.member("badge")) {
            auto read = read_badge(*badge);
            if (!read)
                f.fail(read.error());
            else
                row.badge = *read;
        }
    }
    if (f.error())
        return std::unexpected(*f.error());
    return row;
}

bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

bool coordinate(double v) {
    return within(v, -kCoordinateLimit, kCoordinateLimit);
}

bool valid_row(const PreviewRow& r) {
    if (!coordinate(r.anchor) || !coordinate(r.top) || !coordinate(r.height) || !coordinate(r.clip_top) ||
        !coordinate(r.clip_bottom) || !coordinate(r.font_size) || !coordinate(r.padding))
        return false;
    if (r.corners.size() != 4 || !std::ranges::all_of(r.corners, coordinate))
        return false;
    if (!within(r.height, 1, 160) || !within(r.font_size, 1, 48))
        return false;
    if (!(r.clip_top < r.clip_bottom) || !(r.clip_bottom <= r.clip_top + r.height + 0.01))
        return false;
    if (r.label.size() > 256 || r.font_family.size() > 128)
        return false;
    if (r.badge) {
        const PreviewBadge& b = *r.badge;
        if (b.count < 1 || b.count > 99 || !within(b.edge_offset, -64, 64) || !within(b.top, -64, 32768) ||
            !within(b.size, 1, 64) || !within(b.font_size, 1, 48))
            return false;
    }
    return true;
}

int floor_px(double v) {
    return saturate_to_int(std::floor(v));
}

int ceil_px(double v) {
    return saturate_to_int(std::ceil(v));
}

int round_px(double v) {
    return saturate_to_int(std::round(v));
}

double tab_left(const RailWidthPreview& p, const PreviewRow& r) {
    return p.grows_right ? r.anchor : r.anchor - p.width;
}

double badge_left(const RailWidthPreview& p, const PreviewRow& r) {
    return (p.grows_right ? r.anchor + p.width : r.anchor - p.width) + r.badge->edge_offset;
}

}  // namespace

Result<RailWidthPreview> read_rail_width_preview(const commands::Json& value) {
    RailWidthPreview preview;
    Fields f(value);
    f.number("width", preview.width);
    f.number("scale", preview.scale);
    f.flag("growsRight", preview.grows_right);
    if (!f.error()) {
        const commands::Json* rows = f.member("rows");
        if (rows == nullptr) {
            f.fail(json::missing_field("rows"));
        } else if (!rows->is_array()) {
            f.fail(json::invalid_type(*rows, json::kExpectSequence));
        } else {
            for (const auto& element : *rows) {
                auto row = read_row(element);
                if (!row) {
                    f.fail(row.error());
                    break;
                }
                preview.rows.push_back(std::move(*row));
            }
        }
    }
    if (f.error())
        return std::unexpected(*f.error());
    return preview;
}

Result<PreviewLayout> lay_out_preview(const RailWidthPreview& p) {
    const auto invalid = [] { return std::unexpected(std::string(kPreviewRangeInvalid)); };
    if (!within(p.width, 42, 144) || !within(p.scale, 0.5, 8) || p.rows.empty() || p.rows.size() > 24 ||
        !std::ranges::all_of(p.rows, valid_row))
        return invalid();
    const double g = p.width;
    const double k = p.scale;
    PreviewLayout layout;
    layout.x0 = std::numeric_limits<double>::infinity();
    layout.y0 = std::numeric_limits<double>::infinity();
    for (const PreviewRow& r : p.rows) {
        layout.x0 = std::min(layout.x0, tab_left(p, r));
        layout.y0 = std::min(layout.y0, r.clip_top);
        if (r.badge) {
            layout.x0 = std::min(layout.x0, badge_left(p, r));
            layout.y0 = std::min(layout.y0, r.badge->top);
        }
    }
    const double x0 = layout.x0;
    const double y0 = layout.y0;
    std::vector<TabShape> badge_shapes;
    for (const PreviewRow& r : p.rows) {
        const double left = tab_left(p, r);
        const bool top_cut = r.top < r.clip_top;
        const bool bottom_cut = r.clip_bottom < r.top + r.height;
        layout.shapes.push_back({left - x0, r.clip_top - y0, g, r.clip_bottom - r.clip_top,
                                 top_cut ? 0 : r.corners[0], top_cut ? 0 : r.corners[1],
                                 bottom_cut ? 0 : r.corners[2], bottom_cut ? 0 : r.corners[3]});
        const PixelRect tab{floor_px((left - x0) * k), floor_px((r.top - y0) * k), ceil_px((left - x0 + g) * k),
                            ceil_px((r.top + r.height - y0) * k)};
        layout.tabs.push_back(tab);
        layout.width = std::max(layout.width, tab.right);
        layout.height = std::max(layout.height, ceil_px((r.clip_bottom - y0) * k));
        if (!r.badge) {
            layout.badges.emplace_back();
            continue;
        }
        const PreviewBadge& b = *r.badge;
        const double bl = badge_left(p, r);
        badge_shapes.push_back({bl - x0, b.top - y0, b.size, b.size, b.size / 2, b.size / 2, b.size / 2, b.size / 2});
        const PixelRect badge{floor_px((bl - x0) * k), floor_px((b.top - y0) * k), ceil_px((bl - x0 + b.size) * k),
                              ceil_px((b.top - y0 + b.size) * k)};
        layout.badges.emplace_back(badge);
        layout.width = std::max(layout.width, badge.right);
        layout.height = std::max(layout.height, badge.bottom);
    }
    layout.shapes.insert(layout.shapes.end(), badge_shapes.begin(), badge_shapes.end());
    return layout;
}

std::vector<OverlayPaint> paint_preview(const RailWidthPreview& p, const PreviewLayout& layout) {
    const double k = p.scale;
    const auto r = [k](double v) { return round_px(v * k); };
    const int pen = std::max(1, round_px(k));
    std::vector<OverlayPaint> picture;
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const PreviewRow& row = p.rows[i];
        const PixelRect& t = layout.tabs[i];
        picture.push_back({.kind = OverlayPaint::Kind::Fill, .rect = t, .colour = row.background});
        const auto line = [&](PixelPoint a, PixelPoint b) {
            picture.push_back(
                {.kind = OverlayPaint::Kind::Line, .points = {a, b}, .pen = pen, .colour = row.foreground});
        };
        if (row.add) {
            const int cx = (t.left + t.right) / 2;
            const int cy = (t.top + t.bottom) / 2;
            const int a = round_px(row.font_size * 0.43 * k);
            line({cx - a, cy}, {cx + a + 1, cy});
            line({cx, cy - a}, {cx, cy + a + 1});
        } else if (row.locked) {
            const int e = row.group ? r(18) : r(6);
            const int gx = p.grows_right ? t.right - e - 1 : t.left + e;
            const int b = t.bottom - r(8);
            picture.push_back({.kind = OverlayPaint::Kind::RoundRect,
                               .rect = {gx - r(2), b - r(4), gx + r(3), b + r(4)},
                               .corner = r(3),
                               .pen = pen,
                               .colour = row.foreground});
            picture.push_back({.kind = OverlayPaint::Kind::Rect,
                               .rect = {gx - r(3), b, gx + r(4), b + r(5)},
                               .pen = pen,
                               .colour = row.foreground});
        }
        if (row.group && !row.add) {
            const int fx = p.grows_right ? t.right - r(11) : t.left + r(2);
            const int fy = t.bottom - r(10);
            picture.push_back({.kind = OverlayPaint::Kind::Polyline,
                               .points = {{fx, fy},
                                          {fx + r(3), fy},
                                          {fx + r(4), fy + r(2)},
                                          {fx + r(9), fy + r(2)},
                                          {fx + r(9), fy + r(8)},
                                          {fx, fy + r(8)},
                                          {fx, fy}},
                               .pen = pen,
                               .colour = row.foreground});
        }
        if (!row.label.empty() && !row.add) {
            const int inset = round_px(row.padding * k);
            picture.push_back({.kind = OverlayPaint::Kind::Text,
                               .rect = {t.left + inset, t.top, t.right - inset, t.bottom},
                               .colour = row.foreground,
                               .text = row.label,
                               .font_family = row.font_family,
                               .font_pixels = round_px(row.font_size * k),
                               .font_weight = int(std::min<std::uint32_t>(row.font_weight, 1000))});
        }
    }
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        if (!layout.badges[i])
            continue;
        const PreviewBadge& b = *p.rows[i].badge;
        picture.push_back({.kind = OverlayPaint::Kind::Ellipse, .rect = *layout.badges[i], .colour = b.background});
        picture.push_back({.kind = OverlayPaint::Kind::Text,
                           .rect = *layout.badges[i],
                           .colour = b.foreground,
                           .text = std::to_string(b.count),
                           .font_family = "Segoe UI",
                           .font_pixels = round_px(b.font_size * k),
                           .font_weight = 600});
    }
    return picture;
}

Result<> RailWidthPreviewer::update(const std::optional<RailWidthPreview>& preview) {
    if (!preview) {
        hide();
        return {};
    }
    auto shown = show(*preview);
    if (!shown)
        hide();
    return shown;
}

Result<> RailWidthPreviewer::show(const RailWidthPreview& preview) {
    auto layout = lay_out_preview(preview);
    if (!layout)
        return std::unexpected(layout.error());
    if (!ws_.visible(kMainLabel))
        return std::unexpected(std::string(kPreviewMainHidden));
    auto origin = ws_.client_origin(kMainLabel);
    if (!origin)
        return std::unexpected(std::string(kPreviewMainHidden));
    if (!overlays_.exists(kPreviewOverlay)) {
        if (auto made = overlays_.create(kPreviewOverlay, kMainLabel, kPreviewOpacity); !made)
            return made;
    }
    buttons_released_ = false;
    auto region = build_rail_tab_shapes(layout->shapes, preview.scale, preview.scale, 0, 0, 0);
    if (!region)
        return std::unexpected(region.error());
    if (!overlays_.set_region(kPreviewOverlay, *region))
        return std::unexpected(std::string(kPreviewOutlineFailed));
    const int left = origin->x + round_px(layout->x0 * preview.scale);
    const int top = origin->y + round_px(layout->y0 * preview.scale);
    if (auto placed = overlays_.show(kPreviewOverlay, {left, top, left + layout->width, top + layout->height},
                                     paint_preview(preview, *layout));
        !placed)
        return placed;
    return ws_.set_timer(kPreviewOverlay, kPreviewTimerId, kPreviewTickMs, [this] { tick(); });
}

void RailWidthPreviewer::hide() {
    ws_.kill_timer(kPreviewOverlay, kPreviewTimerId);
    if (overlays_.exists(kPreviewOverlay))
        overlays_.hide(kPreviewOverlay);
}

void RailWidthPreviewer::tick() {
    const platform::MouseButtons buttons = ws_.buttons();
    const bool released = !buttons.left && !buttons.right;
    if (released && buttons_released_) {
        hide();
        buttons_released_ = false;
        return;
    }
    buttons_released_ = released;
}

std::shared_ptr<RailWidthPreviewer> rail_width_previewer(commands::AppHandle& app) {
    if (auto made = app.states().get<RailWidthPreviewer>())
        return made;
    auto ws = app.states().get<platform::WindowSystem>();
    auto overlays = app.states().get<platform::OverlayWindows>();
    if (!ws || !overlays)
        return nullptr;
    // The registry keeps the windows alive as long as the previewer that refers to them.
    app.states().manage(std::make_shared<RailWidthPreviewer>(*ws, *overlays));
    return app.states().get<RailWidthPreviewer>();
}

commands::Command update_rail_width_preview_command() {
    commands::RecordReader reader = [](const commands::Json& value) -> Result<std::any> {
        auto read = read_rail_width_preview(value);
        if (!read)
            return std::unexpected(read.error());
        return std::any(std::move(*read));
    };
    return commands::command_for("update_rail_width_preview", {{"preview", reader}})
        .state<platform::WindowSystem>("windowSystem")
        .state<platform::OverlayWindows>("overlays")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            std::optional<RailWidthPreview> preview;
            if (const auto* given = context.get_if<RailWidthPreview>("preview"))
                preview = *given;
            Result<> done = std::unexpected(std::string("channel closed"));
            context.app().run_on_main_and_wait([&] {
                auto previewer = rail_width_previewer(context.app());
                done = previewer ? previewer->update(preview)
                                 : Result<>(std::unexpected(std::string(kPreviewMainHidden)));
            });
            if (!done)
                return std::unexpected(commands::Reply(commands::Json(done.error())));
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::windows
