/*
 * Opens, cancels and closes the settings window and keeps the panel hold in step with it. The
 * commands check their arguments first and then send the window work to the main thread. Open and
 * cancel meet in SettingsAttempt: open stores its id before building and compares it afterwards,
 * so a cancel or a newer open in between makes it discard the window. Close takes no id; it posts
 * a task and waits for its answer under a deadline, sharing a small state with it so that either
 * side can finish first.
 */
#include "commands/command_catalogue.h"
#include "windows/settings_window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>

#include "windows/auxiliary_placement.h"
#include "windows/presentation.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;
using commands::Json;

// "cloud-sync" has to stay listed although it is refused: settings_page_refusal looks here first,
// and without the entry the page would be reported as invalid rather than as closed.
constexpr std::array<std::string_view, 9> kPages = {"general",    "panel",   "layout", "shortcuts", "cloud-sync",
                                                    "account",    "data",    "feedback", "about"};
constexpr auto kCloseDeadline = std::chrono::seconds(4);

CommandResult refuse(std::string text) {
    return std::unexpected(commands::Reply(Json(std::move(text))));
}

// Runs `work` on the main thread and hands back its result.
CommandResult on_main(commands::AppHandle& app, const std::function<CommandResult()>& work) {
    // Stays empty when the work never ran, which the check below turns into an error. The captures
    // by reference depend on the call waiting.
    std::optional<CommandResult> result;
    app.run_on_main_and_wait([&] { result = work(); });
    if (!result)
        return refuse("channel closed");
    return std::move(*result);
}

// With `create` false this can return null, which the cancel reads as no open to cancel.
std::shared_ptr<SettingsAttempt> settings_attempt(commands::AppHandle& app, bool create) {
    if (create)
        app.states().manage(std::make_shared<SettingsAttempt>());
    return app.states().get<SettingsAttempt>();
}

// Reuses the window that already exists. The steps run in order, with focus after restoring and
// showing, and the first failure ends the call with the earlier steps left in effect.
CommandResult bring_forward(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                            const std::optional<std::string>& page) {
    const std::string_view label = kSettingsLabel;
    if (auto r = windows.set_always_on_top(label, false); !r)
        return refuse(r.error());
    auto minimized = windows.minimized(label);
    if (!minimized)
        return refuse(minimized.error());
    if (*minimized) {
        if (auto r = windows.unminimize(label); !r)
            return refuse(r.error());
    }
    auto visible = windows.visible(label);
    if (!visible)
        return refuse(visible.error());
    if (!*visible) {
        if (auto r = windows.show(label); !r)
            return refuse(r.error());
    }
    if (auto r = windows.focus(label); !r)
        return refuse(r.error());
    // Without a page no event goes out, whereas a newly built window falls back to "general".
    if (page)
        app.emit("settings-page", Json{{"page", *page}});
    // False tells the caller that an existing window was reused; open_settings_window replies true
    // for a new one.
    return Json(false);
}

}  // namespace

bool valid_settings_attempt(std::string_view attempt) {
    // The size is in bytes: 128 pass, 129 are refused.
    if (attempt.empty() || attempt.size() > 128)
        return false;
    for (const char c : attempt) {
        // Spelled-out ranges keep the test independent of the locale, and the bytes of a letter
        // such as "é" fail it.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::string_view> settings_page_refusal(std::string_view page) {
    // The match is exact and case-sensitive: "layout" passes, "Layout" is invalid.
    if (std::ranges::find(kPages, page) == kPages.end())
        return kSettingsPageInvalid;
    if (page == "cloud-sync")
        return kCloudSyncClosed;
    return std::nullopt;
}

void set_settings_panel_hold(commands::AppHandle& app, bool value) {
    auto policy = app.states().get<WindowPolicy>();
    if (!policy)
        return;
    if (!value)
        policy->dialog_hold = false;
    // The exchange returns the old value, so setting true twice emits once, and of two callers
    // racing to the same value only one sees the change.
    if (policy->settings_panel_hold.exchange(value) != value)
        app.emit_to(kMainLabel, "settings-panel-hold", value);
}

void hold_main_panel_for_dialog(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                std::string_view label) {
    auto policy = app.states().get<WindowPolicy>();
    if (!policy || label != kMainLabel || policy->main_hidden || policy->collapsed)
        return;
    auto visible = windows.visible(label);
    auto minimized = windows.minimized(label);
    // A failed query counts as not visible or as minimised, so no hold is taken on uncertain
    // state.
    if (!visible || !*visible || !minimized || *minimized)
        return;
    // Marks the hold as taken by the dialog only if none was on before. This must be read before
    // the call below, which turns the hold on.
    if (!policy->settings_panel_hold)
        policy->dialog_hold = true;
    set_settings_panel_hold(app, true);
}

CommandResult open_settings_window(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                   std::optional<std::string> page, const std::string& attempt) {
    // An existing window is only brought forward: the attempt id is not recorded and the hold is
    // left as it is.
    if (windows.exists(kSettingsLabel))
        return bring_forward(app, windows, page);
    auto pending = settings_attempt(app, true);
    set_settings_panel_hold(app, false);
    {
        // The lock covers just the assignment. The build runs without it, so a cancel can take the
        // mutex meanwhile.
        std::lock_guard lock(pending->mutex);
        pending->pending = attempt;
    }
    if (auto built = windows.build(settings_window_spec(page.value_or("general"), attempt)); !built)
        return refuse(built.error());
    bool current = false;
    {
        std::lock_guard lock(pending->mutex);
        // If "a-1" is being built and a cancel clears it, or an open stores "b-2", the comparison
        // fails and the new window is destroyed below.
        current = pending->pending == attempt;
    }
    if (current) {
        if (auto policy = app.states().get<WindowPolicy>())
            policy->settings_window_open = true;
        return Json(true);
    }
    // Cancelled or replaced while it was being built: no hidden window is left behind.
    if (windows.exists(kSettingsLabel))
        (void)windows.destroy(kSettingsLabel);
    return refuse(std::string(kSettingsOpenCancelled));
}

CommandResult cancel_settings_open(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                   const std::string& attempt) {
    auto pending = settings_attempt(app, false);
    if (!pending)
        return Json(nullptr);
    {
        std::lock_guard lock(pending->mutex);
        // A late cancel must not hit a newer open: with "b-2" pending, cancelling "a-1" changes
        // nothing. A finished open leaves its id in place, so a cancel that arrives after the
        // build still matches and destroys the window.
        if (pending->pending != attempt)
            return Json(nullptr);
        pending->pending.reset();
    }
    set_settings_panel_hold(app, false);
    if (auto policy = app.states().get<WindowPolicy>())
        policy->settings_window_open = false;
    // The window may be absent while its build is still under way; clearing the id above then
    // makes the open clean up.
    if (windows.exists(kSettingsLabel)) {
        if (auto r = windows.destroy(kSettingsLabel); !r)
            return refuse(r.error());
    }
    return Json(nullptr);
}

commands::Command show_settings_window_command() {
    return commands::command_for("show_settings_window")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            std::optional<std::string> page;
            // An absent page is allowed and skips the page check; only a given one can be refused.
            if (const auto* given = context.get_if<std::string>("page"))
                page = *given;
            if (page) {
                if (auto refusal = settings_page_refusal(*page))
                    return refuse(std::string(*refusal));
            }
            const std::string& attempt = context.get<std::string>("attempt");
            if (!valid_settings_attempt(attempt))
                return refuse(std::string(kSettingsAttemptInvalid));
            // Makes sure the attempt state exists before the main-thread half is queued, so a
            // cancel can find it.
            settings_attempt(context.app(), true);
            auto windows = context.state<platform::AuxiliaryWindows>();
            return on_main(context.app(),
                           [&] { return open_settings_window(context.app(), *windows, page, attempt); });
        });
}

