#pragma once

// What a save last wrote to each record table, kept per connection as a 128-bit digest of every row's
// stored form, and the change counter that says whether the database still holds exactly that.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/app_snapshot.h"

namespace quorvelle::store {

// The table whose one row counts every insert, update and delete of the record tables (its triggers
// are made with the schema), and the tables it watches.
inline constexpr std::string_view kRecordChangesTable = "record_changes";
inline constexpr std::array<std::string_view, 9> kCountedTables = {
    "categories",    "tags",           "todos",        "todo_tags",         "legacy_notes",
    "todo_templates", "quick_add_presets", "saved_filters", "advanced_reminders"};

struct RowDigest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const RowDigest&, const RowDigest&) = default;
};

// Encodes a record's stored values, binding for binding as a save writes them, into one self-delimiting
// byte string (a type tag and a length before every value) and digests it. Lists and nested records
// are encoded from their members, not from their column texts, which are a function of those members;
// equal encodings therefore mean equal stored forms.
class RowDigestSink {
  public:
    void text(std::string_view value) {
        tag('s');
        bytes(value);
    }
    void text(const std::string& value) { text(std::string_view(value)); }
    void text(const std::optional<std::string>& value) {
        if (value)
            text(std::string_view(*value));
        else
            tag('n');
    }
    template <class T>
    void integer(const T& value) {
        if constexpr (std::is_integral_v<T>) {
            tag('i');
            word(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        } else if (value) {
            integer(*value);
        } else {
            tag('n');
        }
    }
    void flag(bool value) { integer(value ? 1 : 0); }
    void flag(const std::optional<bool>& value) {
        if (value)
            flag(*value);
        else
            tag('n');
    }
    void real(double value) {
        tag('r');
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        word(bits);
    }
    void real(const std::optional<double>& value) {
        if (value)
            real(*value);
        else
            tag('n');
    }

    void structure(const std::vector<std::string>& values);
    void structure(const std::vector<std::int64_t>& values);
    void structure(const std::vector<model::Json>& values);
    void structure(const std::vector<model::TodoStep>& steps);
    void structure(const std::vector<model::CompletionTimeChange>& changes);
    void structure(const std::optional<model::TimelineRecordSource>& source);
    void structure(const std::optional<model::Json>& value);

    // The digest of everything handed in since the last `clear`.
    [[nodiscard]] RowDigest digest() const;
    void clear() { buffer_.clear(); }

  private:
    void tag(char kind) { buffer_.push_back(kind); }
    void word(std::uint64_t value) {
        char raw[sizeof value];
        std::memcpy(raw, &value, sizeof value);
        buffer_.append(raw, sizeof raw);
    }
    void bytes(std::string_view value) {
        word(value.size());
        buffer_.append(value);
    }
    void json(const model::Json& value);

    std::string buffer_;
};

// One stored row as the last save left it.
struct SavedRow {
    RowDigest row;
    RowDigest links;     // to-dos: their tag ids
    bool known = true;   // false for an id the snapshot repeated: the next save writes it again
    // Scratch of the save at hand: when it met this id and at which record.
    std::uint64_t seen = 0;
    std::size_t position = 0;
};

struct SavedIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
// Every text id of one table, which is all its rows a save deals with.
using SavedTable = std::unordered_map<std::string, SavedRow, SavedIdHash, std::equal_to<>>;

// What a save changed in one table's digests, applied once the database shows it stayed.
struct TableDelta {
    std::vector<std::pair<std::string, SavedRow>> written;
    std::vector<std::string> removed;
};

inline constexpr std::size_t kSavedTableCount = 8;

// The digests of what this connection's saves wrote. They describe the database only at one value of
// the change counter: the fresh random value a save sets after its last record write. Any later write
// by anyone moves the counter (the triggers), a rolled-back savepoint or transaction takes the save's
// value back with its writes, so the database itself tells whether the digests still hold.
class SavedRows {
  public:
    // At the start of a save, with the counter as it reads now (none: no row). True when the digests
    // describe the database: the last save's own value (its writes stayed; its changes are taken in) or
    // the value before it (it was undone). Otherwise everything is forgotten and the save compares with
    // the stored rows.
    bool trust(std::optional<std::int64_t> counter);

    // The save at hand: each table's digests and, when trusted, the changes it will make to them.
    [[nodiscard]] SavedTable& table(std::size_t index) { return tables_[index]; }
    [[nodiscard]] TableDelta& delta(std::size_t index) { return pending_[index]; }
    [[nodiscard]] std::uint64_t mark() const { return mark_; }

    // After a save's writes: `counter` is the value it set, which the changes belong to.
    void expect(std::int64_t counter) { pending_counter_ = counter; }

    // Whether the save at hand started from trusted digests (for the tests).
    [[nodiscard]] bool trusted() const { return trusted_; }

  private:
    void apply_pending();
    void forget_pending();

    std::array<SavedTable, kSavedTableCount> tables_;
    std::array<TableDelta, kSavedTableCount> pending_;
    std::optional<std::int64_t> counter_;
    std::optional<std::int64_t> pending_counter_;
    std::uint64_t mark_ = 0;
    bool trusted_ = false;
};

// A fresh counter value, below 2^62 so that the triggers' increments never overflow.
[[nodiscard]] std::int64_t fresh_change_counter();

// The triggers that count the record tables' writes, one per table and kind of write, each replacing
// any trigger of its name.
[[nodiscard]] std::string record_change_triggers_sql();

}  // namespace quorvelle::store
