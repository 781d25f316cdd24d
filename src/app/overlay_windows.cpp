/*
 * Draws click-through overlays above the program's windows from lists of paint steps. An overlay
 * is created by name over an owner window, may be cut to a region, and is then shown with a place
 * and a picture, which painting replays in order. Places, regions and pictures come in device
 * pixels while Qt places widgets in logical ones, so the overlay's pixel ratio converts between
 * them.
 */
#include "app/overlay_windows.h"

#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

namespace quorvelle::app {

namespace {

using platform::OverlayPaint;

// The pages' "Segoe UI" is not on this desktop; the CJK face draws both scripts.
constexpr const char* kFallbackFamily = "Noto Sans CJK SC";

// Red is in the low byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is ignored, so
// the colour is opaque.
QColor colour_of(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QFont font_of(std::string_view family, int pixels, int weight) {
    QFont font;
    font.setFamilies({QString::fromUtf8(family.data(), qsizetype(family.size())), QString::fromUtf8(kFallbackFamily)});
    // Qt refuses a pixel size below 1 and takes weights from 1 to 1000, so both are brought into
    // range: 0 becomes 1, a weight of 1200 becomes 1000.
    font.setPixelSize(std::max(1, pixels));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QRect rect_of(const platform::PixelRect& r) {
    return QRect(r.left, r.top, std::max(0, r.width()), std::max(0, r.height()));
}

}  // namespace

OverlayWidget::OverlayWidget(QWidget* owner)
    // Not managed by the window manager: it would frame the window, and the frame would take the clicks
    // that the empty input shape lets through.
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                         Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                         Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt does not clear the window before painting, so a picture has to cover its own ground: a
    // pixel it leaves out is not reset.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void OverlayWidget::set_picture(std::vector<OverlayPaint> picture) {
    picture_ = std::move(picture);
    update();
}

void OverlayWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The picture is in device pixels.
    const double ratio = devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    for (const OverlayPaint& step : picture_) {
        const QColor colour = colour_of(step.colour);
        QPen pen(colour);
        // A width of 0 still draws, as Qt takes it for a cosmetic pen of one pixel.
        pen.setWidth(step.pen);
        switch (step.kind) {
            case OverlayPaint::Kind::Fill:
                painter.fillRect(rect_of(step.rect), colour);
                break;
            case OverlayPaint::Kind::Line:
                // Qt draws both end points, so the end x is left out: from x 0 to x 10 a one-pixel
                // pen covers 0 to 9. With any other number of points the step draws nothing.
                if (step.points.size() == 2) {
                    painter.setPen(pen);
                    painter.drawLine(step.points[0].x, step.points[0].y, step.points[1].x - 1, step.points[1].y);
                }
                break;
            case OverlayPaint::Kind::RoundRect:
                painter.setPen(pen);
                // An earlier ellipse leaves its brush set; without this the outline would be
                // filled.
                painter.setBrush(Qt::NoBrush);
                // Qt's outline reaches one pixel past the right and bottom edges, hence the -1.
                // The corner is a diameter: 8 gives radii of 4.
                painter.drawRoundedRect(rect_of(step.rect).adjusted(0, 0, -1, -1), step.corner / 2.0,
                                        step.corner / 2.0);
                break;
            case OverlayPaint::Kind::Rect:
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(rect_of(step.rect).adjusted(0, 0, -1, -1));
                break;
            case OverlayPaint::Kind::Polyline: {
                painter.setPen(pen);
                QPolygon line;
                for (const auto& p : step.points)
                    line << QPoint(p.x, p.y);
                painter.drawPolyline(line);
                break;
            }
            case OverlayPaint::Kind::Ellipse:
                // Smoothing is on for this shape alone, so the steps after it keep sharp edges.
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.drawEllipse(rect_of(step.rect));
                painter.setRenderHint(QPainter::Antialiasing, false);
                break;
            case OverlayPaint::Kind::Text: {
                const QFont font = font_of(step.font_family, step.font_pixels, step.font_weight);
                painter.setFont(font);
                painter.setPen(colour);
                const QRect box = rect_of(step.rect);
                const QString text = QString::fromStdString(step.text);
                if (step.wrap) {
                    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
                } else {
                    const QString cut = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
                    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, cut);
                }
                break;
            }
        }
    }
}

