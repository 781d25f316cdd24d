/*
 * Controls how the process ends, how the main window comes forward and how the user is asked when
 * the page no longer answers. Commands, the termination signal and a second launch meet in the
 * shared `Lifecycle`, where atomic exchanges let one exit, one pending quit and one prompt through
 * at a time. A quit is first sent to the page as an event; `exit_app` then checkpoints the store
 * and ends the event loop. An activation gets a number that stays pending until the page has
 * answered it and the window is seen to be presented. Time stamps start at 1, so 0 can stand for
 * "not yet".
 */
#include "shell/app_lifecycle.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "platform/tray_control.h"
#include "platform/window_system.h"
#include "recording/recording_service.h"
#include "shell/diagnostics_log.h"
#include "store/data_home_layout.h"
#include "store/storage.h"
#include "windows/edge_placement.h"
#include "windows/dock_geometry.h"
#include "windows/dock_state.h"
#include "windows/presentation.h"
#include "windows/window_policy.h"

namespace quorvelle::shell {

namespace {

using commands::Json;
using windows::kMainLabel;

constexpr std::string_view kAutostartArgument = "--tivelark-autostart";
constexpr std::uint64_t kLoginHoldMs = 4000;

commands::CommandResult refuse(std::string_view text) {
    return std::unexpected(Json(std::string(text)));
}

// The cast only lets callers with a const handle, such as `is_quitting`, look up the shared state.
std::shared_ptr<Lifecycle> lifecycle_of(const commands::AppHandle& app) {
    return const_cast<commands::AppHandle&>(app).states().get<Lifecycle>();
}

void log_with(const Lifecycle& lifecycle, std::string_view event, const Json& context) {
    // Without a diagnostics log the event is dropped, and callers need not check.
    if (lifecycle.diagnostics)
        lifecycle.diagnostics->log_event(event, context);
}

// Runs `work` on the main thread and waits for it at most `limit`; at once when already there.
void run_on_main_within(commands::AppHandle& app, const std::function<void()>& work,
                        std::chrono::milliseconds limit) {
    // Posting from the main thread and then waiting there would block the very thread that has to
    // run the work, until the limit ran out.
    if (app.on_main_thread()) {
        work();
        return;
    }
    auto host = app.states().get<LifecycleHost>();
    if (!host)
        return;
    // The work may still run after the wait has given up, so the posted function owns copies of
    // `work` and the promise. Whatever `work` itself refers to must live that long too.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (!host->post_to_main([work, done] {
            work();
            done->set_value();
        }))
        return;
    (void)finished.wait_for(limit);
}

Json rect_size(const platform::PixelRect& rect) {
    return Json::array({rect.right - rect.left, rect.bottom - rect.top});
}

// What the window system tells about a panel that did not come forward.
Json restore_incomplete_context(const platform::WindowSystem& ws) {
    // These values stand when the window has no rectangle to report: size 0 by 0 and off the
    // screen.
    Json context{{"visible", ws.visible(kMainLabel)}, {"minimized", ws.minimized(kMainLabel)},
                 {"cloaked", 0}, {"size", Json::array({0, 0})}, {"regionKind", 0},
                 {"regionSize", Json::array({0, 0})}, {"offscreen", true}};
    if (auto rect = ws.window_rect(kMainLabel)) {
        context["size"] = rect_size(*rect);
        // Off the screen means that no monitor is found for the window's rectangle.
        context["offscreen"] = !windows::nearest_monitor(ws, *rect).has_value();
        if (auto region = ws.region(kMainLabel)) {
            // No region set on the window means that nothing is cut away, so it is reported like a
            // single rectangle of the full window size.
            if (!*region) {
                context["regionKind"] = 2;
                context["regionSize"] = rect_size(*rect);
            } else if ((*region)->empty()) {
                context["regionKind"] = 1;
            } else {
                // The box around all parts: {0,0,10,10} and {20,5,30,40} give {0,0,30,40}, logged
                // as the size 30 by 40. Kind 2 stands for one part, 3 for several.
                platform::PixelRect box = (*region)->front();
                for (const platform::PixelRect& part : **region)
                    box = {std::min(box.left, part.left), std::min(box.top, part.top),
                           std::max(box.right, part.right), std::max(box.bottom, part.bottom)};
                context["regionKind"] = (*region)->size() == 1 ? 2 : 3;
                context["regionSize"] = rect_size(box);
            }
        }
    }
    return context;
}

