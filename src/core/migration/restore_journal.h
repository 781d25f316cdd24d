#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quorvelle::migration {

// One file replacement a restore made.
struct FileChange {
    std::filesystem::path target;
    std::optional<std::vector<std::uint8_t>> before;  // absent: the file did not exist
    std::vector<std::uint8_t> after;
};

// The crash journal of a restore, kept sealed in "migration-pending.sealed" of the data folder.
struct Journal {
    std::filesystem::path checkpoint;  // a folder inside "restore-records" holding the earlier "tivelark.db"
    std::vector<FileChange> changes;
};

// The crash journal of a restore, as the store opening replays it.
class RestoreJournal {
  public:
    virtual ~RestoreJournal() = default;

    // Reads, unseals and parses the journal at `marker`; an error text when any of that fails. Changes
    // nothing.
    [[nodiscard]] virtual Result<Journal> replay_migration_journal(
        const std::filesystem::path& marker) const = 0;

    // Undoes `changes` from the last to the first: an absent `before` deletes the target when it exists,
    // otherwise `before` is written back by atomic replacement. The first failure stops it with its text.
    [[nodiscard]] virtual Result<> rollback_file_changes(const std::vector<FileChange>& changes) const = 0;
};

}  // namespace quorvelle::migration
