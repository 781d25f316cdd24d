#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/tray_control.h"

namespace quorvelle::app {

// The application icon, drawn in code: 32 × 32, also the default icon of every window.
[[nodiscard]] QIcon application_icon();

// The tray icon "tivelark-tray": the application icon with the tooltip "Quorvelle", shown when the
// desktop has a system tray. Blinking swaps the image for an empty one every 500 ms.
class TrayIcon final : public QObject, public platform::TrayControl {
    Q_OBJECT
  public:
    explicit TrayIcon(QIcon image, QObject* parent = nullptr);

    // Any thread: the change is made on the thread of the tray.
    void set_tray_blinking(bool on) override;
    // Any thread: waits for the tray's thread.
    [[nodiscard]] Result<> ensure_tray_registered(bool force) override;

    [[nodiscard]] bool blinking() const { return timer_.isActive(); }
    // Whether the image (not the empty icon) is shown now.
    [[nodiscard]] bool showing_image() const { return showing_image_; }
    [[nodiscard]] QSystemTrayIcon& tray() { return tray_; }
    // One blink: image to empty, or empty to image.
    void blink();

  private:
    void apply_blinking(bool on);

    QSystemTrayIcon tray_;
    QTimer timer_;
    QIcon image_;
    QIcon blank_;
    bool showing_image_ = true;
    bool quitting_ = false;
};

}  // namespace quorvelle::app
