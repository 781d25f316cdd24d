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

#include "privacy/privacy_layer.h"
#include "store/storage.h"

namespace quorvelle::commands {

inline constexpr std::string_view kStoreUnavailableText = "数据存储暂时不可用";
inline constexpr std::string_view kAccountDataLockedText =
    "ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间";
inline constexpr std::string_view kRestorePendingText =
    "备份恢复尚未完成，请重启Quorvelle完成自动回退，暂时不要继续编辑";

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
class StoreGuard {
  public:
    StoreGuard(StoreGuard&&) noexcept = default;
    StoreGuard& operator=(StoreGuard&&) noexcept = default;
    StoreGuard(const StoreGuard&) = delete;
    StoreGuard& operator=(const StoreGuard&) = delete;
    ~StoreGuard();

    [[nodiscard]] StoreSlot& slot() { return *slot_; }
    // The open store; only for a guard from `lock_store_for_command`, which never gives one without it.
    [[nodiscard]] store::Store& store() { return *slot_->store; }

  private:
    friend class AppState;
    StoreGuard(std::unique_lock<std::mutex> lock, StoreSlot& slot, std::atomic<bool>& broken)
        : lock_(std::move(lock)), slot_(&slot), broken_(&broken), exceptions_(std::uncaught_exceptions()) {}

    std::unique_lock<std::mutex> lock_;
    StoreSlot* slot_;
    std::atomic<bool>* broken_;
    int exceptions_;
};

// The shared application state: the store slot behind the store lock, and the privacy lock that every
// data load goes through. Created once at set-up, found by type.
class AppState {
  public:
    explicit AppState(std::shared_ptr<const privacy::PrivacyLayer> privacy);

    // Takes the store lock; "数据存储暂时不可用" once the lock is broken.
    [[nodiscard]] std::expected<StoreGuard, std::string> lock_store();
    [[nodiscard]] bool store_broken() const { return broken_.load(); }

    [[nodiscard]] const privacy::PrivacyLayer& privacy() const { return *privacy_; }

  private:
    std::shared_ptr<const privacy::PrivacyLayer> privacy_;
    std::mutex store_mutex_;
    std::atomic<bool> broken_{false};
    StoreSlot slot_;
};

// The guard of every command that works on the open account's data. Refuses, in this order: a broken
// lock ("数据存储暂时不可用"), no account data space open ("ACCOUNT_DATA_LOCKED: …"), an unfinished
// restore ("migration-pending.sealed" in the slot's folder, checked at every call). A refusal releases
// the lock.
[[nodiscard]] std::expected<StoreGuard, std::string> lock_store_for_command(AppState& state);

// The data-space id of the open account data space, or none.
[[nodiscard]] std::optional<std::string> active_account_id(const StoreSlot& slot);

}  // namespace quorvelle::commands
