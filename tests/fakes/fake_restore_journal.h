/*
 * Plays a crash journal for recovery tests: reading and writing stay in memory, while a rollback
 * touches real files. One mutex guards the recorded calls, and each method holds it for its whole
 * run. The overridden methods are const, so the members they record into are mutable.
 */
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "migration/restore_journal.h"

namespace quorvelle::fakes {

// A crash journal held in memory: `replay_migration_journal` answers `journal` (or `read_error`) for
// any marker, the rollback undoes the changes on the real files, last first, unless `rollback_error`
// is set, and a write keeps the journal in `written` (a path written twice fails). Every call is counted.
class FakeRestoreJournal : public migration::RestoreJournal {
  public:
    migration::Journal journal;
    std::optional<std::string> read_error;
    std::optional<std::string> rollback_error;
    // Public and read without the mutex, so look at it only when no other thread can be writing.
    mutable std::vector<std::pair<std::filesystem::path, migration::Journal>> written;

    [[nodiscard]] std::expected<void, std::string> write_migration_journal(
        const std::filesystem::path& path, const migration::Journal& value) const override {
        std::lock_guard lock(mutex_);
        // Compares paths as written, without resolving them, so two spellings of one file count as
        // different.
        for (const auto& [earlier, ignored] : written) {
            if (earlier == path)
                return std::unexpected(std::string("File exists"));
        }
        written.emplace_back(path, value);
        return {};
    }

    [[nodiscard]] std::expected<migration::Journal, std::string> replay_migration_journal(
        const std::filesystem::path& marker) const override {
        std::lock_guard lock(mutex_);
        // Recorded ahead of the error check, so failed reads are listed too.
        markers_read_.push_back(marker);
        if (read_error)
            return std::unexpected(*read_error);
        return journal;
    }

    [[nodiscard]] std::expected<void, std::string> rollback_file_changes(
        const std::vector<migration::FileChange>& changes) const override {
        std::lock_guard lock(mutex_);
        ++rollbacks_;
        if (rollback_error)
            return std::unexpected(*rollback_error);
        // Order matters when a file was changed twice: with saved copies c1 then c2, going
        // backwards restores c2 first and c1 last, leaving the oldest content.
        for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
            std::error_code ignored;
            // Without a saved copy there is nothing to restore, so the target is removed; a target
            // already gone is no error.
            if (!change->before) {
                std::filesystem::remove(change->target, ignored);
                continue;
            }
            std::filesystem::copy_file(*change->before, change->target,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        return {};
    }

    [[nodiscard]] std::vector<std::filesystem::path> markers_read() const {
        std::lock_guard lock(mutex_);
        return markers_read_;
    }
    [[nodiscard]] int rollbacks() const {
        std::lock_guard lock(mutex_);
        return rollbacks_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::vector<std::filesystem::path> markers_read_;
    mutable int rollbacks_ = 0;
};

}  // namespace quorvelle::fakes
