#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::util {

// A mutex for a change of stored files. A holder that leaves by an exception stopped its change at an
// unknown point and poisons the lock: every later acquire then fails with `busy_text`. A holder that
// returns an error does not poison it: its change either happened or was refused.
class PoisoningLock {
  public:
    class Guard {
      public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

      private:
        friend class PoisoningLock;
        Guard(PoisoningLock& owner, std::unique_lock<std::mutex> lock);
        PoisoningLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    explicit PoisoningLock(std::string_view busy_text) : busy_text_(busy_text) {}

    // Waits for the lock; `busy_text` when it is poisoned.
    [[nodiscard]] Result<Guard> acquire();

  private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    std::string busy_text_;
};

}  // namespace quorvelle::util
