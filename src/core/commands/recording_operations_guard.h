#pragma once

#include <functional>
#include <utility>

namespace quorvelle::commands {

// The held recording-operations lock: the lock is released once, when the guard goes.
class RecordingOperationsGuard {
  public:
    explicit RecordingOperationsGuard(std::move_only_function<void()> release) : release_(std::move(release)) {}
    RecordingOperationsGuard(RecordingOperationsGuard&& other) noexcept
        : release_(std::exchange(other.release_, nullptr)) {}
    RecordingOperationsGuard& operator=(RecordingOperationsGuard&& other) noexcept {
        if (this != &other) {
            release();
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    RecordingOperationsGuard(const RecordingOperationsGuard&) = delete;
    RecordingOperationsGuard& operator=(const RecordingOperationsGuard&) = delete;
    ~RecordingOperationsGuard() { release(); }

    // Releases the lock now; the guard then holds nothing.
    void release() {
        if (release_)
            std::exchange(release_, nullptr)();
    }

  private:

    std::move_only_function<void()> release_;
};

}  // namespace quorvelle::commands
