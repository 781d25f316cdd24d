#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "migration/restore_journal.h"
#include "privacy/privacy_state.h"
#include "store/data_home_layout.h"
#include "store/database.h"
#include "store/store_error.h"
#include "util/result.h"

namespace quorvelle::store {

// Why the sync tables could not be made or read; the cause is not shown.
inline constexpr std::string_view kSyncStorageFailureText = "同步数据存储失败，请检查数据目录权限和可用空间";

// The handle of one opened data folder: the privacy-lock state, the folder and the one SQLite
// connection to its "tivelark.db". One holder owns it at a time; it is moved, never copied, and used by
// one thread at a time (the holder of the store lock).
class Store {
  public:
    Store(privacy::PrivacyLockState privacy, std::filesystem::path folder, Connection connection)
        : privacy_(std::move(privacy)), folder_(std::move(folder)), connection_(std::move(connection)) {}
    Store(Store&&) noexcept = default;
    Store& operator=(Store&&) noexcept = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    [[nodiscard]] privacy::PrivacyLockState& privacy() { return privacy_; }
    [[nodiscard]] const privacy::PrivacyLockState& privacy() const { return privacy_; }
    // The folder passed to `open_storage`, unchanged.
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] Connection& connection() { return connection_; }

  private:
    privacy::PrivacyLockState privacy_;
    std::filesystem::path folder_;
    Connection connection_;
};

// Opens the store of `folder`: creates the folder, replays an interrupted restore (through `journal`),
// opens "tivelark.db" (created when absent) with WAL, foreign keys, secure delete, full synchronous and a
// 5000 ms busy timeout, creates and upgrades the schema, loads the privacy configuration and creates the
// sync tables. Nothing stays open after a failure; a database that cannot be read fails with its
// database error and is left as it is.
[[nodiscard]] std::expected<Store, StoreError> open_storage(const std::filesystem::path& folder,
                                                            const migration::RestoreJournal& journal);

// The `app_meta` value of `key`; none when no row has it.
[[nodiscard]] std::expected<std::optional<std::string>, StoreError> get_app_meta(Store& store,
                                                                                 std::string_view key);
// Inserts the row or replaces its value.
[[nodiscard]] std::expected<void, StoreError> set_app_meta(Store& store, std::string_view key,
                                                           std::string_view value);
// For a bare connection (the database inside a backup archive): a key without a row is an error too.
[[nodiscard]] Result<std::string> query_app_meta_value(Connection& connection, std::string_view key);

// Reads "privacy-lock-v1" into the store's privacy state and takes a fresh epoch; without a stored
// value the configuration stays empty. A stored text that is not the configuration's JSON is a data
// format error.
[[nodiscard]] std::expected<void, StoreError> load_privacy_config(Store& store);

// Checkpoints the WAL into the main file and switches the journal to DELETE, so that "tivelark.db"
// alone holds all data; outcomes are ignored. The next open sets WAL again.
void leave_wal_mode(Store& store);

// Closes the connection and releases the path and the privacy state.
void drop_store(Store&& store);

}  // namespace quorvelle::store
