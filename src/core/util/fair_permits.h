#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvelle::util {

// A counting semaphore that serves its waiters in arrival order: a later caller never overtakes one
// that is already waiting, even when a permit frees up between them.
class FairPermits {
  public:
    explicit FairPermits(std::uint32_t permits) : free_(permits) {}

    // Waits for a permit; releasing the returned hold gives it back.
    class Hold {
      public:
        explicit Hold(FairPermits& owner) : owner_(&owner) {}
        Hold(Hold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (owner_)
                owner_->release();
        }

      private:
        FairPermits* owner_;
    };

    [[nodiscard]] Hold acquire() {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        changed_.wait(lock, [&] { return ticket == serving_ && free_ > 0; });
        --free_;
        ++serving_;
        changed_.notify_all();
        return Hold(*this);
    }

  private:
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t free_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace quorvelle::util
