/*
 * Scripts a web-view runtime for tests of setup code: answers come from preset values and queues,
 * and calls land in one log that shows their order. The account check and the download give the
 * same answer each time, while probes, preparations and failure prompts step through their queues.
 */
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/webview_runtime.h"

namespace quorvelle::fakes {

// A web-view runtime with scripted answers. Each queue answers in order and repeats its last answer;
// every call is logged ("account", "probe", "download /x", "prepare interactive=1 owner=7",
// "failure owner=- text=...").
class FakeWebviewRuntime : public platform::WebviewRuntime {
  public:
    std::expected<void, std::string> account;
    std::deque<std::expected<std::string, std::string>> probes{std::string("6.4.2")};
    std::expected<void, std::string> download;
    std::deque<Preparation> preparations{Preparation{PreparationStatus::Finished, "6.4.2"}};
    std::deque<int> failure_answers{23};

    std::vector<std::string> calls;
    std::vector<std::string> failure_texts;

    std::expected<void, std::string> check_setup_desktop_account() override {
        calls.emplace_back("account");
        return account;
    }
    std::expected<std::string, std::string> probe_runtime_version() override {
        calls.emplace_back("probe");
        return next(probes);
    }
    std::expected<void, std::string> download_verified_installer(
        const std::filesystem::path& destination) override {
        // Only the path is logged; no file is created there, even on success.
        calls.push_back("download " + destination.string());
        return download;
    }
    Preparation prepare_runtime(bool interactive,
                                         std::optional<std::uint64_t> owner_window) override {
        calls.push_back(
            fmt::format("prepare interactive={} owner={}", interactive ? 1 : 0, owner(owner_window)));
        return next(preparations);
    }
    int show_runtime_failure(std::string_view text, std::optional<std::uint64_t> owner_window) override {
        // The text goes to its own list, so this log line carries the owner alone.
        calls.push_back(fmt::format("failure owner={}", owner(owner_window)));
        failure_texts.emplace_back(text);
        return next(failure_answers);
    }

  private:
    // The queue must not be empty, since front() needs an element. The last one is never popped: a
    // queue of A, B answers A, B, B and so on, and a single entry serves as a constant answer.
    template <class T>
    static T next(std::deque<T>& queue) {
        T value = queue.front();
        if (queue.size() > 1)
            queue.pop_front();
        return value;
    }
    static std::string owner(std::optional<std::uint64_t> window) {
        return window ? std::to_string(*window) : std::string("-");
    }
};

}  // namespace quorvelle::fakes