void answer_recovery_prompt(const std::shared_ptr<Lifecycle>& lifecycle, const std::weak_ptr<LifecycleHost>& weak_host,
                            PromptKind kind, bool yes) {
    auto host = weak_host.lock();
    // "No" means going on waiting. Clearing the pending activation makes the next one start a new
    // waiting time, and clearing the pending quit lets the user ask to quit again.
    if (!yes || !host) {
        lifecycle->pending_activation = 0;
        lifecycle->quit_pending = false;
        lifecycle->prompt_open = false;
        return;
    }
    // Ends at once, without the checkpoint or the clean-shutdown mark of `exit_app`.
    if (kind == PromptKind::Quit) {
        host->end_process(1);
        return;
    }
    // The new process is started before this one ends; if that fails this one stays, so the user
    // is not left without a running program.
    if (host->relaunch_for_recovery()) {
        host->end_process(1);
        return;
    }
    log_with(*lifecycle, "app.recovery_spawn_failed", Json::object());
    // Lets a later prompt open after the failed relaunch.
    lifecycle->prompt_open = false;
}

// The quit request itself; the payload tells the page whether it may ask the user.
void send_quit_request(commands::AppHandle& app, Lifecycle& lifecycle, const Json& payload) {
    lifecycle.quit_requested_at = lifecycle_stamp(lifecycle);
    log_with(lifecycle, "app.quit_requested", Json::object());
    app.emit_to(kMainLabel, "request-app-quit", payload);
}

// The main page runs, has mounted (it beats) and is signed in: it answers a quit and may hold edits.
bool signed_in_page_answers(commands::AppHandle& app, const Lifecycle& lifecycle) {
    auto policy = app.states().get<windows::WindowPolicy>();
    return !lifecycle.ui_closed && lifecycle.heartbeat_at != 0 && policy && policy->surface_configured &&
           !policy->login_required && app.windows().exists(kMainLabel);
}

void remove_session_marker(const std::filesystem::path& data_folder) {
    // A missing marker is no error for `remove`, and other failures are ignored so that they
    // cannot stop the exit.
    std::error_code ignored;
    std::filesystem::remove(data_folder / store::kSessionActiveName, ignored);
}

// The pointer stays valid only while the app's states hold the `Lifecycle`; null when there is
// none.
Lifecycle* lifecycle_param(commands::CommandContext& context) {
    return context.app().states().get<Lifecycle>().get();
}

