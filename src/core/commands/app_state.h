#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/state_registry.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::commands {

inline constexpr std::string_view kStoreUnavailableText = "数据存储暂时不可用";
inline constexpr std::string_view kAccountDataLockedText =
    "ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间";
inline constexpr std::string_view kRestorePendingText =
    "备份恢复尚未完成，请重启Quorvelle完成自动回退，暂时不要继续编辑";
inline constexpr std::string_view kAccountSwitchedText = "ACCOUNT_DATA_LOCKED: 账号已切换，请重新打开设置";
inline constexpr std::string_view kNotSignedInText = "尚未登录";
// What every data-space id is derived from, ahead of a zero byte and the account id. Changing it moves
// every account to a new, empty data space.
inline constexpr std::string_view kProfileSpacePrefix = "quorvelle-profile-v1";

// The open store and whose it is.
struct StoreSlot {
    std::optional<store::Store> store;
    // The folder the store was opened from: the account's profile folder while a data space is open.
    std::filesystem::path folder;
    // 64 lower-case hexadecimal digits naming the open account data space; none while the open store
    // belongs to no account.
    std::optional<std::string> space_id;
};

class AppState;

// The held store lock. Releasing it releases the lock; a holder that leaves by an exception marks the
// lock broken, so that no later command works on a store whose change may have stopped halfway.
//
// Never wait for the main thread while holding the store lock. Inline commands run on the main thread
// and take this lock, so a worker that holds it and waits for the main thread (a window call, any
// `run_on_main_and_wait`) can wait forever for a thread that waits for it. Take what the main thread
// must give first, or post to it without waiting. Every wait for the main thread calls
// `expect_no_store_lock_held`, which stops the program when the waiting thread holds a guard.
//
// A guard belongs to the thread that took it (a mutex is released by its owner): it counts itself
// held on that thread and stops the program when released on another.
class StoreGuard {
  public:
    StoreGuard(StoreGuard&& other) noexcept;
    StoreGuard& operator=(StoreGuard&& other) noexcept;
    StoreGuard(const StoreGuard&) = delete;
    StoreGuard& operator=(const StoreGuard&) = delete;
    ~StoreGuard();

    [[nodiscard]] StoreSlot& slot() { return *slot_; }
    // The open store; only for a guard from `lock_store_for_command`, which never gives one without it.
    [[nodiscard]] store::Store& store() { return *slot_->store; }

  private:
    friend class AppState;
    StoreGuard(std::unique_lock<std::mutex> lock, StoreSlot& slot, std::atomic<bool>& broken);
    void release();

    std::unique_lock<std::mutex> lock_;
    StoreSlot* slot_;
    std::atomic<bool>* broken_;
    int exceptions_;
    std::thread::id thread_;
};

// True when the calling thread holds a store guard.
[[nodiscard]] bool store_lock_held_here();

// Called before the calling thread waits for the main thread; stops the program, naming `waiting_for`,
// when it holds a store guard (see StoreGuard).
void expect_no_store_lock_held(std::string_view waiting_for);

// The shared application state: the store slot behind the store lock, and the privacy lock that every
// data load goes through. Created once at set-up, found by type.
class AppState {
  public:
    explicit AppState(std::shared_ptr<const privacy::PrivacyLayer> privacy);
    // With the data home folder; the locked-context folder is its "session-locked".
    AppState(std::shared_ptr<const privacy::PrivacyLayer> privacy, std::filesystem::path data_dir);

    // Takes the store lock; "数据存储暂时不可用" once the lock is broken. Never wait for the main thread
    // while holding it (see StoreGuard).
    [[nodiscard]] Result<StoreGuard> lock_store();
    [[nodiscard]] bool store_broken() const { return broken_.load(); }

    [[nodiscard]] const privacy::PrivacyLayer& privacy() const { return *privacy_; }

    // A copy of the data home folder, taken under its own lock.
    [[nodiscard]] std::filesystem::path current_data_dir() const;
    // Replaced by a data-home move; takes no other lock, so it may be called while the store lock is held.
    void set_data_dir(std::filesystem::path folder);
    [[nodiscard]] std::filesystem::path locked_context_dir() const;
    void set_locked_context_dir(std::filesystem::path folder);

  private:
    std::shared_ptr<const privacy::PrivacyLayer> privacy_;
    mutable std::mutex folders_mutex_;
    std::filesystem::path data_dir_;
    std::filesystem::path locked_context_dir_;
    std::mutex store_mutex_;
    std::atomic<bool> broken_{false};
    StoreSlot slot_;
};

// The guard of every command that works on the open account's data. Refuses, in this order: a broken
// lock ("数据存储暂时不可用"), no account data space open ("ACCOUNT_DATA_LOCKED: …"), an unfinished
// restore ("migration-pending.sealed" in the slot's folder, checked at every call). A refusal releases
// the lock.
[[nodiscard]] Result<StoreGuard> lock_store_for_command(AppState& state);

// The data-space id of an account: SHA-256 of "quorvelle-profile-v1", one zero byte and the account
// id's bytes, as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string profile_space_id(std::string_view account_id);

// Who is signed in, as the account layer knows it.
class SignedInAccount {
  public:
    virtual ~SignedInAccount() = default;
    // The signed-in account's id; "尚未登录" (or the account layer's own text) when nobody is.
    [[nodiscard]] virtual Result<std::string> signed_in_account_id() const = 0;
};

// For a command acting on the open data space after the signed-in account may have changed: succeeds
// when `space_id` is the signed-in account's data space. The account's failure text comes first, then
// "ACCOUNT_DATA_LOCKED: 账号已切换，请重新打开设置" (also when no data space is open). Called with the
// store guard held: the store lock is always taken before the account state's own lock.
[[nodiscard]] Result<> ensure_data_space_unchanged(const std::optional<std::string>& space_id,
                                                   const SignedInAccount& account);

}  // namespace quorvelle::commands
