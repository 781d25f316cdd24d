#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "commands/account_data_commands.h"

namespace quorvelle::fakes {

// The recording-operations lock over a real mutex; `recording` plays a running recording. Counts how
// often the lock was taken and whether it is held now.
class FakeRecordingOperations : public commands::RecordingOperations {
  public:
    std::atomic<bool> recording{false};

    [[nodiscard]] std::expected<commands::RecordingOperationsGuard, std::string> lock_recording_operations()
        override {
        std::unique_lock held(mutex_);
        ++taken_;
        if (recording.load())
            return std::unexpected(std::string(commands::kRecordingActiveText));
        return commands::RecordingOperationsGuard([held = std::move(held)]() mutable { held.unlock(); });
    }

    [[nodiscard]] int taken() const { return taken_.load(); }
    // True while some caller holds the lock.
    [[nodiscard]] bool held() {
        std::unique_lock attempt(mutex_, std::try_to_lock);
        return !attempt.owns_lock();
    }

  private:
    std::mutex mutex_;
    std::atomic<int> taken_{0};
};

// Counts the closings of the account's windows.
class FakeAccountWindows : public commands::AccountWindows {
  public:
    void close_account_windows() override { ++closed; }
    std::atomic<int> closed{0};
};

}  // namespace quorvelle::fakes
