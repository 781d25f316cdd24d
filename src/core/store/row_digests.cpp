/*
 * Turns a record's values into one byte string and its 128-bit hash, and decides whether the
 * hashes of earlier saves still describe the database. SavedRows holds accepted digests apart from
 * pending changes: trust first settles the previous save's changes by the counter, then the save
 * at hand fills new ones and expect names the counter value they belong to. The trigger SQL moves
 * that counter on each write to a counted table, which is how a change made elsewhere shows.
 */
#include "store/row_digests.h"

#include <random>

#include <fmt/core.h>
#include <xxhash.h>

namespace quorvelle::store {

void RowDigestSink::structure(const std::vector<std::string>& values) {
    tag('L');
    word(values.size());
    for (const std::string& value : values)
        bytes(value);
}

void RowDigestSink::structure(const std::vector<std::int64_t>& values) {
    tag('L');
    word(values.size());
    // The cast keeps all 64 bits, so -1 becomes 18446744073709551615 and distinct values stay
    // distinct.
    for (const std::int64_t value : values)
        word(static_cast<std::uint64_t>(value));
}

void RowDigestSink::structure(const std::vector<model::Json>& values) {
    tag('L');
    word(values.size());
    for (const model::Json& value : values)
        json(value);
}

// The structured bindings name every member: a member added to a record stops the build here until it
// is encoded too, so a change to it can never leave the digest equal.
void RowDigestSink::structure(const std::vector<model::TodoStep>& steps) {
    tag('L');
    word(steps.size());
    for (const model::TodoStep& step : steps) {
        const auto& [id, title, is_done, notes, priority, due_date, remind_at, reminder_fired, kept] = step;
        text(id);
        text(title);
        flag(is_done);
        text(notes);
        integer(priority);
        text(due_date);
        text(remind_at);
        flag(reminder_fired);
        // The count marks where the open-ended keys stop; without it a key could run into the next
        // step's fields.
        word(kept.size());
        for (const auto& [key, value] : kept) {
            bytes(key);
            json(value);
        }
    }
}

void RowDigestSink::structure(const std::vector<model::CompletionTimeChange>& changes) {
    tag('L');
    word(changes.size());
    for (const model::CompletionTimeChange& change : changes) {
        const auto& [previous_completed_at, completed_at, changed_at] = change;
        text(previous_completed_at);
        text(completed_at);
        text(changed_at);
    }
}

void RowDigestSink::structure(const std::optional<model::TimelineRecordSource>& source) {
    if (!source) {
        tag('n');
        return;
    }
    const auto& [note_id, entry_id] = *source;
    tag('T');
    text(note_id);
    text(entry_id);
}

void RowDigestSink::structure(const std::optional<model::Json>& value) {
    if (!value) {
        tag('n');
        return;
    }
    // The 'J' keeps a present JSON null ('J' then '0') apart from an absent value ('n').
    tag('J');
    json(*value);
}

void RowDigestSink::json(const model::Json& value) {
    using Type = model::Json::value_t;
    switch (value.type()) {
        case Type::null:
            tag('0');
            return;
        case Type::discarded:
            tag('d');
            return;
        case Type::boolean:
            tag(value.get<bool>() ? 't' : 'f');
            return;
        case Type::number_integer:
            tag('I');
            word(static_cast<std::uint64_t>(value.get<std::int64_t>()));
            return;
        // A tag of its own, because -1 as 'I' and 18446744073709551615 as 'U' have the same 64
        // bits.
        case Type::number_unsigned:
            tag('U');
            word(value.get<std::uint64_t>());
            return;
        // The bits are encoded rather than the number, so 0.0 and -0.0 differ.
        case Type::number_float:
            real(value.get<double>());
            return;
        case Type::string:
            text(value.get_ref<const std::string&>());
            return;
        case Type::array:
            tag('A');
            word(value.size());
            for (const model::Json& element : value)
                json(element);
            return;
        case Type::object:
            tag('O');
            word(value.size());
            for (const auto& [key, member] : value.get_ref<const model::Json::object_t&>()) {
                bytes(key);
                json(member);
            }
            return;
        case Type::binary: {
            const auto& binary = value.get_binary();
            // The tag tells a missing subtype from subtype 0, as both write the word 0.
            tag(binary.has_subtype() ? 'B' : 'b');
            word(binary.has_subtype() ? binary.subtype() : 0);
            word(binary.size());
            buffer_.append(reinterpret_cast<const char*>(binary.data()), binary.size());
            return;
        }
    }
    // Not reached for any value nlohmann makes; a distinct mark all the same.
    tag('?');
}

RowDigest RowDigestSink::digest() const {
    const XXH128_hash_t hash = XXH3_128bits(buffer_.data(), buffer_.size());
    return {hash.low64, hash.high64};
}

bool SavedRows::trust(std::optional<std::int64_t> counter) {
    // Counts from 1, so a fresh row's `seen` of 0 matches no save.
    ++mark_;
    // Say the accepted counter is 40 and the last save set 50. Reading 50 takes its changes in,
    // reading 40 drops them and keeps the tables, and reading 51, one write later, clears
    // everything.
    if (counter && pending_counter_ && *counter == *pending_counter_) {
        apply_pending();
        counter_ = pending_counter_;
        pending_counter_.reset();
        trusted_ = true;
    } else if (counter && counter_ && *counter == *counter_) {
        forget_pending();
        trusted_ = true;
    } else {
        forget_pending();
        for (SavedTable& table : tables_)
            table.clear();
        counter_.reset();
        trusted_ = false;
    }
    return trusted_;
}

void SavedRows::apply_pending() {
    for (std::size_t index = 0; index < kSavedTableCount; ++index) {
        SavedTable& table = tables_[index];
        TableDelta& delta = pending_[index];
        // Written rows go first, so an id in both lists ends up removed.
        for (auto& [id, row] : delta.written)
            table.insert_or_assign(std::move(id), row);
        for (const std::string& id : delta.removed)
            table.erase(id);
        // Emptied at once, since the ids were moved out and the next save must start with no
        // changes.
        delta = {};
    }
}

void SavedRows::forget_pending() {
    for (TableDelta& delta : pending_)
        delta = {};
    pending_counter_.reset();
}

std::int64_t fresh_change_counter() {
    std::random_device device;
    // Two 32-bit draws fill the high and low halves; dropping two bits leaves at most 2^62 - 1,
    // which has room for 2^62 increments before the signed limit.
    const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return static_cast<std::int64_t>(value >> 2);
}

std::string record_change_triggers_sql() {
    std::string sql;
    // Nine tables and three kinds of write give 27 triggers, such as count_todos_insert. The
    // tables must exist when the SQL runs, since SQLite refuses a trigger on a missing one.
    for (std::string_view table : kCountedTables)
        for (std::string_view write : {"INSERT", "UPDATE", "DELETE"})
            // A trigger of the name that does something else (an older copy's, another program's) would
            // let writes past uncounted: it is replaced.
            sql += fmt::format(
                "DROP TRIGGER IF EXISTS count_{0}_{1}; CREATE TRIGGER count_{0}_{1} AFTER {2} ON {0} BEGIN "
                "UPDATE {3} SET counter = counter + 1; END;\n",
                table, write == "INSERT" ? "insert" : write == "UPDATE" ? "update" : "delete", write,
                kRecordChangesTable);
    return sql;
}

}  // namespace quorvelle::store
