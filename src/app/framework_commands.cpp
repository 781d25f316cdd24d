/*
 * Answers the calls that pages make under names beginning "plugin:", for events, windows, app
 * identity and file dialogs. The constructor fills a table that pairs a command's parameter
 * description with its handler. A call to serve passes the capability check, the table lookup and
 * the parameter readers before the handler runs. The read_ functions turn JSON into C++ values
 * held in std::any, which gives a value back only under its exact type, so a reader and the
 * handler that uses it must agree on that type. Window handlers get their window through target;
 * dialog handlers move the reply into work given to defer_.
 */
#include "app/framework_commands.h"

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "json/reader.h"
#include "app_config/application_context.h"
#include "util/result.h"
#include "windows/note_windows.h"

namespace quorvelle::app {
namespace {

using commands::ArgType;
using commands::Command;
using commands::CommandContext;
using commands::Json;
using commands::Kind;
using commands::ReplyChannel;

// The commands added below must keep this prefix, because is_framework_command goes by it alone.
constexpr std::string_view kPrefix = "plugin:";

// Lookup goes by name, so the order here shows only in the error text of read_resize_direction.
// The spelling is matched exactly, including case.
constexpr std::array<std::pair<std::string_view, ResizeDirection>, 8> kDirections = {{
    {"East", ResizeDirection::East},
    {"North", ResizeDirection::North},
    {"NorthEast", ResizeDirection::NorthEast},
    {"NorthWest", ResizeDirection::NorthWest},
    {"South", ResizeDirection::South},
    {"SouthEast", ResizeDirection::SouthEast},
    {"SouthWest", ResizeDirection::SouthWest},
    {"West", ResizeDirection::West},
}};

// NotNegative still lets zero through; only values below zero are refused.
enum class Sign { Any, NotNegative };

// A finite number; the parser gives none other, but invocations are also made in-process.
Result<double> read_number_member(const Json& object, std::string_view key, Sign sign) {
    auto member = object.find(key);
    if (member == object.end())
        return std::unexpected(json::missing_field(key));
    auto number = json::read_f64(*member);
    if (!number)
        return number;
    // Infinity and NaN must stop here: NaN compares false with everything, so it would pass the
    // sign test below and then the clamping in fit_size and fit_position.
    if (!std::isfinite(*number))
        return std::unexpected(json::invalid_value(*member, fmt::format("a finite {}", key)));
    if (sign == Sign::NotNegative && *number < 0)
        return std::unexpected(json::invalid_value(*member, fmt::format("a {} that is not negative", key)));
    return number;
}

// Width is read before height, so a value lacking both is refused for its width. A negative side
// is an error and is not raised to zero. No upper limit is applied here, since that depends on the
// desktop and the window's scale, which fit_size gets when the command runs.
Result<std::any> read_logical_size(const Json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "a size {width, height}"));
    auto width = read_number_member(value, "width", Sign::NotNegative);
    if (!width)
        return std::unexpected(width.error());
    auto height = read_number_member(value, "height", Sign::NotNegative);
    if (!height)
        return std::unexpected(height.error());
    return LogicalSize{*width, *height};
}

// Negative coordinates are valid, as a screen may lie to the left of or above the origin: {x:
// -200, y: 0} is read as it stands, and fit_position limits it later.
Result<std::any> read_logical_position(const Json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "a position {x, y}"));
    auto x = read_number_member(value, "x", Sign::Any);
    if (!x)
        return std::unexpected(x.error());
    auto y = read_number_member(value, "y", Sign::Any);
    if (!y)
        return std::unexpected(y.error());
    return LogicalPosition{*x, *y};
}

Result<std::any> read_resize_direction(const Json& value) {
    auto text = json::read_string(value);
    if (!text)
        return std::unexpected(text.error());
    for (const auto& [name, direction] : kDirections) {
        if (*text == name)
            return direction;
    }
    // Builds the list of accepted names from the table, so a new direction shows up in the error
    // by itself. "east" gives: unknown variant `east`, expected one of `East`, `North`, and so on.
    std::string names;
    for (const auto& [name, direction] : kDirections)
        names += fmt::format("{}`{}`", names.empty() ? "" : ", ", name);
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", *text, names));
}

