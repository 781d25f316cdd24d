#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>

#include "app/bridge.h"
#include "app/event_hub.h"
#include "app/framework_commands.h"
#include "app/web_window.h"
#include "app_config/application_context.h"
#include "util/result.h"
#include "windows/presentation.h"
#include "windows/window_events.h"

class QWebEngineProfile;

namespace quorvelle::app {

// The program's windows by label. Main thread only.
class WindowManager : public FrameworkWindows {
  public:
    // Told about a window's close request before the framework handles it; true keeps the window.
    using CloseHandler = std::function<bool(std::string_view label)>;

    WindowManager(QWebEngineProfile& profile, EventHub& events);
    ~WindowManager() override;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Where the bridges of windows made from now on send their calls.
    void set_bridge_services(BridgeServices services) { services_ = services; }
    void set_close_handler(CloseHandler handler) { close_handler_ = std::move(handler); }
    // Told about every close request, destruction and focus change; true keeps a window whose close
    // was requested.
    using EventRouter = std::function<bool(std::string_view label, windows::WindowEventKind event)>;
    void set_event_router(EventRouter router) { router_ = std::move(router); }
    // Decides the pop-ups pages ask for; without it, and unless it adopts one, none opens.
    using PopupHandler = std::function<void(WebWindow& opener, QWebEngineNewWindowRequest& request)>;
    void set_popup_handler(PopupHandler handler) { popup_handler_ = std::move(handler); }

    // Makes a window from its configuration; fails when the label is taken or empty.
    [[nodiscard]] Result<WebWindow*> create(const app_config::WindowConfig& config);
    [[nodiscard]] WebWindow* find(std::string_view label) const;
    [[nodiscard]] FrameworkWindow* find_window(std::string_view label) override;
    [[nodiscard]] LogicalRect virtual_desktop() const override;
    [[nodiscard]] std::vector<std::string> labels() const;

    // Hands an event to the page of a window (the event hub's delivery), naming its sender.
    void deliver(std::string_view label, std::string_view event, const std::string& payload_json,
                 std::string_view sender = kNativeSender);

  private:
    bool on_close_requested(const std::string& label);
    void on_destroyed(const std::string& label);

    QWebEngineProfile& profile_;
    EventHub& events_;
    BridgeServices services_;
    CloseHandler close_handler_;
    EventRouter router_;
    PopupHandler popup_handler_;
    std::map<std::string, QPointer<WebWindow>, std::less<>> windows_;
};

}  // namespace quorvelle::app
