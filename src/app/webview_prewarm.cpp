/*
 * Builds the web engine's flag string and loads the auxiliary windows ahead of use from a
 * background thread. The thread only paces the work: each step is posted to the main thread and
 * its answer awaited there through a future. One stop token reaches both the waiting and the
 * sleeping, so that stop() can join the thread soon after asking it to end.
 */
#include "app/webview_prewarm.h"

#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <future>

#include "windows/image_preview.h"
#include "windows/quick_add_window.h"
#include "windows/todo_editor_window.h"

namespace quorvelle::app {

namespace {

// Compares whole words between blanks, so "--no-sandbox-x" does not count as "--no-sandbox". Each
// round first drops the leading blanks, so the word found is never empty and the loop advances.
bool has_flag(std::string_view flags, std::string_view flag) {
    while (!flags.empty()) {
        const std::size_t start = flags.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return false;
        flags.remove_prefix(start);
        const std::size_t end = std::min(flags.find(' '), flags.size());
        if (flags.substr(0, end) == flag)
            return true;
        flags.remove_prefix(end);
    }
    return false;
}

// A builder over the auxiliary windows as registered when it runs (on the main thread).
shell::PrewarmEntry entry(commands::AppHandle& app, std::string_view label,
                          Result<> (*build)(platform::AuxiliaryWindows&)) {
    // The function keeps a reference to the handle, which must therefore outlive the entry.
    return {std::string(label), [&app, build]() -> Result<> {
                auto windows = app.states().get<platform::AuxiliaryWindows>();
                if (!windows)
                    return std::unexpected(std::string("auxiliary windows are not set up"));
                return build(*windows);
            }};
}

}  // namespace

std::string engine_flags(std::string_view given, bool as_root, std::string_view host_rules) {
    std::string flags(given);
    const auto add = [&](std::string_view flag) {
        if (!has_flag(flags, flag))
            flags.append(flags.empty() ? "" : " ").append(flag);
    };
    if (as_root)
        add("--no-sandbox");
    add("--process-per-site");
    // The rules hold blanks; the engine reads a quoted argument of its variable as one.
    constexpr std::string_view kRules = "--host-resolver-rules=";
    // Searched as plain text and not with has_flag, because this option carries a value and may
    // stand behind a quote. With nothing given, not as root and rules "MAP a b", the result is
    // --process-per-site "--host-resolver-rules=MAP a b".
    if (!host_rules.empty() && flags.find(kRules) == std::string::npos)
        flags.append(flags.empty() ? "" : " ").append("\"").append(kRules).append(host_rules).append("\"");
    return flags;
}

QtWebviewPrewarm::QtWebviewPrewarm(commands::AppHandle& app, QtLifecycleHost& host) : app_(app), host_(host) {
    entries_.push_back(entry(app_, windows::kQuickAddLabel, &windows::build_quick_add_window));
    entries_.push_back(entry(app_, windows::kTodoEditorLabel, &windows::build_todo_editor_window));
    entries_.push_back(entry(app_, windows::kImagePreviewWindow, &windows::build_image_preview_window));
}

void QtWebviewPrewarm::start_webview_prewarm_once() {
    std::call_once(started_, [this] {
        // The exception is caught inside the once-call, so a failed start counts as done and later
        // calls do not try again.
        try {
            thread_ = std::jthread([this](std::stop_token stop) {
                shell::PrewarmServices services{
                    .on_main =
                        [this, stop](std::function<bool()> step, std::chrono::milliseconds limit) {
                            // Shared, because the wait can give up while the step is still queued;
                            // the step then still has a promise to answer.
                            auto reply = std::make_shared<std::promise<bool>>();
                            auto answered = reply->get_future();
                            if (stop.stop_requested() ||
                                !host_.post_to_main([step, reply] { reply->set_value(step()); }))
                                return false;
                            // In slices, so that the end of the run does not wait for a step never run.
                            const auto until = std::chrono::steady_clock::now() + limit;
                            // If stop() runs on the main thread, the posted step cannot run while
                            // the join blocks there. Looking at the token every 50 ms ends that
                            // wait. A false from here does not cancel the step, which may still
                            // run later.
                            while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                                if (stop.stop_requested() || std::chrono::steady_clock::now() >= until)
                                    return false;
                            return answered.get();
                        },
                    .main_exists = [this] { return app_.windows().exists(windows::kMainLabel); },
                    .sleep =
                        [stop](std::chrono::milliseconds period) {
                            // Nothing ever notifies: the predicate stays false, so only the end of
                            // the period or the stop request wakes the thread.
                            std::mutex mutex;
                            std::condition_variable_any wake;
                            std::unique_lock lock(mutex);
                            (void)wake.wait_for(lock, stop, period, [] { return false; });
                        },
                    .error_out = [](const std::string& line) { std::fputs(line.c_str(), stderr); }};
                webview_prewarm(entries_, services);
            });
        } catch (const std::system_error&) {
            // The windows are then made on first use.
        }
    });
}

void QtWebviewPrewarm::stop() {
    // Not joinable when the thread never started or was already joined, so the destructor may call
    // this after an explicit stop().
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

}  // namespace quorvelle::app