commands::CommandResult exit_app(commands::CommandContext& context) {
    auto lifecycle = context.app().states().get<Lifecycle>();
    auto host = context.app().states().get<LifecycleHost>();
    // Without a lifecycle or a host nothing is ended, and the reply is still null.
    if (!lifecycle || !host)
        return Json(nullptr);
    // The first call goes on; a second one during the exit returns at once instead of starting
    // another checkpoint.
    if (lifecycle->exiting.exchange(true))
        return Json(nullptr);
    lifecycle->exit_started_at = lifecycle_stamp(*lifecycle);
    // Any answer but 0 refuses, also the 2 for a recorder whose mutex is taken just now. `exiting`
    // was set before this test, so this and the later refusals must clear it, or further exit
    // calls would be ignored and `is_quitting` would stay true.
    if (auto recorder = context.app().states().get<recording::RecordingService>();
        recorder && recording_phase_busy(*recorder) != 0) {
        lifecycle->exiting = false;
        return refuse(kRecorderBusyExit);
    }
    auto app_state = context.app().states().get<commands::AppState>();
    // The run is marked clean once both the checkpoint and the commit are done, whichever comes last,
    // so that the log tells the commit first; a checkpoint that outlives the process marks nothing.
    auto steps_done = std::make_shared<std::atomic<int>>(0);
    auto mark_when_both = [lifecycle, app_state, steps_done] {
        // `fetch_add` returns the count before the addition, so the second caller, whichever it
        // is, gets 1 + 1 == 2 and marks the run. A checkpoint that threw is not counted, and the
        // session marker then stays.
        if (steps_done->fetch_add(1) + 1 == 2 && lifecycle->exiting && app_state) {
            log_with(*lifecycle, "app.clean_shutdown", Json::object());
            remove_session_marker(app_state->current_data_dir());
        }
    };
    // Shared because the detached thread may set the promise after this function has given up
    // waiting and returned.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    try {
        std::thread([host, done, mark_when_both] {
            try {
                host->checkpoint();
            } catch (...) {
                done->set_exception(std::current_exception());
                return;
            }
            // Counted before the exit hears of it: an exit that waited marks the run clean itself,
            // before the process ends, instead of leaving it to this thread.
            mark_when_both();
            done->set_value();
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started, so nothing was checkpointed: the exit is taken back and
        // can be tried again.
        lifecycle->exiting = false;
        return refuse(kExitPreparationFailed);
    }
    // A slow checkpoint does not hold up the exit, whereas a failed one, rethrown by `get` below,
    // cancels it.
    if (finished.wait_for(host->checkpoint_limit()) == std::future_status::timeout) {
        log_with(*lifecycle, "app.exit_checkpoint_timeout", Json::object());
    } else {
        try {
            finished.get();
        } catch (...) {
            lifecycle->exiting = false;
            return refuse(kExitPreparationFailed);
        }
    }
    log_with(*lifecycle, "app.exit_committed", Json::object());
    // After a checkpoint within the limit this is the second count, so the marker is removed here,
    // before the event loop is told to end.
    mark_when_both();
    host->end_event_loop();
    return Json(nullptr);
}

commands::CommandResult confirm_unsaved_exit(commands::CommandContext& context) {
    auto host = context.app().states().get<LifecycleHost>();
    if (!host)
        return refuse(kExitDialogFailed);
    // No host and a dialog that could not be shown give the same refusal, so the page can tell
    // neither from a choice of the user.
    auto chosen = host->show_unsaved_exit_dialog();
    if (!chosen)
        return refuse(kExitDialogFailed);
    return Json(*chosen);
}

commands::CommandResult heartbeat(commands::CommandContext& context) {
    if (Lifecycle* lifecycle = lifecycle_param(context)) {
        // A stamp is at least 1, so any value but 0 tells that the page has mounted and beaten
        // once.
        lifecycle->heartbeat_at = lifecycle_stamp(*lifecycle);
        lifecycle->unsaved = context.get<bool>("dirty");
        lifecycle->confirmation_pending = context.get<bool>("confirmation");
    }
    return Json(nullptr);
}

commands::CommandResult acknowledge_activation(commands::CommandContext& context) {
    std::uint64_t id = context.get<std::uint64_t>("id");
    Lifecycle* lifecycle = lifecycle_param(context);
    if (lifecycle == nullptr)
        return Json(nullptr);
    if (lifecycle->ui_closed)
        return Json(nullptr);
    // Stored before the window is looked at: when it is not presented yet, the answer is kept and
    // a later `complete_answered_activation` can finish the activation.
    lifecycle->activation_answered = id;
    auto ws = context.app().states().get<platform::WindowSystem>();
    if (ws && windows::main_window_presented(*ws))
        complete_answered_activation(*lifecycle);
    return Json(nullptr);
}

commands::CommandResult cancel_native_quit(commands::CommandContext& context) {
    if (Lifecycle* lifecycle = lifecycle_param(context))
        lifecycle->quit_pending = false;
    return Json(nullptr);
}

commands::CommandResult lifecycle_problem(commands::CommandContext& context) {
    // The page's text only selects one of three fixed event names and is not written to the log
    // itself.
    const auto& stage = context.get<std::string>("stage");
    std::string_view event;
    if (stage == "startup")
        event = "window.startup_failed";
    else if (stage == "error")
        event = "window.frontend_error";
    else if (stage == "promise")
        event = "window.frontend_promise_failed";
    else
        return refuse(kUnknownStage);
    if (Lifecycle* lifecycle = lifecycle_param(context))
        log_with(*lifecycle, event, Json::object());
    return Json(nullptr);
}

// The reply is null whether or not a prompt opened, since another one may be open already.
commands::CommandResult recover_application(commands::CommandContext& context) {
    const auto& action = context.get<std::string>("action");
    if (action == "activation")
        start_recovery_prompt(context.app(), PromptKind::Activation);
    else if (action == "quit")
        start_recovery_prompt(context.app(), PromptKind::Quit);
    else
        return refuse(kUnknownRecoveryAction);
    return Json(nullptr);
}

commands::CommandResult cancel_install_handoff(commands::CommandContext& context) {
    if (Lifecycle* lifecycle = lifecycle_param(context))
        lifecycle->install_handoff_until = 0;
    if (auto tray = context.app().states().get<platform::TrayControl>())
        (void)tray->ensure_tray_registered(true);
    // Passing no blinking state brings the window forward without sending the page a tray click.
    request_surface_activation(context.app(), std::nullopt);
    return Json(nullptr);
}

}  // namespace

