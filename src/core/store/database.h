#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvelle::store {

// SQLite stores a whole REAL as an integer, which loses the sign of a negative zero; that one value is
// stored as the eight bytes of its IEEE 754 form instead.
inline constexpr std::array<std::uint8_t, 8> kNegativeZeroBytes = {0x80, 0, 0, 0, 0, 0, 0, 0};

// The storage class of a column value as SQLite reports it.
enum class ColumnType { Integer, Real, Text, Blob, Null };

class Connection;
class SavedRows;

// One prepared statement. Parameters are numbered from 1, columns from 0. Errors are SQLite's own
// messages. Move-only; finalised when destroyed.
class Statement {
  public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    [[nodiscard]] Result<> bind_text(int index, std::string_view text);
    // Binds the text without a copy: it must stay alive and unchanged until the statement has stepped
    // (or is reset and bound again).
    [[nodiscard]] Result<> bind_borrowed_text(int index, std::string_view text);
    [[nodiscard]] Result<> bind_int64(int index, std::int64_t number);
    [[nodiscard]] Result<> bind_double(int index, double number);
    [[nodiscard]] Result<> bind_blob(int index, std::span<const std::uint8_t> bytes);
    [[nodiscard]] Result<> bind_null(int index);

    // True while a row is at hand, false once the statement is done.
    [[nodiscard]] Result<bool> step();
    // Rewinds for another run with new bindings.
    void reset();

    [[nodiscard]] int column_count() const;
    [[nodiscard]] ColumnType column_type(int column) const;
    [[nodiscard]] std::string column_name(int column) const;
    // The raw accessors convert as SQLite does; check `column_type` first where the type matters.
    [[nodiscard]] std::int64_t column_int64(int column) const;
    [[nodiscard]] double column_double(int column) const;
    [[nodiscard]] std::string column_text(int column) const;
    // The same bytes without a copy; valid until the next `step` or `reset`.
    [[nodiscard]] std::string_view column_text_view(int column) const;
    [[nodiscard]] std::vector<std::uint8_t> column_blob(int column) const;

  private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    [[nodiscard]] std::string last_error() const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

// One SQLite connection in multi-thread mode: whoever holds it uses it from one thread at a time.
// Move-only; closed when destroyed.
class Connection {
  public:
    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Read-write; `create` makes the file when it is absent, otherwise a missing file is an error.
    [[nodiscard]] static Result<Connection> open(const std::filesystem::path& file, bool create = true);

    [[nodiscard]] bool is_open() const { return db_ != nullptr; }
    [[nodiscard]] sqlite3* handle() const { return db_; }

    // Runs every statement of `sql` in order; the first failure ends it.
    [[nodiscard]] Result<> execute(std::string_view sql);
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);
    // The first column of the first row as an integer; none when there is no row.
    [[nodiscard]] Result<std::optional<std::int64_t>> query_int64(std::string_view sql);

    [[nodiscard]] Result<> set_busy_timeout(int milliseconds);
    [[nodiscard]] std::string last_error() const;

    // What this connection's saves wrote, kept for the next save (`import_snapshot_rows`); made on first
    // use, forgotten when the connection closes.
    [[nodiscard]] SavedRows& saved_rows();

    void close();

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
    std::shared_ptr<SavedRows> saved_rows_;
};

}  // namespace quorvelle::store
