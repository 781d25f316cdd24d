#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "store/database.h"
#include "store/store_error.h"
#include "util/result.h"

namespace quorvelle::store {

// A prepared statement bound positionally: each call binds the next parameter, so that value lists
// read in column order. The first binding failure is kept and reported by `run` or `query`. Failures
// are database store errors.
class BoundStatement {
  public:
    explicit BoundStatement(Statement& statement) : statement_(statement) { statement_.reset(); }

    BoundStatement& text(std::string_view value) { return check(statement_.bind_text(next(), value)); }
    BoundStatement& text(const std::string& value) { return text(std::string_view(value)); }
    BoundStatement& text(const char* value) { return text(std::string_view(value)); }
    BoundStatement& text(const std::optional<std::string>& value) {
        return value ? text(std::string_view(*value)) : check(statement_.bind_null(next()));
    }
    // The text without a copy, for a value that stays alive and unchanged until `run` or `query`.
    BoundStatement& borrowed(std::string_view value) { return check(statement_.bind_borrowed_text(next(), value)); }
    BoundStatement& borrowed(const std::string& value) { return borrowed(std::string_view(value)); }
    BoundStatement& borrowed(const std::optional<std::string>& value) {
        return value ? borrowed(std::string_view(*value)) : check(statement_.bind_null(next()));
    }
    template <class T>
    requires std::is_integral_v<T> BoundStatement& integer(T value) {
        return check(statement_.bind_int64(next(), static_cast<std::int64_t>(value)));
    }
    template <class T>
    BoundStatement& integer(const std::optional<T>& value) {
        return value ? integer(*value) : check(statement_.bind_null(next()));
    }
    BoundStatement& flag(bool value) { return integer(value ? 1 : 0); }
    BoundStatement& flag(const std::optional<bool>& value) {
        return value ? flag(*value) : check(statement_.bind_null(next()));
    }
    BoundStatement& real(double value) {
        if (value == 0.0 && std::signbit(value))
            return blob(kNegativeZeroBytes);
        return check(statement_.bind_double(next(), value));
    }
    BoundStatement& real(const std::optional<double>& value) {
        return value ? real(*value) : check(statement_.bind_null(next()));
    }
    BoundStatement& blob(std::span<const std::uint8_t> bytes) {
        return check(statement_.bind_blob(next(), bytes));
    }

    // Steps to the end.
    [[nodiscard]] std::expected<void, StoreError> run() {
        while (true) {
            auto row = query();
            if (!row)
                return std::unexpected(std::move(row.error()));
            if (!*row)
                return {};
        }
    }
    // One step: true while a row is at hand (read it from the statement).
    [[nodiscard]] std::expected<bool, StoreError> query() {
        if (error_)
            return std::unexpected(StoreError::database(*error_));
        auto row = statement_.step();
        if (!row)
            return std::unexpected(StoreError::database(std::move(row.error())));
        return *row;
    }

  private:
    int next() { return ++index_; }
    BoundStatement& check(Result<> bound) {
        if (!bound && !error_)
            error_ = std::move(bound.error());
        return *this;
    }

    Statement& statement_;
    int index_ = 0;
    std::optional<std::string> error_;
};

// The sink of `store_columns` for a record that outlives the statement's run: the record's own texts are
// bound without a copy, the texts made for the binding (lists, steps as JSON) are copied.
class BorrowingColumns {
  public:
    explicit BorrowingColumns(BoundStatement& row) : row_(row) {}

    void text(const std::string& value) { row_.borrowed(value); }
    void text(const std::optional<std::string>& value) { row_.borrowed(value); }
    void text(std::string&& value) { row_.text(value); }
    void text(std::optional<std::string>&& value) { row_.text(value); }
    template <class T>
    void integer(const T& value) {
        row_.integer(value);
    }
    template <class T>
    void flag(const T& value) {
        row_.flag(value);
    }
    template <class T>
    void real(const T& value) {
        row_.real(value);
    }

  private:
    BoundStatement& row_;
};

[[nodiscard]] inline std::expected<Statement, StoreError> prepare_statement(Connection& connection,
                                                                            std::string_view sql) {
    auto statement = connection.prepare(sql);
    if (!statement)
        return std::unexpected(StoreError::database(std::move(statement.error())));
    return std::move(*statement);
}

[[nodiscard]] inline std::expected<void, StoreError> execute_batch(Connection& connection,
                                                                   std::string_view sql) {
    if (auto done = connection.execute(sql); !done)
        return std::unexpected(StoreError::database(std::move(done.error())));
    return {};
}

}  // namespace quorvelle::store

// Returns the failure of an expected<void|T, E> expression from the enclosing function.
#define QUORVELLE_TRY(expression)                                      \
    do {                                                               \
        if (auto quorvelle_done = (expression); !quorvelle_done)       \
            return std::unexpected(std::move(quorvelle_done.error())); \
    } while (false)

// Prepares `sql` into a `Statement&` called `name`, returning the failure from the enclosing function.
#define QUORVELLE_PREPARE(name, sql)                                               \
    auto name##_prepared = ::quorvelle::store::prepare_statement(connection, sql); \
    if (!name##_prepared)                                                          \
        return std::unexpected(std::move(name##_prepared.error()));                \
    ::quorvelle::store::Statement& name = *name##_prepared
