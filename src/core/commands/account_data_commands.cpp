/*
 * Switches the store slot between a signed-in account's data space and the locked context, and
 * reports whether older data waits to be claimed. Activation takes the recording lock, derives the
 * id from the account layer and keeps a data space already open under that id; otherwise it opens
 * the account's profile, making one when needed, unless unclaimed legacy data has to be offered
 * first. Deactivation closes the account windows, then puts the locked store back. The slot is
 * changed only under the store lock, which is taken after the recording lock.
 */
#include "commands/account_data_commands.h"

#include "commands/command_catalogue.h"
#include "commands/startup_state_commands.h"
#include "store/database_backups.h"
#include "store/user_data_counts.h"
#include "util/file_checks.h"
#include "util/result.h"

namespace quorvelle::commands {

namespace fs = std::filesystem;

namespace {

// Before another store takes its place, the old one is folded into its main file and closed.
void retire_store(std::optional<store::Store>& slot_store) {
    if (!slot_store)
        return;
    // The WAL step needs the store still open, so it comes before closing.
    store::leave_wal_mode(*slot_store);
    store::drop_store(std::move(*slot_store));
    // Moving the value out leaves the optional filled; without the reset, later tests of
    // `slot.store` would pass on a closed store.
    slot_store.reset();
}

// The claim state is read from the slot that the second step fills, so even a new profile may
// answer with an offer rather than "ready".
Result<store::AccountDataActivation> create_and_open(AppState& state, const fs::path& home,
                                                     const std::string& id,
                                                     const migration::RestoreJournal& journal,
                                                     bool backup_wanted) {
    auto profile = store::ensure_account_profile(home, id, journal);
    if (!profile)
        return std::unexpected(std::move(profile.error()));
    if (auto opened = activate_profile_store(state, id, *profile, journal, backup_wanted); !opened)
        return std::unexpected(std::move(opened.error()));
    return read_claim_state(state, journal);
}

// An earlier legacy claim copied the data into the profile and stopped before the owner marker.
Result<> finish_interrupted_legacy_claim(const fs::path& home, const fs::path& profile,
                                         const std::string& id) {
    // The profile marker shows that the copy arrived, the missing owner marker that the claim was
    // not completed. Unless both hold there is nothing to finish.
    if (!util::exists_quietly(profile / store::kClaimedLegacyName) ||
        util::exists_quietly(home / store::kLegacyDataOwnerName))
        return {};
    auto claim = store::read_marker_text(home / store::kLegacyDataClaimName);
    if (!claim)
        return std::unexpected(std::string(kLegacyClaimUnreadableText));
    if (*claim && **claim != id)
        return std::unexpected(std::string(kLegacyClaimConflictText));
    // Writing the owner before removing the claim matters: a stop in between leaves both markers,
    // and the next run returns early on the owner marker.
    if (auto owner = store::write_owner_marker(home / store::kLegacyDataOwnerName, id); !owner)
        return owner;
    std::error_code ignored;
    fs::remove(home / store::kLegacyDataClaimName, ignored);
    return {};
}

bool previous_exit_unclean(AppHandle& app) {
    auto health = app.states().get<StartupHealthState>();
    return health && health->health.previous_exit_unclean;
}

}  // namespace

Result<std::string> check_account_scope(const SignedInAccount& account, bool subject_given) {
    if (subject_given)
        return std::unexpected(std::string(kFrontEndSubjectText));
    auto user = account.signed_in_account_id();
    if (!user)
        return std::unexpected(std::move(user.error()));
    return profile_space_id(*user);
}

// Each step that can refuse comes before the slot is touched, so a failed activation leaves the
// previous store in place.
Result<> activate_profile_store(AppState& state, std::string_view id, const fs::path& profile,
                                const migration::RestoreJournal& journal, bool backup_wanted) {
    if (auto owned = store::check_profile_owner(profile, id); !owned)
        return owned;
    auto opened = store::check_recovery_required(profile, journal);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    // The backup copies the database file: like every copy of a database it is made under the store lock.
    auto guard = state.lock_store();
    if (!guard) {
        // The new store is not in the slot yet, so this path has to close it.
        store::drop_store(std::move(opened->store));
        return std::unexpected(std::move(guard.error()));
    }
    store::checkpoint_store(opened->store, backup_wanted);
    StoreSlot& slot = guard->slot();
    retire_store(slot.store);
    // Store, id and folder change under one guard, because lock_store_for_command judges the store
    // by the id and by a marker in the folder.
    slot.store = std::move(opened->store);
    slot.space_id = std::string(id);
    slot.folder = profile;
    return {};
}

Result<> reopen_store(AppState& state, const migration::RestoreJournal& journal) {
    auto guard = state.lock_store();
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    StoreSlot& slot = guard->slot();
    slot.space_id.reset();
    slot.folder = state.locked_context_dir();
    auto locked = store::open_storage(slot.folder, journal);
    if (!locked)
        return std::unexpected(store::store_error_text(locked.error()));
    // The old store is retired only once the locked one is open. After a failed opening it stays
    // in the slot, but lock_store_for_command refuses it for want of an id.
    retire_store(slot.store);
    slot.store = std::move(*locked);
    return {};
}

Result<store::AccountDataActivation> read_claim_state(AppState& state,
                                                      const migration::RestoreJournal& journal) {
    store::UserDataCounts counts;
    fs::path profile;
    std::string id;
    {
        // Values are copied out so that the guard can go before the offers are examined.
        auto guard = lock_store_for_command(state);
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        auto counted = store::count_user_data(guard->store());
        if (!counted)
            return std::unexpected(store::store_error_text(counted.error()));
        counts = *counted;
        profile = guard->slot().folder;
        id = *guard->slot().space_id;
    }
    const fs::path home = state.current_data_dir();
    // Legacy data comes before test-build data: with both on offer, the answer is
    // "claim_required".
    auto legacy = store::legacy_offer(home, profile, id, journal);
    if (!legacy)
        return std::unexpected(std::move(legacy.error()));
    if (*legacy)
        return store::activation_of("claim_required", **legacy);
    auto qa = store::qa_offer(home, profile, id, journal);
    if (!qa)
        return std::unexpected(std::move(qa.error()));
    if (*qa)
        return store::activation_of("qa_migration_required", **qa);
    return store::activation_of("ready", counts);
}

Result<store::AccountDataActivation> activate_account_data(AppState& state,
                                                           const AccountDataServices& services,
                                                           bool subject_given, bool backup_wanted) {
    auto recording = services.recording.lock_recording_operations();
    if (!recording)
        return std::unexpected(std::move(recording.error()));
    auto id = check_account_scope(services.account, subject_given);
    if (!id)
        return std::unexpected(std::move(id.error()));

    std::optional<std::string> open_id;
    // The guard ends with this statement, because read_claim_state locks the same non-recursive
    // mutex. When the lock is broken, `open_id` stays empty and the fast path is skipped.
    if (auto guard = state.lock_store())
        open_id = guard->slot().space_id;
    if (open_id == *id)
        return read_claim_state(state, services.journal);

    const fs::path home = state.current_data_dir();
    auto profile = store::resolve_profile_dir(home, *id);
    if (!profile)
        return std::unexpected(std::move(profile.error()));

    // Ownership is checked before an interrupted claim is finished, since finishing writes this id
    // into the data home.
    if (util::exists_quietly(*profile)) {
        if (auto owned = store::check_profile_owner(*profile, *id); !owned)
            return std::unexpected(std::move(owned.error()));
        if (auto finished = finish_interrupted_legacy_claim(home, *profile, *id); !finished)
            return std::unexpected(std::move(finished.error()));
        if (auto opened = activate_profile_store(state, *id, *profile, services.journal, backup_wanted);
            !opened)
            return std::unexpected(std::move(opened.error()));
        return read_claim_state(state, services.journal);
    }

    // With an owner recorded, or another id's claim found below, the legacy data is not offered
    // and the account gets its own profile.
    if (util::exists_quietly(home / store::kLegacyDataOwnerName))
        return create_and_open(state, home, *id, services.journal, backup_wanted);
    auto claim = store::read_marker_text(home / store::kLegacyDataClaimName);
    if (!claim)
        return std::unexpected(std::string(kLegacyClaimUnreadableText));
    if (*claim && **claim != *id)
        return create_and_open(state, home, *id, services.journal, backup_wanted);

    // Nobody owns the legacy data and no other account is claiming it: offer it before making a profile.
    auto legacy = store::open_account_database(home, services.journal);
    if (!legacy)
        return std::unexpected(store::store_error_text(legacy.error()));
    auto counts = store::count_user_data(legacy->store);
    // The store is closed before the count is inspected, so success and failure both release it.
    store::drop_store(std::move(legacy->store));
    if (!counts)
        return std::unexpected(store::store_error_text(counts.error()));
    // Returns without creating a profile or changing the slot; the counts describe the legacy
    // store, not an opened data space.
    if (counts->has_data())
        return store::activation_of("claim_required", *counts);
    return create_and_open(state, home, *id, services.journal, backup_wanted);
}

Result<> deactivate_account_data(AppState& state, const AccountDataServices& services) {
    auto recording = services.recording.lock_recording_operations();
    if (!recording)
        return std::unexpected(std::move(recording.error()));
    // Windows go before the store lock is taken, as closing them may involve the main thread.
    services.windows.close_account_windows();
    return reopen_store(state, services.journal);
}

CommandResult activation_reply(Result<store::AccountDataActivation> activation) {
    if (!activation)
        return std::unexpected(Json(std::move(activation.error())));
    return Reply::ready(store::activation_to_json_text(*activation));
}

Command activate_account_data_command(AccountDataServices services) {
    // The lambda copies `services`, but its members are references and a pointer, so the copy
    // still uses the caller's objects.
    return command_for("activate_account_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            const bool subject_given = context.has("qaSubject");
            auto activation = activate_account_data(*context.state<AppState>(), services, subject_given,
                                                    previous_exit_unclean(context.app()));
            return activation_reply(std::move(activation));
        });
}

Command deactivate_account_data_command(AccountDataServices services) {
    return command_for("deactivate_account_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            if (auto done = deactivate_account_data(*context.state<AppState>(), services); !done)
                return std::unexpected(Json(std::move(done.error())));
            return Json(nullptr);
        });
}

}  // namespace quorvelle::commands
