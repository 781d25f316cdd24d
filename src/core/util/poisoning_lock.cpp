#include "util/poisoning_lock.h"

#include <exception>

namespace quorvelle::util {

PoisoningLock::Guard::Guard(PoisoningLock& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

PoisoningLock::Guard::~Guard() {
    // The mutex is still held here, so the flag is written under it.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
        owner_->poisoned_ = true;
}

Result<PoisoningLock::Guard> PoisoningLock::acquire() {
    std::unique_lock lock(mutex_);
    if (poisoned_)
        return std::unexpected(busy_text_);
    return Guard(*this, std::move(lock));
}

}  // namespace quorvelle::util
