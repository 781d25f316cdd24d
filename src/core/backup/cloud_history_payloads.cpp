/*
 * Walks the sync history tables row by row and replaces each payload with its opened or sealed
 * form. The keys of a table are collected first; then one SELECT and one UPDATE are reused for
 * each key, with the privacy layer called in between. No transaction is begun here, so a failure
 * midway leaves earlier rows rewritten unless the caller rolls back.
 */
#include "backup/cloud_history_payloads.h"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "notes/attachment_rows.h"

namespace quorvelle::backup {

namespace {

// Table and column names cannot be bound as SQL parameters, so they are formatted into the
// statements; they must stay fixed text from the table below. Row keys are bound.
struct HistoryTable {
    std::string_view table;
    std::string_view key_column;
    std::string_view purpose_prefix;
};

constexpr HistoryTable kHistoryTables[] = {
    {"cloud_versions", "version", "version:"},
    {"cloud_version_parts", "key", "history-part:"},
};

// Reads all keys into memory, so that no SELECT is still walking the table while its rows are
// updated.
Result<std::vector<std::string>> read_keys(store::Connection& connection, const HistoryTable& table) {
    auto select = connection.prepare(fmt::format("SELECT {} FROM {}", table.key_column, table.table));
    if (!select)
        return std::unexpected(notes::database_text(select.error()));
    std::vector<std::string> keys;
    while (true) {
        auto row = select->step();
        if (!row)
            return std::unexpected(notes::database_text(row.error()));
        if (!*row)
            return keys;
        keys.push_back(select->column_text(0));
    }
}

Result<> transform_table(store::Connection& connection, const privacy::PrivacyLayer& privacy,
                         PayloadSealing mode, const HistoryTable& table) {
    auto keys = read_keys(connection, table);
    if (!keys)
        return std::unexpected(std::move(keys.error()));
    auto read = connection.prepare(
        fmt::format("SELECT payload FROM {} WHERE {}=?1", table.table, table.key_column));
    auto write = connection.prepare(
        fmt::format("UPDATE {} SET payload=?2 WHERE {}=?1", table.table, table.key_column));
    if (!read)
        return std::unexpected(notes::database_text(read.error()));
    if (!write)
        return std::unexpected(notes::database_text(write.error()));
    for (const std::string& key : *keys) {
        // SQLite refuses to bind to a statement that has been stepped and not reset, so both
        // statements are reset at the start of each use.
        read->reset();
        if (auto bound = read->bind_text(1, key); !bound)
            return std::unexpected(notes::database_text(bound.error()));
        auto row = read->step();
        if (!row)
            return std::unexpected(notes::database_text(row.error()));
        if (!*row)
            continue;
        std::string payload = read->column_text(0);
        // Ties the payload to its row: version "7" gives "sync:version:7". Opening must use the
        // same text as sealing did, so a changed prefix would make stored payloads unreadable.
        const std::string purpose = fmt::format("sync:{}{}", table.purpose_prefix, key);
        auto changed = mode == PayloadSealing::open ? privacy.unseal_private_text(std::move(payload), purpose)
                                                    : privacy.protect_private_text(payload, purpose);
        if (!changed)
            return std::unexpected(std::move(changed.error()));
        write->reset();
        // Both binds run before the loop looks at them; the first failure in this order is the one
        // reported.
        for (Result<> step : {write->bind_text(1, key), write->bind_text(2, *changed)})
            if (!step)
                return std::unexpected(notes::database_text(step.error()));
        if (auto done = write->step(); !done)
            return std::unexpected(notes::database_text(done.error()));
    }
    return {};
}

}  // namespace

Result<> transform_cloud_history_payloads(store::Connection& connection, const privacy::PrivacyLayer& privacy,
                                          PayloadSealing mode) {
    for (const HistoryTable& table : kHistoryTables)
        if (auto done = transform_table(connection, privacy, mode, table); !done)
            return done;
    return {};
}

}  // namespace quorvelle::backup
