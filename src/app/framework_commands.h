#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/event_hub.h"
#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::app {

struct PhysicalPosition {
    int x = 0;
    int y = 0;
};
struct PhysicalSize {
    int width = 0;
    int height = 0;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
};
struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct LogicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The longest side a window may have, in physical pixels. The web engine draws a window into one
// surface: GPUs commonly cap a texture at 16384 pixels a side, and much larger windows make the
// engine fail (incomplete framebuffers, shared-memory images beyond 4 GiB) and take the program down.
inline constexpr double kMaxWindowSide = 16384;

enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };

// One window as the framework's own commands operate it. Logical pixels in, physical pixels out.
class FrameworkWindow {
  public:
    virtual ~FrameworkWindow() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    // Centres the window in the work area of its monitor.
    virtual void center() = 0;
    // The close a user asks for: the page or the native side may still keep the window.
    virtual void request_close() = 0;
    // Closes the window for good, without a close request.
    virtual void destroy_window() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void set_size(LogicalSize size) = 0;
    // nullopt removes the minimum.
    virtual void set_min_size(std::optional<LogicalSize> size) = 0;
    virtual void set_position(LogicalPosition position) = 0;
    virtual void set_always_on_top(bool on_top) = 0;
    virtual void set_skip_taskbar(bool skip) = 0;
    virtual void set_title(const std::string& title) = 0;
    // Hands the pointer drag to the window system; fails when it cannot start one now.
    virtual Result<> start_dragging() = 0;
    virtual Result<> start_resize_dragging(ResizeDirection direction) = 0;

    [[nodiscard]] virtual PhysicalPosition inner_position() const = 0;
    [[nodiscard]] virtual PhysicalPosition outer_position() const = 0;
    [[nodiscard]] virtual PhysicalSize inner_size() const = 0;
    [[nodiscard]] virtual PhysicalSize outer_size() const = 0;
    [[nodiscard]] virtual double scale_factor() const = 0;
    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_focused() const = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    [[nodiscard]] virtual bool is_maximized() const = 0;
    [[nodiscard]] virtual bool is_always_on_top() const = 0;
    [[nodiscard]] virtual bool is_decorated() const = 0;
    [[nodiscard]] virtual bool is_resizable() const = 0;
    [[nodiscard]] virtual std::string title() const = 0;
};

class FrameworkWindows {
  public:
    virtual ~FrameworkWindows() = default;
    // Null when no window has that label.
    [[nodiscard]] virtual FrameworkWindow* find_window(std::string_view label) = 0;
    // The bounding box of every screen, in logical pixels.
    [[nodiscard]] virtual LogicalRect virtual_desktop() const = 0;
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogOptions {
    std::string title;
    std::string default_path;
    bool multiple = false;
    bool directory = false;
    std::vector<DialogFilter> filters;
    // False hands a chosen link over unresolved.
    bool resolve_symlinks = true;
};

struct SaveDialogOptions {
    std::string title;
    std::string default_path;
    std::vector<DialogFilter> filters;
};

// The file dialogs of the pages, modal to the calling window.
class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // The chosen paths; empty when cancelled.
    virtual std::vector<std::string> open(std::string_view owner_label, const OpenDialogOptions& options) = 0;
    // The chosen path; nullopt when cancelled.
    virtual std::optional<std::string> save(std::string_view owner_label,
                                            const SaveDialogOptions& options) = 0;
};

// A size whose sides fit the virtual desktop and, at `scale` physical pixels per logical one,
// kMaxWindowSide.
[[nodiscard]] LogicalSize fit_size(LogicalSize size, const LogicalRect& desktop, double scale);
// A position that keeps a window of `size` touching the virtual desktop: it may lie outside the
// desktop (a panel hidden at an edge does), but never further than right next to it.
[[nodiscard]] LogicalPosition fit_position(LogicalPosition position, LogicalSize size,
                                           const LogicalRect& desktop);

// The window's frame size in logical pixels.
[[nodiscard]] LogicalSize logical_outer_size(const FrameworkWindow& window);

// Names of the framework's own commands begin "plugin:".
[[nodiscard]] bool is_framework_command(std::string_view name);

inline constexpr std::string_view kWindowNotFound = "window not found";
// A page operates on its own window only; the label argument may name nothing else.
inline constexpr std::string_view kOtherWindowRefused = "窗口操作只能作用于调用它的窗口";

// Serves the framework's own commands: the capability check first, then the arguments (read with the
// dispatcher's readers and texts), then the operation. Main thread only.
class FrameworkCommands {
  public:
    // Runs work later on the main thread, outside the current call (modal dialogs run from there).
    using Defer = std::function<void(std::function<void()>)>;

    FrameworkCommands(commands::AppHandle& app, FrameworkWindows& windows, EventHub& events,
                      FileDialogs& dialogs, Defer defer);

    // Answers the call exactly once: the ACL refusal, "Command {} not found" for an allowed command that
    // is not served, the argument error, or the operation's result.
    void serve(commands::Invocation&& invocation, bool own_origin);

    // The command as served (its parameters), or null.
    [[nodiscard]] const commands::Command* find(std::string_view identifier) const;

  private:
    using Handler = std::function<void(const commands::CommandContext&, commands::ReplyChannel&)>;
    struct Entry {
        commands::Command command;
        Handler handler;
    };

    void add(commands::Command command, Handler handler);
    void add_window_commands();
    void add_event_commands();
    void add_app_commands();
    void add_dialog_commands();
    // The window named by the optional `label` argument, else the caller's.
    // The calling window; a `label` naming another window is refused.
    [[nodiscard]] Result<FrameworkWindow*> target(const commands::CommandContext& context);

    commands::AppHandle& app_;
    FrameworkWindows& windows_;
    EventHub& events_;
    FileDialogs& dialogs_;
    Defer defer_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace quorvelle::app
