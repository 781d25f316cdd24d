#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"

namespace quorvelle::fakes {

// Collects what the reply channels it hands out deliver. The channels keep the collection alive, so a
// task may answer after the recorder itself is gone. Thread-safe.
class ReplyRecorder {
  public:
    [[nodiscard]] commands::ReplyChannel channel() const {
        return commands::ReplyChannel([shared = shared_](commands::Outcome outcome) {
            std::lock_guard lock(shared->mutex);
            shared->outcomes.push_back(std::move(outcome));
            shared->arrived.notify_all();
        });
    }

    [[nodiscard]] std::vector<commands::Outcome> outcomes() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->outcomes;
    }

    [[nodiscard]] std::size_t count() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->outcomes.size();
    }

    // Waits until `count` answers have arrived. The limit only keeps a broken test from hanging.
    bool wait_for(std::size_t count) const {
        std::unique_lock lock(shared_->mutex);
        return shared_->arrived.wait_for(lock, std::chrono::seconds(30),
                                         [&] { return shared_->outcomes.size() >= count; });
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<commands::Outcome> outcomes;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A call as the bridge builds it, answering into `replies`.
inline commands::Invocation make_invocation(std::string command, commands::Payload payload,
                                            std::string caller, const ReplyRecorder& replies) {
    return commands::Invocation{std::move(command), std::move(payload), std::move(caller), replies.channel()};
}

// Hands one call to the dispatcher as the bridge does: an unknown name is answered with the not-found
// text on the call's own channel. Answers whether the dispatcher handled it.
inline bool bridge_invoke(commands::Dispatcher& dispatcher, commands::Invocation invocation) {
    if (dispatcher.invoke_handler(std::move(invocation)))
        return true;
    invocation.reply.fail(commands::command_not_found_text(invocation.command));
    return false;
}

}  // namespace quorvelle::fakes
