#include "commands/app_state.h"

namespace quorvelle::commands {

namespace fs = std::filesystem;

StoreGuard::~StoreGuard() {
    if (broken_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
        broken_->store(true);
}

AppState::AppState(std::shared_ptr<const privacy::PrivacyLayer> privacy) : privacy_(std::move(privacy)) {}

std::expected<StoreGuard, std::string> AppState::lock_store() {
    std::unique_lock lock(store_mutex_);
    if (broken_.load())
        return std::unexpected(std::string(kStoreUnavailableText));
    return StoreGuard(std::move(lock), slot_, broken_);
}

std::expected<StoreGuard, std::string> lock_store_for_command(AppState& state) {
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

std::optional<std::string> active_account_id(const StoreSlot& slot) {
    return slot.space_id;
}

}  // namespace quorvelle::commands