// An entry stays in the map after its widget is gone: the pointer is null then, so a stale name
// reads like an unknown one.
OverlayWidget* QtOverlayWindows::find(std::string_view name) const {
    auto found = overlays_.find(name);
    return found == overlays_.end() ? nullptr : found->second.data();
}

bool QtOverlayWindows::exists(std::string_view name) const {
    return find(name) != nullptr;
}

Result<> QtOverlayWindows::create(std::string_view name, std::string_view owner,
                                  std::optional<std::uint8_t> opacity) {
    WebWindow* window = windows_.find(owner);
    if (window == nullptr)
        return std::unexpected(std::string(kWindowNotFound));
    // Creating a name again replaces its overlay: the old widget is deleted once the event loop
    // runs, and the new one starts hidden, without region or picture.
    if (OverlayWidget* old = find(name))
        old->deleteLater();
    auto* overlay = new OverlayWidget(window);
    // Never shown (no frame, no taskbar button); it names the window to tools reading the desktop.
    overlay->setWindowTitle(QString::fromUtf8(name.data(), qsizetype(name.size())));
    if (opacity)
        overlay->setWindowOpacity(double(*opacity) / 255.0);
    overlays_.insert_or_assign(std::string(name), QPointer<OverlayWidget>(overlay));
    return {};
}

Result<> QtOverlayWindows::set_region(std::string_view name, const platform::Region& region) {
    OverlayWidget* overlay = find(name);
    if (overlay == nullptr)
        return std::unexpected(std::string(kWindowNotFound));
    const double ratio = overlay->devicePixelRatioF();
    QRegion mask;
    for (const auto& r : region) {
        // The start is rounded down and the size up: at a ratio of 1.5, left 10 and width 20
        // become 6 and 14. Even an empty rectangle keeps one logical pixel.
        mask += QRect(int(std::floor(r.left / ratio)), int(std::floor(r.top / ratio)),
                      std::max(1, int(std::ceil(r.width() / ratio))), std::max(1, int(std::ceil(r.height() / ratio))));
    }
    // An empty region gives an empty mask, which Qt takes as no mask, so the overlay is not cut at
    // all.
    overlay->setMask(mask);
    return {};
}

Result<> QtOverlayWindows::show(std::string_view name, const platform::PixelRect& rect,
                                std::vector<platform::OverlayPaint> picture) {
    OverlayWidget* overlay = find(name);
    if (overlay == nullptr)
        return std::unexpected(std::string(kWindowNotFound));
    const double ratio = overlay->devicePixelRatioF();
    // Rounded to the nearest, unlike the region: at a ratio of 1.5, left 100 and width 200 become
    // 67 and 133.
    overlay->setGeometry(int(std::lround(rect.left / ratio)), int(std::lround(rect.top / ratio)),
                         std::max(1, int(std::lround(rect.width() / ratio))),
                         std::max(1, int(std::lround(rect.height() / ratio))));
    overlay->set_picture(std::move(picture));
    overlay->show();
    overlay->raise();
    // Paints at once, without waiting for the event loop to deliver the update.
    overlay->repaint();
    return {};
}

void QtOverlayWindows::hide(std::string_view name) {
    if (OverlayWidget* overlay = find(name))
        overlay->hide();
}

bool QtOverlayWindows::visible(std::string_view name) const {
    OverlayWidget* overlay = find(name);
    return overlay != nullptr && overlay->isVisible();
}

Result<platform::PixelSize> QtOverlayWindows::measure_text(std::string_view family, int pixels, int weight,
                                                           std::string_view text, int wrap_width) const {
    // The font and the flags are those of a wrapped text step, so the size fits what paintEvent
    // draws. No ratio is applied, since pictures are in device pixels too; the large height just
    // leaves the text room to run down.
    const QFontMetrics metrics(font_of(family, pixels, weight));
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, wrap_width), 100000),
                                           Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                           QString::fromUtf8(text.data(), qsizetype(text.size())));
    return platform::PixelSize{box.width(), box.height()};
}

}  // namespace quorvelle::app
