#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/credential_store.h"

namespace quorvelle::fakes {

// Secrets in memory, by target, with scripted failures. The steps named by `hold` ("open", "list",
// "read", "write", "remove") wait as an unanswered unlock question does: until `release()`, or until
// their stop is requested, which fails them with the text of a cancelled call.
class FakeCredentialStore : public platform::CredentialStore {
  public:
    static constexpr const char* kStoppedText = "Operation was cancelled (19)";
    std::map<std::string, std::string> secrets;
    std::optional<std::string> list_error;
    std::optional<std::string> open_error;
    std::map<std::string, std::string> read_errors;    // target -> error text
    std::map<std::string, std::string> write_errors;   // target -> error text
    std::map<std::string, std::string> remove_errors;  // target -> error text
    int list_calls = 0;
    int open_calls = 0;
    int write_calls = 0;
    int remove_calls = 0;
    // Calls waiting in a held step now.
    std::atomic<int> held = 0;

    void hold(std::set<std::string> steps) {
        std::lock_guard lock(hold_mutex_);
        held_steps_ = std::move(steps);
    }
    void release() {
        {
            std::lock_guard lock(hold_mutex_);
            held_steps_.clear();
        }
        released_.notify_all();
    }
    // Waits (at most 10 s, so that a broken test ends) until `count` calls wait in held steps.
    bool wait_until_held(int count) {
        for (int i = 0; i < 1000 && held.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return held.load() >= count;
    }

  private:
    // False when the call was stopped while held.
    bool wait_if_held(const char* step, const std::stop_token& stop) {
        std::unique_lock lock(hold_mutex_);
        if (!held_steps_.contains(step))
            return true;
        ++held;
        const bool released = released_.wait(lock, stop, [&] { return !held_steps_.contains(step); });
        --held;
        return released;
    }

    std::set<std::string> held_steps_;

    std::mutex hold_mutex_;
    std::condition_variable_any released_;

    std::expected<void, std::string> do_open(std::stop_token stop) override {
        ++open_calls;
        if (!wait_if_held("open", stop))
            return std::unexpected(std::string(kStoppedText));
        if (open_error)
            return std::unexpected(*open_error);
        return {};
    }

    std::expected<std::vector<std::string>, std::string> do_list_targets(std::stop_token stop) override {
        ++list_calls;
        if (!wait_if_held("list", stop))
            return std::unexpected(std::string(kStoppedText));
        if (list_error)
            return std::unexpected(*list_error);
        std::vector<std::string> targets;
        for (const auto& [target, secret] : secrets)
            targets.push_back(target);
        return targets;
    }
    std::expected<std::optional<std::string>, std::string> do_read(std::string_view target,
                                                                   std::stop_token stop) override {
        if (!wait_if_held("read", stop))
            return std::unexpected(std::string(kStoppedText));
        if (auto error = read_errors.find(std::string(target)); error != read_errors.end())
            return std::unexpected(error->second);
        auto found = secrets.find(std::string(target));
        if (found == secrets.end())
            return std::nullopt;
        return found->second;
    }
    std::expected<void, std::string> do_write(std::string_view target, std::string_view secret,
                                              std::stop_token stop) override {
        ++write_calls;
        if (!wait_if_held("write", stop))
            return std::unexpected(std::string(kStoppedText));
        if (auto error = write_errors.find(std::string(target)); error != write_errors.end())
            return std::unexpected(error->second);
        secrets[std::string(target)] = std::string(secret);
        return {};
    }
    std::expected<void, std::string> do_remove(std::string_view target, std::stop_token stop) override {
        ++remove_calls;
        if (!wait_if_held("remove", stop))
            return std::unexpected(std::string(kStoppedText));
        if (auto error = remove_errors.find(std::string(target)); error != remove_errors.end())
            return std::unexpected(error->second);
        secrets.erase(std::string(target));
        return {};
    }
};

}  // namespace quorvelle::fakes
