#include "commands/account_data_claim_commands.h"

#include "commands/command_catalogue.h"
#include "util/io_errors.h"
#include "store/account_data_claims.h"
#include "store/data_files.h"
#include "store/database_backups.h"
#include "store/data_home_layout.h"
#include "store/user_data_counts.h"
#include "util/file_checks.h"
#include "util/text_files.h"

namespace quorvelle::commands {

namespace fs = std::filesystem;

namespace {

Result<store::AccountDataActivation> ready_counts(AppState& state) {
    auto guard = lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    auto counts = store::count_user_data(guard->store());
    if (!counts)
        return std::unexpected(store::store_error_text(counts.error()));
    return store::activation_of("ready", *counts);
}

std::optional<std::string> open_space(AppState& state) {
    if (auto guard = state.lock_store())
        return guard->slot().space_id;
    return std::nullopt;
}

// The legacy data is this account's: the owner marker names it and the claim marker goes.
Result<> record_legacy_owner(const fs::path& home, const std::string& id,
                                                     bool removal_counts) {
    if (auto owner = store::write_owner_marker(home / store::kLegacyDataOwnerName, id); !owner)
        return owner;
    std::error_code error;
    fs::remove(home / store::kLegacyDataClaimName, error);
    if (error && removal_counts)
        return std::unexpected(util::io_error_text(error));
    return {};
}

// The source's data as a transfer file for `owner`, read back and deleted: the legacy store is counted,
// backed up and exported.
Result<std::vector<std::uint8_t>> export_for_merge(AppState& state, const TransferFiles& transfer,
                                                   store::Store& source, const std::string& owner) {
    auto counts = store::count_user_data(source);
    if (!counts)
        return std::unexpected(store::store_error_text(counts.error()));
    if (!counts->has_data())
        return std::unexpected(std::string(store::kNoLegacyDataToMergeText));
    if (auto backup = store::create_manual_backup(source); !backup)
        return std::unexpected(store::store_error_text(backup.error()));
    auto file = transfer.export_file(source, state.privacy(), owner);
    if (!file)
        return std::unexpected(store::store_error_text(file.error()));
    auto text = util::read_whole_file(*file);
    std::error_code ignored;
    fs::remove(*file, ignored);
    if (!text)
        return std::unexpected(util::io_error_text(text.error()));
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

Result<> merge_legacy(AppState& state, const AccountDataServices& services,
                                              const fs::path& home, const fs::path& profile,
                                              const std::string& id) {
    if (open_space(state) != id) {
        if (auto opened = activate_profile_store(state, id, profile, services.journal, false); !opened)
            return opened;
    }
    if (auto again = store::resolve_profile_dir(home, id); !again)
        return std::unexpected(std::move(again.error()));
    if (util::exists_quietly(profile / store::kClaimedLegacyName))
        return record_legacy_owner(home, id, false);
    auto owner = store::read_marker_text(home / store::kLegacyDataOwnerName);
    if (!owner)
        return std::unexpected(std::string(store::kLegacyOwnerUnreadableText));
    if (*owner && **owner != id)
        return std::unexpected(std::string(store::kLegacyOwnedElsewhereText));
    if (services.transfer == nullptr)
        return std::unexpected(std::string(kLegacyMergeUnavailableText));
    if (auto claimed = store::claim_legacy_marker(home / store::kLegacyDataClaimName, id); !claimed)
        return claimed;
    auto legacy = store::open_account_database(home, services.journal);
    if (!legacy)
        return std::unexpected(store::store_error_text(legacy.error()));
    auto bytes = export_for_merge(state, *services.transfer, legacy->store, id);
    store::drop_store(std::move(legacy->store));
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    {
        auto guard = lock_store_for_command(state);
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        if (guard->slot().space_id != id)
            return std::unexpected(std::string(kSpaceChangedWhileMergingText));
        if (auto backup = store::create_manual_backup(guard->store()); !backup)
            return std::unexpected(store::store_error_text(backup.error()));
        auto imported = services.transfer->import_file(guard->store(), state.privacy(), *bytes, {id});
        if (!imported)
            return std::unexpected(store::store_error_text(imported.error()));
        if (auto marked = store::write_owner_marker(profile / store::kClaimedLegacyName, "1"); !marked)
            return marked;
    }
    return record_legacy_owner(home, id, false);
}

}  // namespace

Result<store::AccountDataActivation> claim_legacy_account_data(
    AppState& state, const AccountDataServices& services, bool subject_given) {
    auto id = check_account_scope(services.account, subject_given);
    if (!id)
        return std::unexpected(std::move(id.error()));
    const fs::path home = state.current_data_dir();
    auto profile = store::resolve_profile_dir(home, *id);
    if (!profile)
        return std::unexpected(std::move(profile.error()));

    if (util::exists_quietly(*profile)) {
        if (auto merged = merge_legacy(state, services, home, *profile, *id); !merged)
            return std::unexpected(std::move(merged.error()));
        return ready_counts(state);
    }
    {
        // A copy of a database is made under the store lock, released before the new profile opens.
        auto guard = state.lock_store();
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        if (auto copied = store::copy_legacy_into_profile(home, *profile, *id, services.journal); !copied)
            return std::unexpected(std::move(copied.error()));
    }
    if (auto opened = activate_profile_store(state, *id, *profile, services.journal, false); !opened)
        return std::unexpected(std::move(opened.error()));
    if (auto owned = record_legacy_owner(home, *id, true); !owned)
        return std::unexpected(std::move(owned.error()));
    return ready_counts(state);
}

Result<store::AccountDataActivation> dismiss_account_recovery_data(
    AppState& state, const AccountDataServices& services) {
    auto id = check_account_scope(services.account, false);
    if (!id)
        return std::unexpected(std::move(id.error()));
    {
        auto guard = state.lock_store();
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        if (guard->slot().space_id != *id)
            return std::unexpected(std::string(kSpaceChangedWhileDismissingText));
        if (auto marked = store::write_owner_marker(guard->slot().folder / store::kAccountDataRecoveryDismissedName, "1");
            !marked)
            return std::unexpected(std::move(marked.error()));
    }
    return read_claim_state(state, services.journal);
}

Command claim_legacy_account_data_command(AccountDataServices services) {
    return command_for("claim_legacy_account_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            auto activation =
                claim_legacy_account_data(*context.state<AppState>(), services, context.has("qaSubject"));
            return activation_reply(std::move(activation));
        });
}

Command dismiss_account_recovery_data_command(AccountDataServices services) {
    return command_for("dismiss_account_recovery_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            auto activation = dismiss_account_recovery_data(*context.state<AppState>(), services);
            return activation_reply(std::move(activation));
        });
}

}  // namespace quorvelle::commands
