/*
 * Refuses each journal it is asked to replay with an error text naming the marker, without opening
 * the file, yet still undoes a list of file changes handed to it directly.
 */
#include "migration/restore_journal_without_seal.h"

#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "store/data_files.h"

namespace quorvelle::migration {

namespace fs = std::filesystem;

std::expected<Journal, std::string> RestoreJournalWithoutSeal::replay_migration_journal(
    const fs::path& marker) const {
    return std::unexpected(fmt::format(fmt::runtime(kJournalUnreadableText), store::display_path(marker)));
}

std::expected<void, std::string> RestoreJournalWithoutSeal::rollback_file_changes(
    const std::vector<FileChange>& changes) const {
    // Going backwards leaves a target listed twice in the state it had before its first change.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (!change->before) {
            std::error_code error;
            // Removing a target that is already gone sets no error, so a rollback that was cut
            // short can be run again.
            fs::remove(change->target, error);
            if (error)
                return std::unexpected(store::io_error_text(error));
            continue;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(change->before->data()),
                                     change->before->size());
        if (auto written = store::write_text_atomically(change->target, bytes); !written)
            return written;
    }
    return {};
}

}  // namespace quorvelle::migration
