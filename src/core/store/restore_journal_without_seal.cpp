/*
 * Fails each journal read and undoes recorded file changes by writing back the bytes from before
 * them, or removing a target that had none.
 */
#include "store/restore_journal_without_seal.h"

#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "store/data_files.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

Result<migration::Journal> RestoreJournalWithoutSeal::replay_migration_journal(const fs::path& marker) const {
    return std::unexpected(fmt::format(fmt::runtime(kJournalUnreadableText), util::display_path(marker)));
}

Result<> RestoreJournalWithoutSeal::rollback_file_changes(
    const std::vector<migration::FileChange>& changes) const {
    // Newest first: a target that went from A to B and then to C is set back to B and then to A;
    // oldest first would leave B.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (!change->before) {
            std::error_code error;
            fs::remove(change->target, error);
            // A target already gone sets no error, so only a failed removal ends the rollback
            // here.
            if (error)
                return std::unexpected(util::io_error_text(error));
            continue;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(change->before->data()),
                                     change->before->size());
        if (auto written = util::write_text_atomically(change->target, bytes); !written)
            return written;
    }
    return {};
}

}  // namespace quorvelle::store
