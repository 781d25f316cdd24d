#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/tray_control.h"
#include "shell/lifecycle.h"

namespace quorvelle::app {

// The application icon, drawn in code: 32 × 32, also the default icon of every window.
[[nodiscard]] QIcon application_icon();
// A copy of `icon` at 32 × 32 with the recording badge drawn into its bottom-right corner.
[[nodiscard]] QIcon badged_icon(const QIcon& icon);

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
    // Any thread.
    void set_tray_recording_badge(bool on) override;
    // Any thread: the icon leaves the tray on the thread of the tray.
    void hide_tray() override;

    // A left click: blinking stops, then `clicked` hears whether it blinked. The menu's "退出" calls
    // `quit`. Set once, before the event loop runs.
    void set_handlers(std::function<void(bool was_blinking)> clicked, std::function<void()> quit);
    // What the menu's "快速添加待办" does. Set once, before the event loop runs.
    void set_quick_add_handler(std::function<void()> quick_add) { quick_add_ = std::move(quick_add); }
    // What the menu's "设置" does. Set once, before the event loop runs.
    void set_settings_handler(std::function<void()> settings) { settings_ = std::move(settings); }
    // What the left button's click does, as the tray host reports it.
    void left_clicked();
    // The run's lifecycle: re-assertions after the icon was made or the tray host came back, and the
    // installer hand-off's hidden window.
    void set_lifecycle(std::shared_ptr<shell::Lifecycle> lifecycle) { lifecycle_ = std::move(lifecycle); }
    // Hides the icon for good (the end of the event loop).
    void remove();

    [[nodiscard]] bool blinking() const { return timer_.isActive(); }
    [[nodiscard]] QMenu& menu() { return *menu_; }
    // Whether the image (not the empty icon) is shown now.
    [[nodiscard]] bool showing_image() const { return showing_image_; }
    [[nodiscard]] QSystemTrayIcon& tray() { return tray_; }
    // The image the icon shows when it shows one: the badged copy while recording.
    [[nodiscard]] QIcon current_image() const;
    // One blink: image to empty, or empty to image.
    void blink();

  private:
    void apply_blinking(bool on);

    QSystemTrayIcon tray_;
    std::unique_ptr<QMenu> menu_;
    std::function<void(bool)> clicked_;
    std::function<void()> quit_;
    std::function<void()> quick_add_;
    std::function<void()> settings_;
    std::shared_ptr<shell::Lifecycle> lifecycle_;
    bool created_ = false;
    bool host_seen_ = true;
    QTimer timer_;
    QIcon image_;
    QIcon blank_;
    mutable QIcon badged_;
    bool recording_badge_ = false;
    bool showing_image_ = true;
    bool quitting_ = false;
};

}  // namespace quorvelle::app