commands::Command cancel_settings_window_open_command() {
    return commands::command_for("cancel_settings_window_open")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto windows = context.state<platform::AuxiliaryWindows>();
            const std::string& attempt = context.get<std::string>("attempt");
            return on_main(context.app(), [&] { return cancel_settings_open(context.app(), *windows, attempt); });
        });
}

commands::Command close_settings_window_command() {
    return commands::command_for("close_settings_window")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            // The close task may run after the command gave up; it then must do nothing.
            struct Waiter {
                // Guards the flags and the answer, which the waiting command and the main-thread
                // task both use.
                std::mutex mutex;
                std::condition_variable done;
                bool waiting = true;
                bool ended = false;
                std::optional<Result<>> answer;
            };
            // Reports the end of the task from its destructor, so the waiter wakes even if the
            // task returns early or is dropped without running.
            struct Answerer {
                std::shared_ptr<Waiter> waiter;
                ~Answerer() {
                    std::lock_guard lock(waiter->mutex);
                    waiter->ended = true;
                    waiter->done.notify_all();
                }
            };
            auto waiter = std::make_shared<Waiter>();
            // One deadline covers the time in the queue and the wait; a steady clock is not moved
            // by changes to the system time.
            const auto deadline = std::chrono::steady_clock::now() + kCloseDeadline;
            auto windows = context.state<platform::AuxiliaryWindows>();
            commands::AppHandle& app = context.app();
            auto still_wanted = [waiter, deadline] {
                std::lock_guard lock(waiter->mutex);
                return waiter->waiting && std::chrono::steady_clock::now() < deadline;
            };
            auto answerer = std::make_shared<Answerer>();
            answerer->waiter = waiter;
            app.run_on_main([&app, windows, answerer, still_wanted] {
                if (!still_wanted())
                    return;
                set_settings_panel_hold(app, false);
                // Asked again because the deadline may have passed while the hold was being
                // released; the window is then left alone.
                Result<> result = still_wanted()
                                      ? windows->destroy(kSettingsLabel)
                                      : Result<>(std::unexpected(std::string(kSettingsCloseTimedOut)));
                // Taken only after the destroy, so a slow destroy cannot keep the command from
                // timing out. The guard ends before the task's captures do, which lets ~Answerer
                // lock the same mutex.
                std::lock_guard lock(answerer->waiter->mutex);
                answerer->waiter->answer = std::move(result);
                answerer->waiter->done.notify_all();
            });
            // Drops the command's own reference so that the task holds the last one; otherwise a
            // dropped task would not set `ended` and the command would wait out the full deadline.
            // It must precede the lock below, since the destructor takes that mutex.
            answerer.reset();
            std::unique_lock lock(waiter->mutex);
            // The predicate also covers an answer that came before the wait began, and spurious
            // wake-ups.
            waiter->done.wait_until(lock, deadline, [&] { return waiter->answer.has_value() || waiter->ended; });
            // Set under the lock, so a task that starts later sees that nobody is waiting and
            // returns.
            waiter->waiting = false;
            // Checked before `ended`, because after a normal close both can be set and the answer
            // must win.
            if (waiter->answer) {
                if (!*waiter->answer)
                    return refuse(waiter->answer->error());
                return Json(nullptr);
            }
            if (waiter->ended)
                return refuse("channel closed");
            return refuse(std::string(kSettingsCloseTimedOut));
        });
}

commands::Command settings_panel_hold_command() {
    return commands::command_for("settings_panel_hold")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            return Json(context.state<WindowPolicy>()->settings_panel_hold.load());
        });
}

}  // namespace quorvelle::windows
