/*
 * Opens stores, runs SQL and reads results back for the store tests, reporting database errors as
 * GoogleTest failures. text_of and database_dump read through column_texts, while int_of uses the
 * connection's own integer query. A failed read is non-fatal and yields a fallback value, so the
 * calling test goes on; only open_ok ends the process.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "store/database.h"
#include "store/storage.h"

namespace quorvelle::store::testing {

// Runs SQL that must succeed.
inline void exec(Connection& connection, std::string_view sql) {
    // A fatal assertion returns from this helper alone, so after a failed statement the test is
    // marked failed but the caller continues.
    auto done = connection.execute(sql);
    ASSERT_TRUE(done.has_value()) << done.error() << " in " << sql;
}

// Every row's first column as text.
inline std::vector<std::string> column_texts(Connection& connection, std::string_view sql) {
    std::vector<std::string> values;
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << (statement ? "" : statement.error());
    if (!statement)
        return values;
    // An error and the end of the rows both stop the loop; after an error the rows read so far are
    // still returned.
    while (true) {
        auto row = statement->step();
        EXPECT_TRUE(row.has_value()) << (row ? "" : row.error());
        if (!row || !*row)
            break;
        values.push_back(statement->column_text(0));
    }
    return values;
}

inline std::string text_of(Connection& connection, std::string_view sql) {
    auto values = column_texts(connection, sql);
    // The marker keeps a missing row distinct from a stored empty text.
    return values.empty() ? std::string("<no row>") : values.front();
}

inline std::int64_t int_of(Connection& connection, std::string_view sql) {
    auto value = connection.query_int64(sql);
    EXPECT_TRUE(value.has_value()) << (value ? "" : value.error());
    // A result with no value gives -1 as well, without failing the test.
    return value && *value ? **value : -1;
}

// Every table's schema and rows, in name order: equal dumps mean equal content.
inline std::vector<std::string> database_dump(Connection& connection) {
    std::vector<std::string> dump;
    // SQLite keeps a NULL sql for its automatic indexes, and NULL would swallow the whole
    // concatenated line, hence ifnull.
    for (const std::string& line : column_texts(
             connection, "SELECT type||' '||name||' '||ifnull(sql,'') FROM sqlite_master ORDER BY type,name"))
        dump.push_back(line);
    for (const std::string& table :
         column_texts(connection, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        std::string select;
        // quote() writes values as SQL literals, so NULL, the number 1 and the text '1' stay
        // distinct. Columns a and b give quote("a")||','||quote("b").
        for (const std::string& column :
             column_texts(connection, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
            select += (select.empty() ? "" : "||','||") + ("quote(\"" + column + "\")");
        for (const std::string& row : column_texts(connection, "SELECT " + select + " FROM \"" + table + "\" ORDER BY 1"))
            dump.push_back(table + ": " + row);
    }
    return dump;
}

// A raw connection to a data folder's database, outside any store.
inline Connection raw_connection(const std::filesystem::path& folder) {
    auto connection = Connection::open(folder / kDatabaseFileName, true);
    EXPECT_TRUE(connection.has_value());
    return connection ? std::move(*connection) : Connection();
}

// Opens a store that must open.
inline Store open_ok(const std::filesystem::path& folder, const migration::RestoreJournal& journal) {
    auto store = open_storage(folder, journal);
    EXPECT_TRUE(store.has_value()) << (store ? "" : store_error_text(store.error()));
    if (!store)
        std::abort();
    return std::move(*store);
}

}  // namespace quorvelle::store::testing
