#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quorvelle::migration {

// One file a restore replaces or deletes.
struct FileChange {
    std::filesystem::path target;
    std::optional<std::filesystem::path> before;  // the copy of the target in the checkpoint folder; none: it did not exist
    std::optional<std::filesystem::path> after;   // the file with the new content; none: the target is deleted
};

// The crash journal of a restore, kept sealed in "migration-pending.sealed" of the data folder.
struct Journal {
    std::filesystem::path checkpoint;  // a folder inside "restore-records" holding the earlier "tivelark.db"
    std::vector<FileChange> changes;
};

// Where the recovery at a store's opening stands; a test may stop the process there.
enum class RecoveryStep { rollback, copy_database, checkpoint_log, remove_marker };

// The crash journal of a restore: written by the restore, replayed by the store opening.
class RestoreJournal {
  public:
    virtual ~RestoreJournal() = default;

    // Writes the sealed journal to `path` as a new file, flushed with its folder; an existing file is
    // never overwritten.
    [[nodiscard]] virtual Result<> write_migration_journal(const std::filesystem::path& path,
                                                           const Journal& journal) const = 0;

    // Reads, unseals and parses the journal at `marker`; an error text when any of that fails. Changes
    // nothing.
    [[nodiscard]] virtual Result<Journal> replay_migration_journal(
        const std::filesystem::path& marker) const = 0;

    // Undoes `changes` from the last to the first: an absent `before` deletes the target when it exists,
    // otherwise the target is replaced atomically by a copy of `before`. The first failure stops it with
    // its text.
    [[nodiscard]] virtual Result<> rollback_file_changes(const std::vector<FileChange>& changes) const = 0;

    // Called before each step of the recovery; nothing by default.
    virtual void before_recovery_step(RecoveryStep) const {}
};

}  // namespace quorvelle::migration