std::uint64_t lifecycle_stamp(const Lifecycle& lifecycle) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(lifecycle.now() - lifecycle.started);
    // The added 1 keeps 0 free: 0 ms gives 1 and 250 ms gives 251. A clock reading before the
    // start counts as 0 ms.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)) + 1;
}

std::uint64_t stamp_age(const Lifecycle& lifecycle, std::uint64_t stamp) {
    const std::uint64_t now = lifecycle_stamp(lifecycle);
    // Another thread may have set the stamp after `now` was read. The comparison then gives 0,
    // where the unsigned subtraction would wrap to a huge age. A `now` of 251 and a stamp of 51
    // give 200.
    return now > stamp ? now - stamp : 0;
}

bool is_quitting(const commands::AppHandle& app) {
    auto lifecycle = lifecycle_of(app);
    return lifecycle && (lifecycle->shutdown || lifecycle->exiting);
}

void log_event(const Lifecycle& lifecycle, std::string_view event) {
    log_with(lifecycle, event, Json::object());
}

int recording_phase_busy(recording::RecordingService& recorder) {
    // Does not wait for the mutex, so a recorder that holds it cannot stall the exit. The 2 means
    // "not known", and the callers here treat it as busy.
    std::unique_lock lock(recorder.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return 2;
    return recording::recording_busy(recorder.current.phase) ? 1 : 0;
}

void mark_clean_shutdown(const std::filesystem::path& data_folder) {
    // The event is appended before the marker goes, so the marker is still there if the process
    // dies between the two steps.
    append_diagnostic_event(data_folder, "app.clean_shutdown", Json::object());
    remove_session_marker(data_folder);
}

void exit_checkpoint(commands::AppState& state) {
    // Waits for the store lock, so the checkpoint does not run in the middle of another holder's
    // work. It moves the write-ahead log into the database and cuts the log to zero length;
    // without an open store there is nothing to do.
    auto guard = state.lock_store();
    if (!guard || !guard->slot().store)
        return;
    (void)guard->slot().store->connection().execute("PRAGMA wal_checkpoint(TRUNCATE);");
}

std::string recovery_prompt_text(PromptKind kind, bool ui_closed) {
    // Tested first, so a quit offers to end the program even when the interface has closed. That
    // matches the answer's handling, where only the other kind relaunches.
    if (kind == PromptKind::Quit)
        return "Quorvelle未能完成退出。是否结束程序？\n\n已保存的内容会保留，尚未保存的修改可能丢失。选择“否”继续等待。";
    if (ui_closed)
        return "Quorvelle的界面组件已意外关闭。是否重新打开Quorvelle？\n\n已保存的内容会保留，尚未保存的修改可能丢失。选择“否”暂不重开。";
    return "Quorvelle界面暂时没有响应。是否结束当前进程并重新打开？\n\n已保存的内容会保留，尚未保存的修改可能丢失。选择“否”继续等待。";
}

void start_recovery_prompt(commands::AppHandle& app, PromptKind kind) {
    auto lifecycle = app.states().get<Lifecycle>();
    if (!lifecycle)
        return;
    // While an exit runs, an offer to reopen is pointless, but the quit prompt may still open for
    // an exit that hangs. After shutdown neither does.
    if ((kind == PromptKind::Activation && lifecycle->exiting) || lifecycle->shutdown)
        return;
    // Admits one prompt at a time; the flag is cleared by the answer or, below, when the prompt
    // did not start.
    if (lifecycle->prompt_open.exchange(true))
        return;
    log_with(*lifecycle, "app.recovery_prompt",
             Json{{"quit", kind == PromptKind::Quit}, {"unsaved", lifecycle->unsaved.load()}});
    auto host = app.states().get<LifecycleHost>();
    // A missing host makes this false, the same as a prompt that failed to open.
    const bool started =
        host && host->start_prompt(recovery_prompt_text(kind, lifecycle->ui_closed),
                                   // The host may keep the answer: it must not keep itself alive.
                                   [lifecycle, weak_host = std::weak_ptr<LifecycleHost>(host), kind](bool yes) {
                                       answer_recovery_prompt(lifecycle, weak_host, kind, yes);
                                   });
    // A prompt that never opened must not keep every later one away.
    if (!started)
        lifecycle->prompt_open = false;
}

// True means that the page is gone, even when no new prompt opened, and the callers then stop
// instead of sending events to it.
bool prompt_if_ui_closed(commands::AppHandle& app, PromptKind kind) {
    auto lifecycle = app.states().get<Lifecycle>();
    if (!lifecycle || !lifecycle->ui_closed)
        return false;
    start_recovery_prompt(app, kind);
    return true;
}

void request_app_quit(commands::AppHandle& app) {
    if (prompt_if_ui_closed(app, PromptKind::Quit))
        return;
    auto lifecycle = app.states().get<Lifecycle>();
    if (!lifecycle || lifecycle->exiting)
        return;
    // Further requests are dropped until the page cancels the quit or the user answers "No" in a
    // recovery prompt.
    if (lifecycle->quit_pending.exchange(true))
        return;
    // The null payload lacks the `unattended` mark that a termination signal sends.
    send_quit_request(app, *lifecycle, nullptr);
}

bool on_termination_signal(commands::AppHandle& app) {
    auto lifecycle = app.states().get<Lifecycle>();
    // Only the first signal can be held back. The flag is not cleared here, so a second signal
    // returns false.
    if (!lifecycle || lifecycle->signalled.exchange(true))
        return false;
    // With no exit code given, a busy recorder makes this true, and the quit then goes through the
    // page.
    if (on_exit_requested(app, std::nullopt))
        return true;
    auto host = app.states().get<LifecycleHost>();
    // With no page able to answer there is nobody to save edits, so waiting would gain nothing.
    if (!host || is_quitting(app) || !signed_in_page_answers(app, *lifecycle))
        return false;
    // The bound holds the host only weakly: the host keeps the work until it runs.
    if (!host->post_to_main_after(kSignalSaveLimit, [weak_host = std::weak_ptr<LifecycleHost>(host)] {
            if (auto alive = weak_host.lock())
                alive->end_event_loop();
        }))
        return false;
    // Set without looking at the old value: an earlier quit may still be waiting for the user, and
    // this request must reach the page all the same.
    lifecycle->quit_pending = true;
    send_quit_request(app, *lifecycle, Json{{"unattended", true}});
    return true;
}

bool on_exit_requested(commands::AppHandle& app, std::optional<int> code) {
    // An exit already under way is not held back again.
    if (is_quitting(app))
        return false;
    auto recorder = app.states().get<recording::RecordingService>();
    if (!recorder || recording_phase_busy(*recorder) == 0)
        return false;
    request_app_quit(app);
    // True holds the exit back. With a busy recorder the page is told in either case, but the
    // restart code alone is let through.
    return !(code && *code == kRestartExitCode);
}

void on_event_loop_ended(commands::AppHandle& app) {
    if (auto lifecycle = app.states().get<Lifecycle>())
        lifecycle->shutdown = true;
    if (auto tray = app.states().get<platform::TrayControl>())
        tray->set_tray_blinking(false);
}

void request_surface_activation(commands::AppHandle& app, std::optional<bool> tray_blinking) {
    if (prompt_if_ui_closed(app, PromptKind::Activation))
        return;
    if (tray_blinking)
        app.emit_to(kMainLabel, "tray-icon-clicked", *tray_blinking);
    std::uint64_t id = 0;
    if (auto lifecycle = app.states().get<Lifecycle>()) {
        // The first number is 1, which keeps 0 for "none pending".
        id = lifecycle->activation_seq.fetch_add(1) + 1;
        // The waiting time runs from the first unanswered request: with number 1 at stamp 100 and
        // number 2 at stamp 400, number 2 is pending and the time stays 100.
        if (lifecycle->pending_activation.exchange(id) == 0)
            lifecycle->activation_since = lifecycle_stamp(*lifecycle);
        log_with(*lifecycle, "window.activation_requested", Json{{"id", id}});
    }
    if (auto tray = app.states().get<platform::TrayControl>())
        (void)tray->ensure_tray_registered(true);
    auto policy = app.states().get<windows::WindowPolicy>();
    // Without a window policy the login state is unknown, so the page is told that a login is
    // required and no native restore is tried.
    if (!policy) {
        app.emit_to(kMainLabel, "request-surface-activation", Json{{"id", id}, {"loginRequired", true}});
        return;
    }
    // The request is only remembered while the surface is not set up; neither the window nor the
    // page is touched yet.
    if (!policy->surface_configured) {
        policy->activation_pending = true;
        return;
    }
    // The wait is bounded, so the page gets its event even when the main thread is stuck. The
    // restore may then run later, so `app` must outlive it.
    run_on_main_within(app, [&app] { (void)restore_main_window_natively(app); }, kNativeRestoreWait);
    app.emit_to(kMainLabel, "request-surface-activation",
                Json{{"id", id}, {"loginRequired", policy->login_required.load()}});
}

void complete_answered_activation(Lifecycle& lifecycle) {
    std::uint64_t id = lifecycle.activation_answered;
    if (id == 0 || lifecycle.ui_closed)
        return;
    const std::uint64_t answered = id;
    // Clears the pending number only if it is the one answered: with 5 pending and 4 answered, 5
    // stays pending, because the newer request still needs its own answer.
    if (lifecycle.pending_activation.compare_exchange_strong(id, 0))
        log_with(lifecycle, "window.activation_completed", Json{{"id", answered}});
}

// False means that nothing was tried or that the window could not be confirmed as presented; an
// error means that the window is missing or a call on it failed.
Result<bool> restore_main_window_natively(commands::AppHandle& app) {
    auto lifecycle = app.states().get<Lifecycle>();
    auto policy = app.states().get<windows::WindowPolicy>();
    if (is_quitting(app) || (lifecycle && lifecycle->ui_closed) || !policy)
        return false;
    const auto login = windows::main_surface_login_state(*policy);
    // No login state to go by, so the window is left as it is.
    if (!login)
        return false;
    platform::WindowHost& host = app.windows();
    if (!host.exists(kMainLabel))
        return std::unexpected(std::string(windows::kMainWindowMissing));
    auto ws = app.states().get<platform::WindowSystem>();
    auto dock = app.states().get<windows::DockState>();
    // For the login surface, the reasons to stay hidden are dropped as well, both under one hold
    // of the policy mutex.
    if (*login) {
        std::lock_guard lock(policy->mutex);
        policy->hidden_at_start = false;
        policy->hidden_by_panel = false;
    }
    policy->main_hidden = false;
    policy->collapsed = false;
    // Asks for the panel to be held expanded for 4000 ms; without a window system no current time
    // can be given.
    windows::hold_panel_expanded(*policy, kLoginHoldMs, ws ? ws->now_ms() : std::nullopt);
    // A region left on the window would keep parts of it cut away after it is shown. A failure
    // here is ignored and the restore goes on.
    if (ws && dock)
        (void)windows::remove_panel_region(windows::Docking{*ws, *policy, *dock}, kMainLabel);
    if (auto shown = host.show(kMainLabel); !shown)
        return std::unexpected(std::move(shown.error()));
    // A window that is shown can still be minimized, so it is restored before it gets the focus.
    if (ws && ws->minimized(kMainLabel))
        if (auto restored = ws->restore(kMainLabel); !restored)
            return std::unexpected(std::move(restored.error()));
    if (auto focused = host.set_focus(kMainLabel); !focused)
        return std::unexpected(std::move(focused.error()));
    // The window was shown, but without a window system that cannot be confirmed.
    if (!ws)
        return false;
    // Looked up afresh, because the calls above can succeed without the window ending up in view.
    // The log gets the window's details only in that case.
    const bool presented = windows::main_window_presented(*ws);
    if (lifecycle)
        log_with(*lifecycle, presented ? "window.native_restore_completed" : "window.native_restore_incomplete",
                 presented ? Json::object() : restore_incomplete_context(*ws));
    return presented;
}

void on_second_instance(commands::AppHandle& app, const std::vector<std::string>& args) {
    // A second launch by autostart was not asked for by the user, so it leaves the window alone.
    // The argument counts at any position.
    if (std::ranges::find(args, kAutostartArgument) != args.end())
        return;
    request_surface_activation(app, std::nullopt);
}

// This and the commands below declare no state: their functions look it up themselves and handle
// its absence, mostly with a null reply.
commands::Command exit_app_command() {
    return commands::command_for("exit_app").run(exit_app);
}

commands::Command confirm_unsaved_exit_command() {
    return commands::command_for("confirm_unsaved_exit").run(confirm_unsaved_exit);
}

commands::Command main_lifecycle_heartbeat_command() {
    return commands::command_for("main_lifecycle_heartbeat").run(heartbeat);
}

commands::Command acknowledge_main_activation_command() {
    return commands::command_for("acknowledge_main_activation").run(acknowledge_activation);
}

commands::Command cancel_native_quit_command() {
    return commands::command_for("cancel_native_quit").run(cancel_native_quit);
}

commands::Command main_lifecycle_problem_command() {
    return commands::command_for("main_lifecycle_problem").run(lifecycle_problem);
}

commands::Command recover_application_command() {
    return commands::command_for("recover_application").run(recover_application);
}

commands::Command cancel_install_handoff_command() {
    return commands::command_for("cancel_install_handoff").run(cancel_install_handoff);
}

}  // namespace quorvelle::shell
