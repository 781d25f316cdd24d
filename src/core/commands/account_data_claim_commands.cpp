/*
 * Brings data held outside the signed-in account's data space into it, from the legacy data home,
 * a test-build profile or a profile under an older id, and records when recovery is dismissed. A
 * claim works out the requester's id, picks one source and, when merging, exports it to a transfer
 * file that is imported into the open store under the store lock. Marker files in the data home
 * and the profile are the shared record of who claimed what and which move is finished. In a merge
 * the claim marker comes before the import and the finishing markers after it.
 */
#include "commands/account_data_claim_commands.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "commands/command_catalogue.h"
#include "util/io_errors.h"
#include "store/account_data_claims.h"
#include "store/data_files.h"
#include "store/data_folder_cleanup.h"
#include "store/database_backups.h"
#include "store/data_home_layout.h"
#include "store/user_data_counts.h"
#include "util/file_checks.h"
#include "util/text_files.h"

namespace quorvelle::commands {

namespace fs = std::filesystem;

namespace {

// Takes the store lock itself, so it is called once the caller's own guard is gone; code that
// still holds a guard uses counts_under.
Result<store::AccountDataActivation> ready_counts(AppState& state) {
    auto guard = lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    auto counts = store::count_user_data(guard->store());
    if (!counts)
        return std::unexpected(store::store_error_text(counts.error()));
    return store::activation_of("ready", *counts);
}

// Gives no id when the store cannot be locked, which compares unequal to every id, so merge_legacy
// then activates the profile. The guard ends with the if, before the caller acts on the answer.
std::optional<std::string> open_space(AppState& state) {
    if (auto guard = state.lock_store())
        return guard->slot().space_id;
    return std::nullopt;
}

// The legacy data is this account's: the owner marker names it and the claim marker goes.
Result<> record_legacy_owner(const fs::path& home, const std::string& id,
                                                     bool removal_counts) {
    // The owner is written before the claim goes, so a failed write leaves the claim marker in
    // place.
    if (auto owner = store::write_owner_marker(home / store::kLegacyDataOwnerName, id); !owner)
        return owner;
    std::error_code error;
    fs::remove(home / store::kLegacyDataClaimName, error);
    // A claim marker that was not there is no error for fs::remove. A real failure is reported
    // only where the caller asked for it.
    if (error && removal_counts)
        return std::unexpected(util::io_error_text(error));
    return {};
}

// One move of another store's data into the open data space, through a transfer file that lives only
// between its export and its reading back.
struct SafetyTransfer {
    std::string owner;                  // the owner the transfer file carries
    std::vector<std::string> accepted;  // the owners the import accepts
    std::string requester;              // the data space the data is meant for
    // Backs the source up before its export. The legacy merge sets it because it opens the legacy
    // database itself; the other claims read a copy.
    bool backup_source = false;
};

// Exports `source` (closed afterwards), then under the store lock checks that the open data space is
// still the requester's, backs the open store up, imports, and runs `finish` before the lock goes.
Result<> run_safety_transfer(AppState& state, const TransferFiles& transfer, store::Store source,
                             const SafetyTransfer& move,
                             const std::function<Result<>(StoreGuard&)>& finish) {
    // The lambda gathers each early exit of the export, so the source is closed below whether or
    // not the bytes were obtained.
    auto bytes = [&]() -> Result<std::vector<std::uint8_t>> {
        if (move.backup_source)
            if (auto backup = store::create_manual_backup(source); !backup)
                return std::unexpected(store::store_error_text(backup.error()));
        auto file = transfer.export_file(source, state.privacy(), move.owner);
        if (!file)
            return std::unexpected(store::store_error_text(file.error()));
        auto text = util::read_whole_file(*file);
        std::error_code ignored;
        // Removed before the read result is looked at, so the transfer file goes after a failed
        // read too. From here on the data is only in memory.
        fs::remove(*file, ignored);
        if (!text)
            return std::unexpected(util::io_error_text(text.error()));
        return std::vector<std::uint8_t>(text->begin(), text->end());
    }();
    store::drop_store(std::move(source));
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    // The lock is taken only now, after the source is closed; the export ran without it.
    auto guard = lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    // The open data space may have changed while the export ran unlocked. Checking under the lock
    // that also covers the import keeps one account's data out of another's store.
    if (guard->slot().space_id != move.requester)
        return std::unexpected(std::string(kSpaceChangedWhileMergingText));
    // Must come before the import, so that the backup holds the store as it was without the
    // incoming data.
    if (auto backup = store::create_manual_backup(guard->store()); !backup)
        return std::unexpected(store::store_error_text(backup.error()));
    if (auto imported = transfer.import_file(guard->store(), state.privacy(), *bytes, move.accepted); !imported)
        return std::unexpected(store::store_error_text(imported.error()));
    // Runs only after a successful import and with the lock still held, so the markers are written
    // while the same data space is open. Its failure becomes the result although the import has
    // already run.
    return finish(*guard);
}

// The reply of a finished move, counted while the lock is still held.
Result<store::AccountDataActivation> counts_under(StoreGuard& guard) {
    auto counts = store::count_user_data(guard.store());
    if (!counts)
        return std::unexpected(store::store_error_text(counts.error()));
    return store::activation_of("ready", *counts);
}

// A claimed move of another data space's copy into the requester's.
struct ClaimedCopy {
    // The references point at the caller's variables, which must outlive the move. The claim path
    // is held by value because callers build it in the call.
    const fs::path& home;
    fs::path claim;           // the claim marker, removed once the move is recorded
    const fs::path& folder;   // the data space the copy is made of
    const std::string& from;  // its owner
    const std::string& id;    // the requester
};

// Takes the claim, moves a copy of the folder's store in, and under the store lock runs `mark` (the
// markers that record the move), drops the claim and counts the result.
Result<store::AccountDataActivation> move_claimed_copy(AppState& state, const AccountDataServices& services,
                                                       const ClaimedCopy& move,
                                                       const std::function<Result<>(StoreGuard&)>& mark) {
    // Tested before the claim, so a set-up without the transfer file leaves no marker behind.
    if (services.transfer == nullptr)
        return std::unexpected(std::string(kLegacyMergeUnavailableText));
    // Claimed before the source is opened. The failure exits below do not remove the marker; that
    // happens only in the finishing step.
    if (auto claimed = store::claim_legacy_marker(move.claim, move.id); !claimed)
        return std::unexpected(std::move(claimed.error()));
    // The move works on a copy, so exporting does not touch the folder itself.
    auto copy = store::open_source_copy(move.home, move.folder, services.journal);
    if (!copy)
        return std::unexpected(std::move(copy.error()));
    // A placeholder that never reaches the caller: a successful transfer has run the lambda, which
    // overwrites it, and a failed one returns the transfer's error.
    Result<store::AccountDataActivation> reply = std::unexpected(std::string());
    auto moved = run_safety_transfer(
        state, *services.transfer, std::move(*copy->store),
        {.owner = move.from, .accepted = {move.id, move.from}, .requester = move.id},
        [&](StoreGuard& guard) -> Result<> {
            // The markers come first: if they cannot be written, the claim stays and the move
            // counts as failed.
            if (auto marked = mark(guard); !marked)
                return marked;
            std::error_code ignored;
            fs::remove(move.claim, ignored);
            // The lambda can return only success or an error text, so the counts leave through the
            // captured reply. A failed count therefore reaches the caller as the reply, not as a
            // failed transfer.
            reply = counts_under(guard);
            return {};
        });
    // The transfer has already taken the store's contents; the emptied holder is released before
    // the copy is closed, on success and failure alike.
    copy->store.reset();
    copy->close();
    if (!moved)
        return std::unexpected(std::move(moved.error()));
    return reply;
}

// Merges the legacy data into a profile that already exists. Opens that profile if needed, stops
// early when an earlier merge is on record, then claims, exports and imports. Two markers finish
// the work: one in the profile, written under the lock, and the owner marker in the data home.
Result<> merge_legacy(AppState& state, const AccountDataServices& services,
                                              const fs::path& home, const fs::path& profile,
                                              const std::string& id) {
    if (open_space(state) != id) {
        if (auto opened = activate_profile_store(state, id, profile, services.journal, false); !opened)
            return opened;
    }
    // Resolved again after the profile may have been opened; only a failure matters, the path
    // itself is not used.
    if (auto again = store::resolve_profile_dir(home, id); !again)
        return std::unexpected(std::move(again.error()));
    // The profile's marker says that the import is done. Only the records in the data home are
    // repeated, so calling again does not import the data twice.
    if (util::exists_quietly(profile / store::kClaimedLegacyName))
        return record_legacy_owner(home, id, false);
    auto owner = store::read_marker_text(home / store::kLegacyDataOwnerName);
    if (!owner)
        return std::unexpected(std::string(store::kLegacyOwnerUnreadableText));
    // No owner marker and one naming this account both pass; only another account's id stops the
    // merge.
    if (*owner && **owner != id)
        return std::unexpected(std::string(store::kLegacyOwnedElsewhereText));
    if (services.transfer == nullptr)
        return std::unexpected(std::string(kLegacyMergeUnavailableText));
    if (auto claimed = store::claim_legacy_marker(home / store::kLegacyDataClaimName, id); !claimed)
        return claimed;
    auto legacy = store::open_account_database(home, services.journal);
    if (!legacy)
        return std::unexpected(store::store_error_text(legacy.error()));
    // A failed count and an empty store share one exit because both must close the legacy store
    // first; only then is the text chosen.
    auto counts = store::count_user_data(legacy->store);
    if (!counts || !counts->has_data()) {
        store::drop_store(std::move(legacy->store));
        if (!counts)
            return std::unexpected(store::store_error_text(counts.error()));
        return std::unexpected(std::string(store::kNoLegacyDataToMergeText));
    }
    // The finishing marker is the one tested near the top of this method, so it must be written
    // only after the import succeeded.
    auto merged = run_safety_transfer(
        state, *services.transfer, std::move(legacy->store),
        {.owner = id, .accepted = {id}, .requester = id, .backup_source = true},
        [&](StoreGuard&) { return store::write_owner_marker(profile / store::kClaimedLegacyName, "1"); });
    if (!merged)
        return merged;
    // The data is already merged, so a claim marker that cannot be removed does not turn the
    // result into a failure.
    return record_legacy_owner(home, id, false);
}

// Gives the id the signed-in account should have, without comparing it to the open data space.
// That comparison is left to the claim or to run_safety_transfer.
Result<std::string> requesting_space(const AccountDataServices& services) {
    auto account = services.account.signed_in_account_id();
    if (!account)
        return std::unexpected(std::move(account.error()));
    return profile_space_id(*account);
}

// A folder of D/"profiles" that may hold this machine's data under an older id: named by 64 hexadecimal
// digits other than `own`, a real folder with a database, its ".owner" naming it.
std::string lowered(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because std::tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can be.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool may_be_recovery_source(const fs::path& folder, std::string_view own) {
    const std::string name = folder.filename().string();
    // The own id is excluded whatever the case of its letters: with "ab…" as own id, a folder
    // "AB…" is no older profile.
    if (!store::is_profile_space_id(name) || lowered(name) == lowered(own))
        return false;
    std::error_code ignored;
    // symlink_status does not follow links, so a linked folder or a linked database is not
    // accepted. A failed status is neither type and is refused as well.
    if (!fs::is_directory(fs::symlink_status(folder, ignored)) ||
        !fs::is_regular_file(fs::symlink_status(folder / store::kDatabaseFileName, ignored)))
        return false;
    auto owner = store::read_marker_text(folder / store::kOwnerMarkerName);
    // An unreadable or missing marker rules the folder out, and so does one that differs from the
    // folder name, here even in letter case.
    return owner && *owner && **owner == name;
}

}  // namespace

Result<store::AccountDataActivation> claim_qa_account_data(AppState& state, const AccountDataServices& services) {
    auto id = requesting_space(services);
    if (!id)
        return std::unexpected(std::move(id.error()));
    fs::path profile;
    {
        // The guard lives only in this block, because the move takes the store lock itself later.
        // The folder is copied out for use after that.
        auto guard = lock_store_for_command(state);
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        if (guard->slot().space_id != *id)
            return std::unexpected(std::string(kSpaceNotReadyText));
        profile = guard->slot().folder;
    }
    // An earlier move is on record in this profile, so the current state is the answer and nothing
    // is imported again.
    if (util::exists_quietly(profile / store::kQaDataMigratedName))
        return read_claim_state(state, services.journal);
    const fs::path home = state.current_data_dir();
    auto source = store::find_qa_source(home, services.journal);
    if (!source)
        return std::unexpected(std::move(source.error()));
    if (!*source)
        return std::unexpected(std::string(kNoQaDataText));
    const std::string from = (*source)->id;
    return move_claimed_copy(state, services, {home, home / store::kQaDataClaimName, (*source)->folder, from, *id},
                             [&](StoreGuard&) -> Result<> {
                                 // Two records pointing at each other: the profile keeps the id
                                 // the data came from, the data home the id that took it.
                                 if (auto marked = store::write_owner_marker(profile / store::kQaDataMigratedName, from);
                                     !marked)
                                     return marked;
                                 return store::write_owner_marker(home / store::kQaDataOwnerName, *id);
                             });
}

Result<store::AccountDataActivation> claim_account_recovery_data(AppState& state,
                                                                 const AccountDataServices& services) {
    auto id = requesting_space(services);
    if (!id)
        return std::unexpected(std::move(id.error()));
    const fs::path home = state.current_data_dir();
    const fs::path profiles = home / store::kProfilesFolderName;
    std::error_code error;
    // A missing profiles folder, or one that is a link, gives the same answer as finding no
    // source.
    if (!fs::is_directory(fs::symlink_status(profiles, error)))
        return std::unexpected(std::string(kNoRecoverySourceText));
    // Listed first: reading a candidate makes and removes a scratch folder beside it.
    std::vector<fs::path> folders;
    for (fs::directory_iterator entries(profiles, error), end; !error && entries != end;
         entries.increment(error))
        folders.push_back(entries->path());
    // An error from opening or advancing the iterator ends the loop; it is checked here so that a
    // partial list is never searched.
    if (error)
        return std::unexpected(util::io_error_text(error));
    std::vector<store::ClaimSource> found;
    for (const fs::path& folder : folders) {
        if (!may_be_recovery_source(folder, *id))
            continue;
        // Counted through a copy, so the older folder is never repaired, upgraded or moved.
        if (util::exists_quietly(folder / store::kRecoveryRequiredName))
            return std::unexpected(std::string(store::kRecoveryRecordedText));
        // A candidate that cannot be copied or counted ends the whole claim instead of being
        // skipped: otherwise the check for a single source would rest on an incomplete search.
        auto copy = store::open_source_copy(home, folder, services.journal);
        if (!copy)
            return std::unexpected(std::move(copy.error()));
        auto counts = store::count_user_data(*copy->store);
        // Closed before the count is examined, so the copy is released on both paths.
        copy->close();
        if (!counts)
            return std::unexpected(store::store_error_text(counts.error()));
        if (counts->has_data())
            found.push_back({folder.filename().string(), folder, *counts});
    }
    // Only candidates with data count. Three folders of which one has data give a source; two with
    // data are refused, since nothing here tells which is meant.
    if (found.size() != 1)
        return std::unexpected(std::string(kNoRecoverySourceText));
    const store::ClaimSource& source = found.front();
    return move_claimed_copy(
        state, services, {home, home / store::kAccountDataRecoveryClaimName, source.folder, source.id, *id},
        [&](StoreGuard& guard) {
            // The guard's folder is the requester's: run_safety_transfer compared the ids under
            // this same lock before importing.
            return store::write_owner_marker(guard.slot().folder / store::kAccountDataRecoveredName, source.id);
        });
}

Result<store::AccountDataActivation> claim_legacy_account_data(
    AppState& state, const AccountDataServices& services, bool subject_given) {
    auto id = check_account_scope(services.account, subject_given);
    if (!id)
        return std::unexpected(std::move(id.error()));
    const fs::path home = state.current_data_dir();
    auto profile = store::resolve_profile_dir(home, *id);
    if (!profile)
        return std::unexpected(std::move(profile.error()));

    // An existing profile may hold data of its own, so the legacy data is merged into it. Without
    // a profile the database is copied whole, with no transfer file.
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
    // Comes after the block so that the guard is gone, and after the copy so that the profile
    // opens with the legacy data in it.
    if (auto opened = activate_profile_store(state, *id, *profile, services.journal, false); !opened)
        return std::unexpected(std::move(opened.error()));
    // On this path a claim marker that cannot be removed is reported as a failure, unlike after a
    // merge.
    if (auto owned = record_legacy_owner(home, *id, true); !owned)
        return std::unexpected(std::move(owned.error()));
    return ready_counts(state);
}

// Writes a marker into the open profile and replies with the claim state read afterwards; no data
// is moved or deleted here.
Result<store::AccountDataActivation> dismiss_account_recovery_data(
    AppState& state, const AccountDataServices& services) {
    auto id = check_account_scope(services.account, false);
    if (!id)
        return std::unexpected(std::move(id.error()));
    {
        auto guard = state.lock_store();
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        // The id is compared under the lock that also covers the write, so the marker cannot land
        // in another account's folder.
        if (guard->slot().space_id != *id)
            return std::unexpected(std::string(kSpaceChangedWhileDismissingText));
        if (auto marked = store::write_owner_marker(guard->slot().folder / store::kAccountDataRecoveryDismissedName, "1");
            !marked)
            return std::unexpected(std::move(marked.error()));
    }
    return read_claim_state(state, services.journal);
}

Command claim_legacy_account_data_command(AccountDataServices services) {
    // The handler runs after this function has returned, so it keeps its own copy of the services.
    return command_for("claim_legacy_account_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            // Only the presence of "qaSubject" matters; its value is not read.
            auto activation =
                claim_legacy_account_data(*context.state<AppState>(), services, context.has("qaSubject"));
            return activation_reply(std::move(activation));
        });
}

Command claim_qa_account_data_command(AccountDataServices services) {
    return command_for("claim_qa_account_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            return activation_reply(claim_qa_account_data(*context.state<AppState>(), services));
        });
}

Command claim_account_recovery_data_command(AccountDataServices services) {
    return command_for("claim_account_recovery_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            return activation_reply(claim_account_recovery_data(*context.state<AppState>(), services));
        });
}

Command dismiss_account_recovery_data_command(AccountDataServices services) {
    return command_for("dismiss_account_recovery_data")
        .state<AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            // The reply has the same form as that of the claims, although here it describes the
            // state after the dismissal.
            auto activation = dismiss_account_recovery_data(*context.state<AppState>(), services);
            return activation_reply(std::move(activation));
        });
}

}  // namespace quorvelle::commands
