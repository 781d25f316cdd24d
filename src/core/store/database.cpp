/*
 * Wraps an SQLite connection and its prepared statements, so that each handle has one owner and
 * errors come back as text. Connection::open makes the handle and prepare compiles a Statement
 * from it; the caller then binds, steps, reads columns, and resets before the next run. A
 * Statement also keeps the connection's raw handle, which it uses for error texts. The rows
 * remembered by saved_rows go with one open handle: they move along with it and are dropped on
 * close.
 */
#include "store/database.h"

#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/data_files.h"
#include "store/row_digests.h"
#include "util/private_files.h"
#include "util/result.h"

namespace quorvelle::store {

namespace {

// The connection's message describes its latest result, so it is used only when that result has
// the same code; otherwise the general text for `code` is given. A null `db` gets the general text
// too.
std::string error_of(sqlite3* db, int code) {
    if (db != nullptr) {
        const char* message = sqlite3_errmsg(db);
        if (message != nullptr && sqlite3_errcode(db) == code)
            return message;
    }
    return sqlite3_errstr(code);
}

int bind_text_with(sqlite3_stmt* statement, int index, std::string_view text, sqlite3_destructor_type lifetime) {
    // SQLite binds NULL for a null pointer; an empty view without storage is still the empty text.
    const char* data = text.data() != nullptr ? text.data() : "";
    return sqlite3_bind_text64(statement, index, data, text.size(), lifetime, SQLITE_UTF8);
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statement_(std::exchange(other.statement_, nullptr)) {}

// The statement held so far is finalised first, or it would leak. Finalising null does nothing, so
// an empty target needs no check.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        db_ = std::exchange(other.db_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

std::string Statement::last_error() const {
    return db_ == nullptr ? std::string("statement not prepared") : std::string(sqlite3_errmsg(db_));
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller may free it at once.
// A statement that has been stepped must be reset before it is bound again, or SQLite refuses the
// bind.
Result<> Statement::bind_text(int index, std::string_view text) {
    if (bind_text_with(statement_, index, text, SQLITE_TRANSIENT) != SQLITE_OK)
        return std::unexpected(last_error());
    return {};
}

Result<> Statement::bind_borrowed_text(int index, std::string_view text) {
    if (bind_text_with(statement_, index, text, SQLITE_STATIC) != SQLITE_OK)
        return std::unexpected(last_error());
    return {};
}

Result<> Statement::bind_int64(int index, std::int64_t number) {
    if (sqlite3_bind_int64(statement_, index, number) != SQLITE_OK)
        return std::unexpected(last_error());
    return {};
}

Result<> Statement::bind_double(int index, double number) {
    if (sqlite3_bind_double(statement_, index, number) != SQLITE_OK)
        return std::unexpected(last_error());
    return {};
}

Result<> Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    if (sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        return std::unexpected(last_error());
    return {};
}

Result<> Statement::bind_null(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK)
        return std::unexpected(last_error());
    return {};
}

Result<bool> Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return std::unexpected(error_of(db_, code));
}

// sqlite3_reset alone keeps the old values bound. Clearing them makes a parameter that the next
// run does not bind NULL instead of a leftover, and lets go of borrowed text.
void Statement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int Statement::column_count() const {
    return sqlite3_column_count(statement_);
}

// Ask for the type before a converting accessor touches the same column: SQLite leaves it
// undefined after a conversion.
ColumnType Statement::column_type(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return ColumnType::Integer;
        case SQLITE_FLOAT:
            return ColumnType::Real;
        case SQLITE_TEXT:
            return ColumnType::Text;
        case SQLITE_BLOB:
            return ColumnType::Blob;
        default:
            return ColumnType::Null;
    }
}

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name == nullptr ? std::string() : std::string(name);
}

std::int64_t Statement::column_int64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Statement::column_double(int column) const {
    return sqlite3_column_double(statement_, column);
}

// The text is fetched before its size, because that call may convert the value and the size must
// be that of the converted form: the integer 42 becomes "42" with size 2. Going by the size keeps
// NUL characters inside the text. NULL gives an empty string.
std::string Statement::column_text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (text == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string_view Statement::column_text_view(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (text == nullptr)
        return {};
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::column_blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // A NULL and a blob of no bytes both come back as an empty vector; column_type tells them
    // apart.
    if (data == nullptr)
        return {};
    return std::vector<std::uint8_t>(data, data + size);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), saved_rows_(std::move(other.saved_rows_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        saved_rows_ = std::move(other.saved_rows_);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

Result<Connection> Connection::open(const std::filesystem::path& file, bool create) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    // The file is made here, ahead of SQLite, with the private mode. O_EXCL makes this fail on a
    // file that exists, whose mode then stays as it is. A failure is not reported, since
    // sqlite3_open_v2 below decides whether opening works. An empty name and ":memory:" have a
    // special meaning to SQLite and must not become files.
    if (create && !file.empty() && file != ":memory:") {
        // SQLite would make the file 0644; its "-wal", "-shm" and "-journal" take the database's mode.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, util::kPrivateFileMode);
        if (fd >= 0) {
            (void)::fchmod(fd, util::kPrivateFileMode);
            ::close(fd);
        }
    }
    const int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is closed here too, after
    // the message has been copied out of it.
    if (code != SQLITE_OK) {
        std::string message = error_of(db, code);
        sqlite3_close_v2(db);
        return std::unexpected(std::move(message));
    }
    sqlite3_extended_result_codes(db, 0);
    return Connection(db);
}

Result<> Connection::execute(std::string_view sql) {
    // sqlite3_exec needs a terminated text.
    const std::string text(sql);
    char* message = nullptr;
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    // The message comes from SQLite's allocator, so it is copied first and then released with
    // sqlite3_free, which accepts null.
    if (code != SQLITE_OK) {
        std::string error = message != nullptr ? std::string(message) : error_of(db_, code);
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

// The length is passed along, so `sql` needs no terminator. Unlike execute, this compiles only the
// first statement of `sql` and ignores the rest.
Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        std::string error = error_of(db_, code);
        sqlite3_finalize(statement);
        return std::unexpected(std::move(error));
    }
    return Statement(db_, statement);
}

Result<std::optional<std::int64_t>> Connection::query_int64(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    auto row = statement->step();
    if (!row)
        return std::unexpected(std::move(row.error()));
    // No row and a NULL differ: MAX over an empty table gives one row holding NULL, which comes
    // back as 0, not as none.
    if (!*row)
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(statement->column_int64(0));
}

Result<> Connection::set_busy_timeout(int milliseconds) {
    const int code = sqlite3_busy_timeout(db_, milliseconds);
    if (code != SQLITE_OK)
        return std::unexpected(error_of(db_, code));
    return {};
}

std::string Connection::last_error() const {
    return db_ == nullptr ? std::string("connection closed") : std::string(sqlite3_errmsg(db_));
}

void Connection::close() {
    if (db_ != nullptr) {
        // _v2 defers the close past statements still alive instead of failing.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    saved_rows_.reset();
}

// The reference is good until close() or a move assignment to this connection drops the rows.
SavedRows& Connection::saved_rows() {
    if (!saved_rows_)
        saved_rows_ = std::make_shared<SavedRows>();
    return *saved_rows_;
}

}  // namespace quorvelle::store
