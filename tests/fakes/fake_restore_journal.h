#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "migration/restore_journal.h"

namespace quorvelle::fakes {

// A crash journal held in memory: `replay_migration_journal` answers `journal` (or `read_error`) for
// any marker, and the rollback undoes the changes on the real files, last first, unless `rollback_error`
// is set. Every call is counted.
class FakeRestoreJournal : public migration::RestoreJournal {
  public:
    migration::Journal journal;
    std::optional<std::string> read_error;
    std::optional<std::string> rollback_error;

    [[nodiscard]] std::expected<migration::Journal, std::string> replay_migration_journal(
        const std::filesystem::path& marker) const override {
        std::lock_guard lock(mutex_);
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
        for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
            std::error_code ignored;
            if (!change->before) {
                std::filesystem::remove(change->target, ignored);
                continue;
            }
            std::ofstream out(change->target, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(change->before->data()),
                      static_cast<std::streamsize>(change->before->size()));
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
