/*
 * Copies the legacy database into a new account profile. The claim marker is settled first and
 * decides between accounts, then the profile is built in a staging folder and renamed into place
 * as a whole. A half-filled folder therefore does not appear under the profile's name, and a
 * failure removes the staging folder but keeps the claim.
 */
#include "store/account_data_claims.h"

#include <cerrno>

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include "model/record_identity.h"
#include "store/account_data_spaces.h"
#include "store/data_files.h"
#include "store/data_home_layout.h"
#include "store/database_backups.h"
#include "store/user_data_counts.h"
#include "util/file_checks.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

// Has to be called directly after the failed system call, since a later one such as close may
// overwrite errno.
std::error_code last_error() {
    return {errno, std::system_category()};
}

// Truncating in place is enough for the staging folder, which is not yet a profile. The flush is
// skipped after a failed write, so the first error is the one reported.
Result<> write_plain_file(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, util::kPrivateFileMode);
    if (fd < 0)
        return std::unexpected(util::io_error_text(last_error()));
    std::error_code error = util::write_all(fd, text);
    if (!error && ::fsync(fd) != 0)
        error = last_error();
    ::close(fd);
    if (error)
        return std::unexpected(util::io_error_text(error));
    return {};
}

// Fills the staging folder from the legacy database; the folder is removed by the caller on failure.
Result<> fill_staging(const fs::path& data_home, const fs::path& staging,
                                              std::string_view id, const migration::RestoreJournal& journal,
                                              const CopyDatabase& copy) {
    fs::path backup;
    {
        // This scope closes the legacy store before its backup is copied; just the backup's path
        // leaves it. Each exit after opening drops the store first.
        auto legacy = open_account_database(data_home, journal);
        if (!legacy)
            return std::unexpected(store_error_text(legacy.error()));
        auto counts = count_user_data(legacy->store);
        if (!counts) {
            drop_store(std::move(legacy->store));
            return std::unexpected(store_error_text(counts.error()));
        }
        // Legacy storage without user data refuses, so a claim does not produce an empty profile.
        if (!counts->has_data()) {
            drop_store(std::move(legacy->store));
            return std::unexpected(std::string(kNoLegacyDataToCopyText));
        }
        auto made = create_manual_backup(legacy->store);
        drop_store(std::move(legacy->store));
        if (!made)
            return std::unexpected(store_error_text(made.error()));
        backup = *made;
    }
    const fs::path database = staging / kDatabaseFileName;
    if (auto copied = copy ? copy(backup, database) : util::copy_file_atomically(backup, database); !copied)
        return copied;
    // Checked as the file lies: opening with the health check first would replace a damaged copy by an
    // empty store, and the claim would take nothing.
    if (auto checked = quick_check_database_file(database); !checked)
        return checked;
    {
        // Opened once so that the usual opening steps run on the copy, then closed before the
        // caller renames the folder beneath it.
        auto opened = open_account_database(staging, journal);
        if (!opened)
            return std::unexpected(store_error_text(opened.error()));
        leave_wal_mode(opened->store);
        drop_store(std::move(opened->store));
    }
    // The markers come after the database has passed its checks. Once in the profile, the second
    // one makes legacy_offer stop offering the legacy data.
    if (auto owner = write_plain_file(staging / kOwnerMarkerName, id); !owner)
        return owner;
    return write_plain_file(staging / kClaimedLegacyName, "1");
}

}  // namespace

// O_EXCL lets exactly one creator succeed, so two accounts claiming at once cannot both win; the
// loser reads the marker and compares ids.
Result<> claim_legacy_marker(const fs::path& path, std::string_view id) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, util::kPrivateFileMode);
    if (fd >= 0) {
        std::error_code error = util::write_all(fd, id);
        if (!error && ::fsync(fd) != 0)
            error = last_error();
        ::close(fd);
        if (!error)
            return {};
        // A partly written marker is removed, or the next attempt would read a cut-off id and
        // refuse even the account that wrote it.
        std::error_code ignored;
        fs::remove(path, ignored);
        return std::unexpected(util::io_error_text(error));
    }
    if (errno != EEXIST)
        return std::unexpected(util::io_error_text(last_error()));
    // A marker that has vanished since the failed creation counts as unreadable too, and the claim
    // stops.
    auto existing = read_marker_text(path);
    if (!existing || !*existing)
        return std::unexpected(std::string(kClaimMarkerUnreadableText));
    if (**existing != id)
        return std::unexpected(std::string(kLegacyClaimedElsewhereText));
    return {};
}

Result<> copy_legacy_into_profile(const fs::path& data_home, const fs::path& profile,
                                                          std::string_view id,
                                                          const migration::RestoreJournal& journal,
                                                          const CopyDatabase& copy) {
    // The owner marker refuses by its presence alone, whatever account it names.
    if (util::exists_quietly(data_home / kLegacyDataOwnerName))
        return std::unexpected(std::string(kLegacyOwnedElsewhereText));
    if (auto claimed = claim_legacy_marker(data_home / kLegacyDataClaimName, id); !claimed)
        return claimed;
    std::error_code error;
    util::create_private_directories(data_home / kProfilesFolderName, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    // Lying under the profiles folder, the staging folder can be renamed to a profile there within
    // one file system, and the random part keeps two attempts apart.
    const fs::path staging =
        data_home / kProfilesFolderName / fmt::format(".claiming-{}", util::new_hyphenated_uuid());
    util::create_private_directory(staging, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    auto filled = fill_staging(data_home, staging, id, journal, copy);
    if (filled) {
        // A non-empty folder already at `profile` makes the rename fail, so its contents are not
        // replaced.
        fs::rename(staging, profile, error);
        if (error)
            filled = std::unexpected(util::io_error_text(error));
    }
    if (!filled) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    }
    return filled;
}

}  // namespace quorvelle::store
