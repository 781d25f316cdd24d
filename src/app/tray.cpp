/*
 * Shows the program's tray icon with its menu, a blink that alternates the image with an empty
 * icon, and a recording badge painted on a copy of the image. The blinking, badge, registration
 * and hide calls carry themselves over to the tray's thread, so the icon and timer are changed
 * there. The constructor only prepares the icon; the first ensure_tray_registered() that finds a
 * tray host shows it. Once quitting_ is set, blinking can't start again and registration no longer
 * shows the icon.
 */
#include "app/tray.h"

#include <span>
#include <utility>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QThread>

#include "shell/tray_badge.h"
#include "shell/tray_registration.h"

namespace quorvelle::app {
namespace {

constexpr int kBlinkMs = 500;
constexpr int kIconSize = 32;

QIcon blank_icon() {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

}  // namespace

QIcon application_icon() {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x80, 0xed));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
    QPainterPath check;
    check.moveTo(9, 16.5);
    check.lineTo(14, 21.5);
    check.lineTo(23.5, 10.5);
    QPen pen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    painter.end();
    return QIcon(pixmap);
}

QIcon badged_icon(const QIcon& icon) {
    QImage image = icon.pixmap(kIconSize, kIconSize).toImage().convertToFormat(QImage::Format_RGBA8888);
    // Four bytes per pixel: 32 × 32 gives 128 bytes a row and 4096 in all. The size is taken from
    // the image, since on a scaled display QIcon::pixmap() may return more pixels than asked for.
    shell::draw_tray_badge(std::span(image.bits(), static_cast<std::size_t>(image.sizeInBytes())), image.width(),
                           image.height());
    return QIcon(QPixmap::fromImage(image));
}

TrayIcon::TrayIcon(QIcon image, QObject* parent)
    : QObject(parent), image_(std::move(image)), blank_(blank_icon()) {
    setObjectName(QStringLiteral("tivelark-tray"));
    tray_.setObjectName(QStringLiteral("tivelark-tray"));
    tray_.setIcon(current_image());
    tray_.setToolTip(QStringLiteral("Quorvelle"));
    menu_ = std::make_unique<QMenu>();
    QAction* quick_add = menu_->addAction(QStringLiteral("快速添加待办"));
    quick_add->setObjectName(QStringLiteral("quick-add"));
    connect(quick_add, &QAction::triggered, this, [this] {
        apply_blinking(false);
        if (quick_add_)
            quick_add_();
    });
    // The page opens the settings window, or only brings itself up while no account data is loaded.
    QAction* settings = menu_->addAction(QStringLiteral("设置"));
    settings->setObjectName(QStringLiteral("settings"));
    connect(settings, &QAction::triggered, this, [this] {
        if (settings_)
            settings_();
    });
    QAction* quit = menu_->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QAction::triggered, this, [this] {
        apply_blinking(false);
        if (quit_)
            quit_();
    });
    tray_.setContextMenu(menu_.get());
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            left_clicked();
    });
    timer_.setInterval(kBlinkMs);
    connect(&timer_, &QTimer::timeout, this, &TrayIcon::blink);
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // Set first, so that a blink request still queued from another thread can't restart
            // the timer.
            quitting_ = true;
            apply_blinking(false);
        });
    }
}

void TrayIcon::set_handlers(std::function<void(bool)> clicked, std::function<void()> quit) {
    clicked_ = std::move(clicked);
    quit_ = std::move(quit);
}

void TrayIcon::left_clicked() {
    // Read before the blink is stopped: blinking() is the timer's state, which the next line
    // clears.
    const bool was_blinking = blinking();
    apply_blinking(false);
    if (clicked_)
        clicked_(was_blinking);
}

void TrayIcon::remove() {
    quitting_ = true;
    apply_blinking(false);
    tray_.hide();
}

void TrayIcon::hide_tray() {
    // Queued even on the tray's own thread, so the icon may still be there when this returns.
    // quitting_ stays as it is: a later ensure_tray_registered() may show the icon again.
    QMetaObject::invokeMethod(this, [this] { tray_.hide(); }, Qt::QueuedConnection);
}

Result<> TrayIcon::ensure_tray_registered(bool force) {
    if (QThread::currentThread() != thread()) {
        Result<> result;
        // Blocking on the tray's own thread would deadlock, hence the check above. The caller
        // sleeps until the lambda has run, which keeps the captured references valid; it must not
        // hold anything the tray's thread waits for.
        QMetaObject::invokeMethod(
            this, [&] { result = ensure_tray_registered(force); }, Qt::BlockingQueuedConnection);
        return result;
    }
    if (quitting_ || (lifecycle_ && (lifecycle_->shutdown || lifecycle_->exiting)))
        return {};
    if (lifecycle_ && shell::tray_hidden_for_handoff(*lifecycle_))
        return {};
    const bool host = QSystemTrayIcon::isSystemTrayAvailable();
    // A tray host that went away and came back: the desktop shell restarted.
    if (host && !host_seen_ && created_ && lifecycle_)
        shell::tray_host_restarted(*lifecycle_);
    // Remembered on failure too: three calls that find the host present, gone and present again
    // report a restart on the third. Before the first show created_ is false, so a host that
    // merely comes up late isn't reported.
    host_seen_ = host;
    if (!host)
        return std::unexpected(std::string("系统托盘不可用，面板无法隐藏到托盘"));
    if (!created_) {
        tray_.show();
        created_ = true;
        if (lifecycle_)
            shell::tray_icon_created(*lifecycle_);
        return {};
    }
    // Qt docks the icon again by itself when a tray host takes over; a re-assertion only makes sure it
    // is shown, without the flicker of taking it out of the tray.
    const bool repair = lifecycle_ && shell::take_due_tray_repair(*lifecycle_);
    // The due repair was taken in its own statement, so it is used up even when `force` alone
    // would show the icon.
    if (force || repair || !tray_.isVisible())
        tray_.show();
    return {};
}

QIcon TrayIcon::current_image() const {
    if (!recording_badge_)
        return image_;
    // Made on first use and kept: image_ doesn't change after construction, so the copy can't go
    // stale.
    if (badged_.isNull())
        badged_ = badged_icon(image_);
    return badged_;
}

void TrayIcon::set_tray_recording_badge(bool on) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, on] { set_tray_recording_badge(on); }, Qt::QueuedConnection);
        return;
    }
    if (std::exchange(recording_badge_, on) == on)
        return;
    // During a blink, switching the badge on shows it at once, while switching it off leaves the
    // icon to the next tick, at most about 500 ms away.
    if (!quitting_ && (!timer_.isActive() || on)) {
        showing_image_ = true;
        tray_.setIcon(current_image());
    }
}

void TrayIcon::set_tray_blinking(bool on) {
    if (QThread::currentThread() == thread()) {
        apply_blinking(on);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, on] { apply_blinking(on); }, Qt::QueuedConnection);
}

void TrayIcon::apply_blinking(bool on) {
    if (on) {
        if (timer_.isActive() || quitting_)
            return;
        // It starts without the image: a blink the user sees at once.
        blink();
        timer_.start();
        return;
    }
    // The timer may stop in the empty half of a blink, so the image is put back.
    timer_.stop();
    showing_image_ = true;
    tray_.setIcon(current_image());
}

void TrayIcon::blink() {
    // The badge stays steady while it blinks.
    showing_image_ = recording_badge_ || !showing_image_;
    tray_.setIcon(showing_image_ ? current_image() : blank_);
}

}  // namespace quorvelle::app
