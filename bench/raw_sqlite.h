#pragma once

// The floors of the store benchmarks: SQLite called directly, texts bound without a copy, each column
// name made into a key once per query. Nothing of the program's own store code runs in them.

#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "bench_account.h"
#include "json/writer.h"

namespace quorvelle::bench {

// One prepared statement; every failure ends the bench with SQLite's message.
class RawStatement {
  public:
    RawStatement(sqlite3* db, std::string_view sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(db));
    }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    ~RawStatement() { sqlite3_finalize(statement_); }

    // The text must live until the step.
    void text(int index, std::string_view value) {
        check(sqlite3_bind_text64(statement_, index, value.data() != nullptr ? value.data() : "", value.size(),
                                  SQLITE_STATIC, SQLITE_UTF8));
    }
    void integer(int index, std::int64_t value) { check(sqlite3_bind_int64(statement_, index, value)); }
    void real(int index, double value) { check(sqlite3_bind_double(statement_, index, value)); }
    void blob(int index, const std::vector<std::uint8_t>& value) {
        check(sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_STATIC));
    }
    void null(int index) { check(sqlite3_bind_null(statement_, index)); }

    // True while a row is at hand.
    bool step() {
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW)
            return true;
        if (code != SQLITE_DONE)
            fail(sqlite3_errmsg(db_));
        return false;
    }
    void reset() { sqlite3_reset(statement_); }
    [[nodiscard]] sqlite3_stmt* handle() const { return statement_; }

  private:
    void check(int code) {
        if (code != SQLITE_OK)
            fail(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

inline void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
}

inline std::string_view text_at(sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return {bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// Writes every row of `statement` as an object: the keys made once, texts straight from the statement,
// the JSON columns as they are stored, and for to-dos their tag ids (`tags`, from one ordered query).
inline void floor_rows(RawStatement& rows, std::string& out,
                       const std::unordered_map<std::string, std::vector<std::string>>* tags = nullptr) {
    sqlite3_stmt* statement = rows.handle();
    const int columns = sqlite3_column_count(statement);
    std::vector<std::string> keys;
    std::vector<bool> raw;
    for (int c = 0; c < columns; ++c) {
        std::string name = sqlite3_column_name(statement, c);
        raw.push_back(name.ends_with("_json"));
        if (raw.back())
            name.resize(name.size() - 5);
        std::string key;
        for (std::size_t i = 0; i < name.size(); ++i)
            key += name[i] == '_' && i + 1 < name.size() ? static_cast<char>(std::toupper(name[++i])) : name[i];
        keys.push_back("\"" + key + "\":");
    }
    out += '[';
    bool first_row = true;
    while (rows.step()) {
        out += first_row ? "{" : ",{";
        first_row = false;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out += ',';
            out += keys[c];
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    fmt::format_to(std::back_inserter(out), "{}", sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    out += json::float_text(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_NULL:
                    out += "null";
                    break;
                default:
                    if (raw[c])
                        out += text_at(statement, c);
                    else
                        json::append_string(out, text_at(statement, c));
                    break;
            }
        }
        if (tags != nullptr) {
            out += ",\"tagIds\":[";
            const auto found = tags->find(std::string(text_at(statement, 0)));
            if (found != tags->end()) {
                for (std::size_t t = 0; t < found->second.size(); ++t) {
                    if (t > 0)
                        out += ',';
                    json::append_string(out, found->second[t]);
                }
            }
            out += ']';
        }
        out += '}';
    }
    out += ']';
}

// The rows a load reads, written as JSON: `todo_select`, `category_select` and `tag_select` are the
// load's own statements; the tag links come from one query.
inline std::string load_floor(sqlite3* db, const std::string& todo_select, const std::string& category_select,
                              const std::string& tag_select, std::size_t reserve) {
    std::string out;
    out.reserve(reserve);
    std::unordered_map<std::string, std::vector<std::string>> tags;
    RawStatement links(db, "SELECT todo_id,tag_id FROM todo_tags ORDER BY todo_id,tag_id");
    while (links.step())
        tags[std::string(text_at(links.handle(), 0))].emplace_back(text_at(links.handle(), 1));
    RawStatement todos(db, todo_select);
    RawStatement categories(db, category_select);
    RawStatement tag_rows(db, tag_select);
    out += "{\"todos\":";
    floor_rows(todos, out, &tags);
    out += ",\"categories\":";
    floor_rows(categories, out);
    out += ",\"tags\":";
    floor_rows(tag_rows, out);
    out += '}';
    return out;
}

}  // namespace quorvelle::bench
