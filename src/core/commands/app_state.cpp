/*
 * Guards the open store with one mutex and a broken flag, and derives and checks data-space ids.
 * AppState hands out a StoreGuard that owns the lock; each guard counts itself on its thread, so
 * that a wait for the main thread with the lock held can stop the program. Commands on account
 * data use lock_store_for_command, which adds tests of the slot. The folder paths have a mutex of
 * their own and may be read while the store lock is held.
 */
#include "commands/app_state.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>


#include "privacy/private_codec.h"
#include "util/result.h"

namespace quorvelle::commands {

namespace fs = std::filesystem;

namespace {

// The store guards the calling thread holds: one, or none.
thread_local int held_store_guards = 0;

[[noreturn]] void stop_program(std::string_view why) {
    // A string_view need not end in a zero byte, hence the explicit length.
    std::fprintf(stderr, "store lock: %.*s\n", static_cast<int>(why.size()), why.data());
    std::abort();
}

}  // namespace

StoreGuard::StoreGuard(std::unique_lock<std::mutex> lock, StoreSlot& slot, std::atomic<bool>& broken)
    : lock_(std::move(lock)),
      slot_(&slot),
      broken_(&broken),
      exceptions_(std::uncaught_exceptions()),
      thread_(std::this_thread::get_id()) {
    ++held_store_guards;
}

// The held count stays as it is: the source no longer owns the lock, so its destructor does
// nothing and one guard remains counted.
StoreGuard::StoreGuard(StoreGuard&& other) noexcept
    : lock_(std::move(other.lock_)),
      slot_(other.slot_),
      broken_(other.broken_),
      exceptions_(other.exceptions_),
      thread_(other.thread_) {}

StoreGuard& StoreGuard::operator=(StoreGuard&& other) noexcept {
    if (this != &other) {
        // The guard's own lock goes through `release` first; assigning over it would unlock
        // without lowering the count.
        release();
        lock_ = std::move(other.lock_);
        slot_ = other.slot_;
        broken_ = other.broken_;
        exceptions_ = other.exceptions_;
        thread_ = other.thread_;
    }
    return *this;
}

StoreGuard::~StoreGuard() {
    release();
}

void StoreGuard::release() {
    if (!lock_.owns_lock())
        return;
    if (thread_ != std::this_thread::get_id())
        stop_program("a store guard was released on another thread than the one that took it");
    // Compared with the count at creation, not with zero: 0 then 1 marks the lock broken, while a
    // guard made during unwinding, 1 then 1, does not. The flag is set before unlocking so that
    // the next holder sees it.
    if (broken_ != nullptr && std::uncaught_exceptions() > exceptions_)
        broken_->store(true);
    lock_.unlock();
    --held_store_guards;
}

bool store_lock_held_here() {
    return held_store_guards > 0;
}

void expect_no_store_lock_held(std::string_view waiting_for) {
    if (store_lock_held_here())
        stop_program(fmt::format("waiting for the main thread ({}) while holding the store lock", waiting_for));
}

AppState::AppState(std::shared_ptr<const privacy::PrivacyLayer> privacy) : privacy_(std::move(privacy)) {}

// `locked_context_dir_` is built from the member, as the parameter has been moved from by then;
// this relies on the declaration order.
AppState::AppState(std::shared_ptr<const privacy::PrivacyLayer> privacy, fs::path data_dir)
    : privacy_(std::move(privacy)),
      data_dir_(std::move(data_dir)),
      locked_context_dir_(data_dir_ / store::kSessionLockedName) {}

fs::path AppState::current_data_dir() const {
    std::lock_guard lock(folders_mutex_);
    return data_dir_;
}

void AppState::set_data_dir(fs::path folder) {
    std::lock_guard lock(folders_mutex_);
    data_dir_ = std::move(folder);
}

fs::path AppState::locked_context_dir() const {
    std::lock_guard lock(folders_mutex_);
    return locked_context_dir_;
}

void AppState::set_locked_context_dir(fs::path folder) {
    std::lock_guard lock(folders_mutex_);
    locked_context_dir_ = std::move(folder);
}

Result<StoreGuard> AppState::lock_store() {
    std::unique_lock lock(store_mutex_);
    // Read after the mutex is obtained, so a thread that waited while the holder failed still sees
    // the flag.
    if (broken_.load())
        return std::unexpected(std::string(kStoreUnavailableText));
    return StoreGuard(std::move(lock), slot_, broken_);
}

Result<StoreGuard> lock_store_for_command(AppState& state) {
    auto guard = state.lock_store();
    if (!guard)
        return guard;
    StoreSlot& slot = guard->slot();
    if (!slot.space_id)
        return std::unexpected(std::string(kAccountDataLockedText));
    std::error_code error;
    // A marker that cannot even be looked at is treated as present: the restore may not be settled.
    const bool pending = fs::exists(slot.folder / store::kRestoreMarkerName, error) || error;
    if (pending)
        return std::unexpected(std::string(kRestorePendingText));
    if (!slot.store)
        return std::unexpected(std::string(kStoreUnavailableText));
    return guard;
}

std::string profile_space_id(std::string_view account_id) {
    std::string input(kProfileSpacePrefix);
    input.push_back('\0');
    input.append(account_id);
    return privacy::sha256_digest(input);
}

Result<> ensure_data_space_unchanged(const std::optional<std::string>& space_id,
                                     const SignedInAccount& account) {
    auto account_id = account.signed_in_account_id();
    if (!account_id)
        return std::unexpected(std::move(account_id.error()));
    if (space_id != profile_space_id(*account_id))
        return std::unexpected(std::string(kAccountSwitchedText));
    return {};
}

}  // namespace quorvelle::commands