Result<std::any> read_event_name(const Json& value) {
    auto text = json::read_string(value);
    if (!text)
        return std::unexpected(text.error());
    // Measured first, so that a long name is not written back into the error.
    if (text->size() > kMaxEventNameLength) {
        return std::unexpected(json::invalid_length(
            text->size(), fmt::format("an event name of at most {} characters", kMaxEventNameLength)));
    }
    // The length test has passed by now, so the value that goes into this error is at most
    // kMaxEventNameLength long.
    if (!is_valid_event_name(*text)) {
        return std::unexpected(
            json::invalid_value(value, "an event name of letters, digits, '-', '/', ':' and '_'"));
    }
    return std::move(*text);
}

// All or nothing: the first bad entry ends the reading with its error and the filters read before
// it are dropped. An empty array is accepted and gives the same empty list that value_or_default
// supplies when the argument is absent. An empty extensions array is accepted too, but a missing
// one is an error.
Result<std::any> read_filters(const Json& value) {
    if (!value.is_array())
        return std::unexpected(json::invalid_type(value, json::kExpectSequence));
    std::vector<DialogFilter> filters;
    for (const auto& entry : value) {
        if (!entry.is_object())
            return std::unexpected(json::invalid_type(entry, "a filter {name, extensions}"));
        DialogFilter filter;
        auto name = entry.find("name");
        if (name == entry.end())
            return std::unexpected(json::missing_field("name"));
        auto name_text = json::read_string(*name);
        if (!name_text)
            return std::unexpected(name_text.error());
        filter.name = std::move(*name_text);
        auto extensions = entry.find("extensions");
        if (extensions == entry.end())
            return std::unexpected(json::missing_field("extensions"));
        if (!extensions->is_array())
            return std::unexpected(json::invalid_type(*extensions, json::kExpectSequence));
        for (const auto& extension : *extensions) {
            auto text = json::read_string(extension);
            if (!text)
                return std::unexpected(text.error());
            filter.extensions.push_back(std::move(*text));
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// The common start of the commands in this table, so that they all get the same Kind.
Command framework_command(std::string identifier) {
    return commands::make_command(std::move(identifier), Kind::Inline);
}

// Window commands take an optional `label`; absent, null or its own label means the calling window.
Command window_command(std::string_view name) {
    return framework_command(fmt::format("plugin:window|{}", name)).optional_arg("label", ArgType::Text);
}

// For optional arguments: an absent one becomes T{}, which is an empty string, false, an empty
// list or JSON null. Handlers that must tell absent from empty use get_if themselves, as
// set_min_size does.
template <class T>
T value_or_default(const CommandContext& context, const std::string& key) {
    const T* value = context.get_if<T>(key);
    return value ? *value : T{};
}

Json position_json(PhysicalPosition position) {
    return Json{{"x", position.x}, {"y", position.y}};
}
Json size_json(PhysicalSize size) {
    return Json{{"width", size.width}, {"height", size.height}};
}

// Success without a value is sent as JSON null, as the other handlers without a result do.
void answer(ReplyChannel& reply, const Result<>& result) {
    if (result) {
        reply.succeed(nullptr);
    } else {
        reply.fail(result.error());
    }
}

}  // namespace

// The upper limit of a side is the smaller of the desktop's side and kMaxWindowSide converted to
// logical pixels. At scale 2 the surface allows 16384 / 2 = 8192, so a width of 9000 on a desktop
// 10000 wide becomes 8192, while on a desktop 3840 wide it becomes 3840. A scale of zero or less
// counts as 1, which avoids a division by zero.
LogicalSize fit_size(LogicalSize size, const LogicalRect& desktop, double scale) {
    const double surface = kMaxWindowSide / (scale > 0 ? scale : 1.0);
    return {std::clamp(size.width, 0.0, std::min(desktop.width, surface)),
            std::clamp(size.height, 0.0, std::min(desktop.height, surface))};
}

// The lower bound puts the window's right or bottom edge on the desktop's near edge, the upper
// bound its left or top edge on the far one. With a desktop from x = 0 to 1920 and a window 400
// wide, x may run from -400 to 1920, so -1000 becomes -400 and 5000 becomes 1920. Size and desktop
// must both be in logical pixels.
LogicalPosition fit_position(LogicalPosition position, LogicalSize size, const LogicalRect& desktop) {
    return {std::clamp(position.x, desktop.x - size.width, desktop.x + desktop.width),
            std::clamp(position.y, desktop.y - size.height, desktop.y + desktop.height)};
}

// Divides in double, so fractions survive: 1501 physical pixels at scale 2 are 750.5 logical ones.
// A scale of zero or less counts as 1, as in fit_size.
LogicalSize logical_outer_size(const FrameworkWindow& window) {
    const PhysicalSize outer = window.outer_size();
    const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0;
    return {outer.width / scale, outer.height / scale};
}

// Tests the prefix only. A name that passes may still be refused or not found in serve.
bool is_framework_command(std::string_view name) {
    return name.starts_with(kPrefix);
}

// The handlers added here capture this, and so does the dialog work they defer. The object must
// therefore stay at its address and outlive that work, and the four referenced objects must
// outlive it in turn.
FrameworkCommands::FrameworkCommands(commands::AppHandle& app, FrameworkWindows& windows, EventHub& events,
                                     FileDialogs& dialogs, Defer defer)
    : app_(app), windows_(windows), events_(events), dialogs_(dialogs), defer_(std::move(defer)) {
    add_event_commands();
    add_window_commands();
    add_app_commands();
    add_dialog_commands();
}

void FrameworkCommands::add(Command command, Handler handler) {
    // The index is the position the entry is about to take, and the name is read before the
    // command is moved away, so this line must come before the push_back. Positions are stored
    // because the vector moves its entries as it grows. Names must be unique: emplace keeps the
    // first position for a repeated name, and the later entry would never be reached.
    index_.emplace(command.name, entries_.size());
    entries_.push_back(Entry{std::move(command), std::move(handler)});
}

const Command* FrameworkCommands::find(std::string_view identifier) const {
    // The map is keyed by std::string and has no lookup by view, hence the temporary string. The
    // returned pointer leads into entries_, which is filled during construction.
    auto found = index_.find(std::string(identifier));
    return found == index_.end() ? nullptr : &entries_[found->second].command;
}

// Run anew for each window call, since a window found earlier may have been destroyed in the
// meantime.
Result<FrameworkWindow*> FrameworkCommands::target(const CommandContext& context) {
    const std::string* label = context.get_if<std::string>("label");
    // Compared before any lookup, so naming another window gives the same refusal whether or not
    // that window exists.
    if (label && *label != context.caller_label())
        return std::unexpected(std::string(kOtherWindowRefused));
    FrameworkWindow* window = windows_.find_window(context.caller_label());
    if (window == nullptr)
        return std::unexpected(std::string(kWindowNotFound));
    return window;
}

void FrameworkCommands::serve(commands::Invocation&& invocation, bool own_origin) {
    // Takes the call over, so that its reply lives here through the early returns and the handler
    // can move it on.
    commands::Invocation call = std::move(invocation);
    // Comes before the lookup, so a caller without permission gets the refusal and does not learn
    // whether the command is in the table.
    if (auto refusal = app_config::check_framework_command(call.command, call.caller_label, own_origin)) {
        call.reply.fail(std::move(*refusal));
        return;
    }
    auto found = index_.find(call.command);
    if (found == index_.end()) {
        call.reply.fail(commands::command_not_found_text(call.command));
        return;
    }
    const Entry& entry = entries_[found->second];
    // Values are read and checked against the entry's parameters before the handler runs, so a
    // handler starts with its required arguments present.
    auto values = commands::read_parameters(entry.command, call, app_);
    if (!values) {
        call.reply.fail(std::move(values.error()));
        return;
    }
    const CommandContext context(call.command, call.caller_label, app_, std::move(*values));
    // A std::exception thrown by a handler becomes an error reply that names the command, instead
    // of leaving serve with the page still waiting.
    try {
        entry.handler(context, call.reply);
    } catch (const std::exception& error) {
        call.reply.fail(fmt::format("{} failed: {}", call.command, error.what()));
    }
}

void FrameworkCommands::add_event_commands() {
    add(framework_command("plugin:event|listen").record_arg("event", read_event_name),
        [this](const CommandContext& context, ReplyChannel& reply) {
            auto id = events_.listen(context.caller_label(), context.get<std::string>("event"));
            if (!id)
                return reply.fail(std::move(id.error()));
            // The page needs this id to stop listening: unlisten takes it back as eventId together
            // with the event's name.
            reply.succeed(*id);
        });
    add(framework_command("plugin:event|unlisten")
            .record_arg("event", read_event_name)
            .arg("eventId", ArgType::U32),
        [this](const CommandContext& context, ReplyChannel& reply) {
            events_.unlisten(context.caller_label(), context.get<std::string>("event"),
                             context.get<std::uint32_t>("eventId"));
            // Answered with null without looking at any outcome of the removal.
            reply.succeed(nullptr);
        });
    // The native side's own events are not the pages' to send: refused as the capability refuses. The
    // relay's events go only where the relay sends them.
    auto refused = [this](const CommandContext& context, std::optional<std::string_view> target,
                          ReplyChannel& reply) {
        // True means the reply has been given and the caller must return at once; false leaves the
        // reply unused for the caller to answer.
        const auto& event = context.get<std::string>("event");
        if (is_native_event(event)) {
            // Passing false as own_origin is how the capability's own refusal text is obtained.
            // The result is dereferenced untested, so the check must refuse these commands
            // whenever own_origin is false.
            reply.fail(*app_config::check_framework_command(context.command(), context.caller_label(), false));
            return true;
        }
        // The target is nullopt for emit and the named window for emit_to. The callback tells
        // whether a label belongs to a note window that has a note id; without a registered
        // NoteWindows state it says no for any label.
        auto refusal = page_event_refusal(event, context.caller_label(), target, [this](std::string_view label) {
            auto notes = app_.states().get<windows::NoteWindows>();
            return notes && windows::note_window_note_id(*notes, label).has_value();
        });
        if (!refusal)
            return false;
        reply.fail(std::move(*refusal));
        return true;
    };
    add(framework_command("plugin:event|emit")
            .record_arg("event", read_event_name)
            .optional_arg("payload", ArgType::Value),
        [this, refused](const CommandContext& context, ReplyChannel& reply) {
            // The handlers hold a copy of this lambda, since the local one ends with
            // add_event_commands.
            if (refused(context, std::nullopt, reply))
                return;
            events_.emit(context.get<std::string>("event"), value_or_default<Json>(context, "payload"),
                         context.caller_label());
            reply.succeed(nullptr);
        });
    add(framework_command("plugin:event|emit_to")
            .arg("target", ArgType::Text)
            .record_arg("event", read_event_name)
            .optional_arg("payload", ArgType::Value),
        [this, refused](const CommandContext& context, ReplyChannel& reply) {
            const auto& target = context.get<std::string>("target");
            if (refused(context, target, reply))
                return;
            events_.emit_to(target, context.get<std::string>("event"), value_or_default<Json>(context, "payload"),
                            context.caller_label());
            reply.succeed(nullptr);
        });
}

void FrameworkCommands::add_window_commands() {
    // Operations without a value, then setters, then queries; each finds its window first.
    auto operation = [this](std::string_view name, std::function<void(FrameworkWindow&)> run) {
        add(window_command(name),
            [this, run = std::move(run)](const CommandContext& context, ReplyChannel& reply) {
                auto window = target(context);
                if (!window)
                    return reply.fail(std::move(window.error()));
                // The window may be gone after this call, as with destroy, so only the reply is
                // used from here on.
                run(**window);
                reply.succeed(nullptr);
            });
    };
    operation("show", [](FrameworkWindow& w) { w.show(); });
    operation("hide", [](FrameworkWindow& w) { w.hide(); });
    operation("set_focus", [](FrameworkWindow& w) { w.set_focus(); });
    operation("center", [](FrameworkWindow& w) { w.center(); });
    operation("close", [](FrameworkWindow& w) { w.request_close(); });
    operation("destroy", [](FrameworkWindow& w) { w.destroy_window(); });
    operation("minimize", [](FrameworkWindow& w) { w.minimize(); });
    operation("unminimize", [](FrameworkWindow& w) { w.unminimize(); });
    operation("toggle_maximize", [](FrameworkWindow& w) { w.toggle_maximize(); });

    auto setter =
        [this](Command command, std::function<Result<>(FrameworkWindow&, const CommandContext&)> run) {
            add(std::move(command),
                [this, run = std::move(run)](const CommandContext& context, ReplyChannel& reply) {
                    auto window = target(context);
                    if (!window)
                        return reply.fail(std::move(window.error()));
                    // The operation's own error goes to the page, which matters for the two
                    // dragging commands: they can fail after the window was found.
                    answer(reply, run(**window, context));
                });
        };
    // Geometry is fitted to the screens: beyond them the web engine fails to draw or crashes.
    setter(
        window_command("set_size").record_arg("value", read_logical_size),
        [this](FrameworkWindow& w, const CommandContext& c) -> Result<> {
            // Desktop and scale are asked for at each call, so the limits follow the screens and
            // the monitor the window is on.
            w.set_size(fit_size(c.get<LogicalSize>("value"), windows_.virtual_desktop(), w.scale_factor()));
            return {};
        });
    setter(window_command("set_min_size").record_arg("value", read_logical_size, false),
           [this](FrameworkWindow& w, const CommandContext& c) -> Result<> {
               // The value may be left out here: without it nullopt is passed on and the minimum
               // is removed. A minimum that is given gets the same limits as a size, since a
               // larger one could force the window past them.
               const LogicalSize* size = c.get_if<LogicalSize>("value");
               w.set_min_size(size ? std::optional<LogicalSize>(
                                         fit_size(*size, windows_.virtual_desktop(), w.scale_factor()))
                                   : std::nullopt);
               return {};
           });
    setter(window_command("set_position").record_arg("value", read_logical_position),
           [this](FrameworkWindow& w, const CommandContext& c) -> Result<> {
               // Uses the outer size, frame included, because the limits are about the whole
               // window still touching the desktop.
               w.set_position(fit_position(c.get<LogicalPosition>("value"), logical_outer_size(w),
                                           windows_.virtual_desktop()));
               return {};
           });
    setter(window_command("set_always_on_top").arg("value", ArgType::Boolean),
           [](FrameworkWindow& w, const CommandContext& c) -> Result<> {
               w.set_always_on_top(c.get<bool>("value"));
               return {};
           });
    setter(window_command("set_skip_taskbar").arg("value", ArgType::Boolean),
           [](FrameworkWindow& w, const CommandContext& c) -> Result<> {
               w.set_skip_taskbar(c.get<bool>("value"));
               return {};
           });
    setter(window_command("set_title").arg("value", ArgType::Text),
           [](FrameworkWindow& w, const CommandContext& c) -> Result<> {
               w.set_title(c.get<std::string>("value"));
               return {};
           });
    setter(window_command("start_dragging"),
           [](FrameworkWindow& w, const CommandContext&) { return w.start_dragging(); });
    setter(window_command("start_resize_dragging").record_arg("value", read_resize_direction),
           [](FrameworkWindow& w, const CommandContext& c) {
               return w.start_resize_dragging(c.get<ResizeDirection>("value"));
           });

    // Queries get a const window, so they can read but not change it. Sizes and positions go out
    // in physical pixels although the setters take logical ones; a page needs scale_factor to
    // convert between them.
    auto query = [this](std::string_view name, std::function<Json(const FrameworkWindow&)> read) {
        add(window_command(name),
            [this, read = std::move(read)](const CommandContext& context, ReplyChannel& reply) {
                auto window = target(context);
                if (!window)
                    return reply.fail(std::move(window.error()));
                reply.succeed(read(**window));
            });
    };
    query("inner_position", [](const FrameworkWindow& w) { return position_json(w.inner_position()); });
    query("outer_position", [](const FrameworkWindow& w) { return position_json(w.outer_position()); });
    query("inner_size", [](const FrameworkWindow& w) { return size_json(w.inner_size()); });
    query("outer_size", [](const FrameworkWindow& w) { return size_json(w.outer_size()); });
    query("scale_factor", [](const FrameworkWindow& w) { return Json(w.scale_factor()); });
    query("is_visible", [](const FrameworkWindow& w) { return Json(w.is_visible()); });
    query("is_focused", [](const FrameworkWindow& w) { return Json(w.is_focused()); });
    query("is_minimized", [](const FrameworkWindow& w) { return Json(w.is_minimized()); });
    query("is_maximized", [](const FrameworkWindow& w) { return Json(w.is_maximized()); });
    query("is_always_on_top", [](const FrameworkWindow& w) { return Json(w.is_always_on_top()); });
    query("is_decorated", [](const FrameworkWindow& w) { return Json(w.is_decorated()); });
    query("is_resizable", [](const FrameworkWindow& w) { return Json(w.is_resizable()); });
    query("title", [](const FrameworkWindow& w) { return Json(w.title()); });
}

void FrameworkCommands::add_app_commands() {
    // The value is copied into the handler when the table is built, and each call answers with
    // that copy.
    auto text = [this](std::string_view name, std::string value) {
        add(framework_command(fmt::format("plugin:app|{}", name)),
            [value = std::move(value)](const CommandContext&, ReplyChannel& reply) { reply.succeed(value); });
    };
    const app_config::Identity& identity = app_config::identity();
    text("version", identity.version);
    text("name", identity.product_name);
    text("identifier", identity.identifier);
}

void FrameworkCommands::add_dialog_commands() {
    // The dialog runs its own event loop: start it outside the bridge call and answer when it closes.
    auto deferred = [this](std::function<Json()> run, ReplyChannel& reply) {
        // Moving the reply out means the handler must not touch it again. The shared pointer is
        // there because std::function needs a copyable callable, and copies must refer to the one
        // reply.
        auto shared = std::make_shared<ReplyChannel>(std::move(reply));
        defer_([run = std::move(run), shared] { shared->succeed(run()); });
    };
    add(framework_command("plugin:dialog|open")
            .optional_arg("title", ArgType::Text)
            .optional_arg("defaultPath", ArgType::Text)
            .optional_arg("multiple", ArgType::Boolean)
            .optional_arg("directory", ArgType::Boolean)
            .record_arg("filters", read_filters, false),
        [this, deferred](const CommandContext& context, ReplyChannel& reply) {
            // The options are gathered now because the context ends when serve returns, before the
            // dialog opens. There is no argument for resolve_symlinks, so it keeps its default of
            // true.
            OpenDialogOptions options{
                .title = value_or_default<std::string>(context, "title"),
                .default_path = value_or_default<std::string>(context, "defaultPath"),
                .multiple = value_or_default<bool>(context, "multiple"),
                .directory = value_or_default<bool>(context, "directory"),
                .filters = value_or_default<std::vector<DialogFilter>>(context, "filters"),
            };
            deferred(
                [this, owner = context.caller_label(), options = std::move(options)]() -> Json {
                    std::vector<std::string> paths = dialogs_.open(owner, options);
                    // The answer's shape follows the request and not the number of paths: null
                    // when cancelled, an array whenever multiple was set, even for one path, and
                    // otherwise a plain string.
                    if (paths.empty())
                        return nullptr;
                    if (options.multiple)
                        return Json(std::move(paths));
                    return Json(std::move(paths.front()));
                },
                reply);
        });
    add(framework_command("plugin:dialog|save")
            .optional_arg("title", ArgType::Text)
            .optional_arg("defaultPath", ArgType::Text)
            .record_arg("filters", read_filters, false),
        [this, deferred](const CommandContext& context, ReplyChannel& reply) {
            SaveDialogOptions options{
                .title = value_or_default<std::string>(context, "title"),
                .default_path = value_or_default<std::string>(context, "defaultPath"),
                .filters = value_or_default<std::vector<DialogFilter>>(context, "filters"),
            };
            deferred(
                [this, owner = context.caller_label(), options = std::move(options)]() -> Json {
                    std::optional<std::string> path = dialogs_.save(owner, options);
                    // A cancelled dialog is a success with null, so a page can tell it from an
                    // error.
                    if (!path)
                        return nullptr;
                    return Json(std::move(*path));
                },
                reply);
        });
}

}  // namespace quorvelle::app
