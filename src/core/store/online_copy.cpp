/*
 * Copies one SQLite database over another in small steps, retrying while either side is busy or
 * locked and letting the callback stop it between steps.
 */
#include "store/online_copy.h"

#include <chrono>
#include <string>
#include <thread>

#include <sqlite3.h>

namespace quorvelle::store {

Result<> online_copy(Connection& source, Connection& target, const CopyProgress& progress) {
    // When this fails, SQLite leaves the error on the target connection, not on the source.
    sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (backup == nullptr)
        return std::unexpected(target.last_error());
    int code = SQLITE_OK;
    Result<> stopped;
    do {
        code = sqlite3_backup_step(backup, 256);
        if (progress && (code == SQLITE_OK || code == SQLITE_DONE)) {
            const int total = sqlite3_backup_pagecount(backup);
            stopped = progress(total - sqlite3_backup_remaining(backup), total);
            if (!stopped)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (code == SQLITE_OK || code == SQLITE_BUSY || code == SQLITE_LOCKED);
    // Runs on each way out of the loop, a stop by the callback included, because it releases the
    // backup object.
    const int finished = sqlite3_backup_finish(backup);
    if (!stopped)
        return stopped;
    if (code != SQLITE_DONE)
        return std::unexpected(std::string(sqlite3_errstr(code)));
    if (finished != SQLITE_OK)
        return std::unexpected(target.last_error());
    return {};
}

}  // namespace quorvelle::store
