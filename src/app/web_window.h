#pragma once

#include <optional>

#include <functional>
#include <string>
#include <string_view>

#include <vector>

#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "app/bridge.h"
#include "app/framework_commands.h"
#include "app_config/application_context.h"
#include "util/result.h"

class QWebChannel;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace quorvelle::app {

// Where a page may go: the application's own origin in every frame; "blob:" and "about:" documents
// in sub-frames only.
[[nodiscard]] bool navigation_allowed(const QUrl& url, bool main_frame);

// A page of one window: it never leaves the application's own origin and never opens windows itself
// (a pop-up the window's owner adopts is the one way to another window).
class WebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    WebPage(QWebEngineProfile* profile, QObject* parent);

    // From now on the page may show only "about:blank" and `url`, in every frame.
    void restrict_to(const QUrl& url) { only_url_ = url; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    std::optional<QUrl> only_url_;
};

class WebWindow;

// The framework's operations on one window (the adapter keeps Qt's show/hide apart from ours).
class WebWindowControl final : public FrameworkWindow {
  public:
    explicit WebWindowControl(WebWindow& window) : window_(window) {}

    void show() override;
    void hide() override;
    void set_focus() override;
    void center() override;
    void request_close() override;
    void destroy_window() override;
    void minimize() override;
    void unminimize() override;
    void toggle_maximize() override;
    void set_size(LogicalSize size) override;
    void set_min_size(std::optional<LogicalSize> size) override;
    void set_position(LogicalPosition position) override;
    void set_always_on_top(bool on_top) override;
    void set_skip_taskbar(bool skip) override;
    void set_title(const std::string& title) override;
    Result<> start_dragging() override;
    Result<> start_resize_dragging(ResizeDirection direction) override;

    [[nodiscard]] PhysicalPosition inner_position() const override;
    [[nodiscard]] PhysicalPosition outer_position() const override;
    [[nodiscard]] PhysicalSize inner_size() const override;
    [[nodiscard]] PhysicalSize outer_size() const override;
    [[nodiscard]] double scale_factor() const override;
    [[nodiscard]] bool is_visible() const override;
    [[nodiscard]] bool is_focused() const override;
    [[nodiscard]] bool is_minimized() const override;
    [[nodiscard]] bool is_maximized() const override;
    [[nodiscard]] bool is_always_on_top() const override;
    [[nodiscard]] bool is_decorated() const override;
    [[nodiscard]] bool is_resizable() const override;
    [[nodiscard]] std::string title() const override;

  private:
    WebWindow& window_;
};

// One top-level window of the program: a label, one web view showing a page of the front end, and the
// page's bridge. Made by the window manager.
class WebWindow : public QWidget {
    Q_OBJECT
  public:
    struct Callbacks {
        // A window event for this window's page ("window:moved", …).
        std::function<void(const std::string& label, std::string_view event, const nlohmann::json& payload)>
            event;
        // The user or the page asked to close; true keeps the window open.
        std::function<bool(const std::string& label)> close_requested;
        // The window is going away for good.
        std::function<void(const std::string& label)> destroyed;
        // The page asks for a pop-up; it opens only when this adopts it (`request.openIn`).
        std::function<void(WebWindow& opener, QWebEngineNewWindowRequest& request)> popup;
    };

    WebWindow(const app_config::WindowConfig& config, QWebEngineProfile& profile, BridgeServices services,
              Callbacks callbacks);

    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] Bridge& bridge() { return *bridge_; }
    [[nodiscard]] WebPage& page() { return *page_; }
    [[nodiscard]] WebWindowControl& control() { return control_; }

    [[nodiscard]] bool resizable() const { return resizable_; }
    void set_resizable(bool resizable) { resizable_ = resizable; }
    // Shown at least once since it was made (Qt maps it then).
    [[nodiscard]] bool ever_shown() const { return ever_shown_; }
    [[nodiscard]] bool skips_taskbar() const { return skip_taskbar_; }
    void set_skip_taskbar(bool skip);
    void set_always_on_top(bool on_top);
    // The rounded card a transparent page draws: cut to it while no compositor blends the corners.
    void set_card_shape(double inset, double radius);
    // Centres the window in the work area of the primary monitor (before it is shown) or of its own.
    void center_on_screen();
    // Hides the window and deletes it from the event loop; no close request. Its dependents go with it.
    void destroy_window();
    // A window that lives only as long as this one.
    void add_dependent(WebWindow& window) { dependents_.emplace_back(&window); }
    // The page never gets the channel again: a page that needs no command gets no way to one.
    void withhold_channel();
    // Called when the window manager took over a move or resize by the pointer.
    std::function<void()> system_drag_started;

  protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void install_channel(bool own_origin);
    // Writes the taskbar state onto the native window before it is mapped.
    void prepare_native_window();
    void apply_card_shape();
    void send_event(std::string_view event, const nlohmann::json& payload);

    std::string label_;
    Callbacks callbacks_;
    WebWindowControl control_;
    QWebEngineView* view_ = nullptr;
    WebPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    Bridge* bridge_ = nullptr;
    bool channel_installed_ = false;
    bool channel_withheld_ = false;
    bool resizable_ = true;
    bool skip_taskbar_ = false;
    bool focused_ = false;
    bool destroying_ = false;
    std::optional<std::pair<double, double>> card_shape_;
    bool watching_handle_ = false;
    bool state_after_map_ = false;
    bool ever_shown_ = false;
    // Above the others as last asked once the native window exists; Qt's own flag no longer follows.
    std::optional<bool> above_;
    std::vector<QPointer<WebWindow>> dependents_;
};

}  // namespace quorvelle::app
