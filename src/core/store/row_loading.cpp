/*
 * Reads the record tables, settings and migration facts of a store into model records, or streams
 * the to-dos to a JSON writer. Row queries run through for_each_row, which wraps the current row
 * in a Row, while the column tables decide which load_value conversion fills which member. A bad
 * value does not stop a row halfway: Row keeps the first error, and for_each_row ends the load
 * with it once the callback returns. To-dos go through read_todos, which adds tag links gathered
 * beforehand and reuses one record. load_all_rows assembles the snapshot, or gives built-in
 * defaults for an empty store.
 */
#include "store/row_loading.h"
#include "json/reader.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "model/column_texts.h"
#include "store/cloud_sync_state.h"
#include "store/record_columns.h"
#include "util/result.h"

namespace quorvelle::store {

namespace {

using model::Json;

// These names end up in the conversion errors built by `expect`. Null leaves the switch and shares
// the final return, which also covers a value outside the enumeration.
std::string_view type_name(ColumnType type) {
    switch (type) {
        case ColumnType::Integer:
            return "Integer";
        case ColumnType::Real:
            return "Real";
        case ColumnType::Text:
            return "Text";
        case ColumnType::Blob:
            return "Blob";
        case ColumnType::Null:
            break;
    }
    return "Null";
}

// The current row of a query, read column by column with the load's conversions. The first value
// that does not convert is kept as the row's error; later reads give defaults.
class Row {
  public:
    explicit Row(const Statement& statement) : statement_(statement) {}

    std::string text(int column) {
        if (!expect(column, ColumnType::Text))
            return {};
        return statement_.column_text(column);
    }
    // As `text` into `out`, whose room is reused.
    void assign_text(int column, std::string& out) { out.assign(text_view(column)); }
    // Gives the same result as `text_or_null`, but writes into a string that may still hold the
    // previous row's value.
    void assign_text_or_null(int column, std::optional<std::string>& out) {
        if (statement_.column_type(column) == ColumnType::Null) {
            out.reset();
            return;
        }
        // An optional that already has a string keeps it, and with it the buffer; only an empty
        // one needs a string made first.
        if (!out)
            out.emplace();
        assign_text(column, *out);
    }
    // Valid until the next row.
    std::string_view text_view(int column) {
        if (!expect(column, ColumnType::Text))
            return {};
        return statement_.column_text_view(column);
    }
    std::optional<std::string> text_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        // Only NULL means absent. A wrong type gives an empty string inside the optional and
        // leaves the error on the row, so the result alone does not show the failure.
        return text(column);
    }
    std::int64_t integer(int column) {
        if (!expect(column, ColumnType::Integer))
            return 0;
        return statement_.column_int64(column);
    }
    std::optional<std::int64_t> integer_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        return integer(column);
    }
    // Any value other than 0 is true, so a stored 2 reads as true.
    bool flag(int column) { return integer(column) != 0; }
    std::optional<bool> flag_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        return flag(column);
    }
    double number(int column) {
        const ColumnType type = statement_.column_type(column);
        // Whole numbers are accepted as well as reals: a stored 5 reads as 5.0. Above 2^53 the
        // conversion may round.
        if (type == ColumnType::Integer)
            return static_cast<double>(statement_.column_int64(column));
        // Negative zero has a stored form of its own, a blob equal to kNegativeZeroBytes. Any
        // other blob falls through to `expect` and fails the row.
        if (type == ColumnType::Blob &&
            std::ranges::equal(statement_.column_blob(column), kNegativeZeroBytes))
            return -0.0;
        if (!expect(column, ColumnType::Real))
            return 0.0;
        return statement_.column_double(column);
    }
    std::optional<double> number_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        return number(column);
    }
    std::optional<std::uint32_t> u32_or_null(int column) {
        // A wrong column type comes back as 0 here, which passes the range check below; the type
        // error is already kept.
        const auto value = integer_or_null(column);
        if (!value)
            return std::nullopt;
        // 4294967295 is the largest value let through; -1 and 4294967296 fail the row instead of
        // wrapping round in the cast.
        if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
            fail(fmt::format("Integer {} out of range at index {}", *value, column));
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(*value);
    }

    // A text column holding JSON that the load may read as empty when it does not parse.
    template <class T>
    T json_or(int column, Result<T> (*read)(std::string_view), T fallback) {
        const std::string_view stored = text_view(column);
        // This is true for an error in an earlier column too. The row is lost either way, so
        // parsing would be wasted. Text that merely fails to parse sets no error and gives the
        // fallback.
        if (error_)
            return fallback;
        auto value = read(stored);
        return value ? std::move(*value) : std::move(fallback);
    }

    // Where set, stored steps already in the writer's form are left as their text there (valid until the
    // next row) instead of being read into step records.
    void leave_written_steps(std::optional<std::string_view>* text) { written_steps_ = text; }
    void steps(int column, std::vector<model::TodoStep>& out) {
        if (written_steps_ != nullptr) {
            // Cleared before anything else, so that text left by the previous row can never be
            // paired with this record.
            written_steps_->reset();
            const std::string_view stored = text_view(column);
            if (!error_ && model::is_written_steps_text(stored)) {
                // The record is reused between rows: without this it would still carry the steps
                // of an earlier to-do.
                out.clear();
                written_steps_->emplace(stored);
                return;
            }
        }
        out = json_or(column, &model::read_todo_steps_text, {});
    }

    void fail(std::string message) {
        // Later failures are often only the result of the first, and the reported error stays that
        // of the leftmost bad column.
        if (!error_)
            error_ = std::move(message);
    }
    [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
    [[nodiscard]] const Statement& statement() const { return statement_; }

  private:
    bool expect(int column, ColumnType wanted) {
        // The stored type must match exactly. SQLite would otherwise convert on reading, for
        // example an integer 5 into the text "5", and a damaged value would pass unnoticed.
        const ColumnType found = statement_.column_type(column);
        if (found == wanted)
            return true;
        fail(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), column,
                         statement_.column_name(column)));
        return false;
    }

    // Only a reference: the statement must outlive the Row, and stepping it changes what the Row
    // reads.
    const Statement& statement_;
    std::optional<std::string> error_;
    // Null means that steps are always parsed into records. The pointed-to optional belongs to the
    // caller and must outlive the reads.
    std::optional<std::string_view>* written_steps_ = nullptr;
};

// Runs `sql` (with `bind` applied) and hands every row to `read`; the first failure is the database error.
std::expected<void, StoreError> for_each_row(Connection& connection, std::string_view sql,
                                             const std::function<Result<>(Statement&)>& bind,
                                             const std::function<void(Row&)>& read) {
    auto statement = connection.prepare(sql);
    if (!statement)
        return std::unexpected(StoreError::database(std::move(statement.error())));
    // Callers without parameters pass nullptr, which makes an empty function that must not be
    // called.
    if (bind) {
        if (auto bound = bind(*statement); !bound)
            return std::unexpected(StoreError::database(std::move(bound.error())));
    }
    for (;;) {
        auto more = statement->step();
        if (!more)
            return std::unexpected(StoreError::database(std::move(more.error())));
        if (!*more)
            return {};
        // Each step gets a new Row, so neither an error nor the steps setting carries over; a
        // callback that wants the setting must make it every time.
        Row row(*statement);
        // The callback runs to its end even when a column fails, and then sees default values.
        // Whatever it collected from such a row has to be dropped when the error comes back.
        read(row);
        if (row.error())
            return std::unexpected(StoreError::database(*row.error()));
    }
}

// NULL and text that does not parse both read as no source. Only a column that is not text fails
// the load, through the error `text_or_null` leaves on the row.
std::optional<model::TimelineRecordSource> timeline_source(Row& row, int column) {
    const auto stored = row.text_or_null(column);
    if (!stored)
        return std::nullopt;
    auto source = model::read_timeline_source_text(*stored);
    if (!source)
        return std::nullopt;
    return std::move(*source);
}

// Unlike the list columns, a rule that is not JSON fails the load: a reminder must not lose it.
std::optional<Json> calendar_rule(Row& row, int column) {
    const auto rule = row.text_or_null(column);
    if (!rule)
        return std::nullopt;
    try {
        Json value = quorvelle::json::parse_text<Json>(*rule);
        // The text "null" is valid JSON but holds no rule, so it reads the same as SQL NULL.
        if (!value.is_null())
            return value;
    } catch (const Json::exception& error) {
        // Recorded on the row rather than thrown on, so the remaining columns are still read and
        // for_each_row returns it as a database error.
        row.fail(fmt::format("Conversion error from type Text at index: {}, {}", column,
                             json::parser_message(error)));
    }
    return std::nullopt;
}

// Reads a member from its column, the inverse of `store_value`. A list column that does not parse
// reads as the empty list.
template <ColumnForm Form, class T>
void load_value(Row& row, int column, T& out) {
    // The form is tested before the types, because a choice by type alone could not tell a
    // progress column from another number. A stored 100 becomes 99 and -5 becomes 0.
    if constexpr (Form == ColumnForm::progress_below_hundred)
        // A finished to-do says so with `is_done`; its progress stays below 100.
        out = static_cast<T>(std::clamp<std::int64_t>(row.integer(column), 0, 99));
    else if constexpr (std::is_same_v<T, std::string>)
        row.assign_text(column, out);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        row.assign_text_or_null(column, out);
    else if constexpr (std::is_same_v<T, bool>)
        out = row.flag(column);
    else if constexpr (std::is_same_v<T, std::optional<bool>>)
        out = row.flag_or_null(column);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        out = row.integer(column);
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>)
        out = row.integer_or_null(column);
    else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>)
        out = row.u32_or_null(column);
    else if constexpr (std::is_same_v<T, double>)
        out = row.number(column);
    else if constexpr (std::is_same_v<T, std::optional<double>>)
        out = row.number_or_null(column);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        out = row.json_or(column, &model::read_tag_ids_text, {});
    else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>)
        out = row.json_or(column, &model::read_priorities_text, {});
    else if constexpr (std::is_same_v<T, std::vector<Json>>)
        out = row.json_or(column, &model::read_json_list_text, {});
    else if constexpr (std::is_same_v<T, std::vector<model::TodoStep>>)
        row.steps(column, out);
    else if constexpr (std::is_same_v<T, std::vector<model::CompletionTimeChange>>)
        out = row.json_or(column, &model::read_completion_changes_text, {});
    else if constexpr (std::is_same_v<T, std::optional<model::TimelineRecordSource>>)
        out = timeline_source(row, column);
    else if constexpr (std::is_same_v<T, std::optional<Json>>)
        out = calendar_rule(row, column);
    else
        static_assert(!sizeof(T), "no load for this member type");
}

// Reads the row's columns into their members of `record`; every member a column holds is set.
template <class R, class... C>
void read_columns(Row& row, const Table<R, C...>& columns, R& record) {
    // Columns are matched by position alone: the SELECT must list them in the order `for_each`
    // visits them. Building both from the same table keeps the two in step.
    int index = 0;
    columns.for_each([&](const auto& each) {
        load_value<std::remove_cvref_t<decltype(each)>::form>(row, index++, each.of(record));
    });
}

// Every row of the table's SELECT as one record, in row order, each column read into its member.
template <class R, class... C>
std::expected<std::vector<R>, StoreError> load_records(Store& store, const Table<R, C...>& columns,
                                                       std::string_view order_by) {
    const std::string sql = select_sql(columns, order_by);
    std::vector<R> records;
    // Room for every row up front, so that a large table's records are never moved while loading.
    auto count = store.connection().query_int64("SELECT COUNT(*) FROM " + std::string(columns.name));
    if (!count)
        return std::unexpected(StoreError::database(std::move(count.error())));
    // The count is only a hint for the reservation. A missing value counts as 0, and the lower
    // bound keeps a negative number from turning into a huge size.
    records.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count->value_or(0), 0)));
    auto loaded = for_each_row(store.connection(), sql, nullptr, [&](Row& row) {
        // A new record for each row, so members without a column start from their defaults.
        R record;
        read_columns(row, columns, record);
        // Added even when a column failed; for_each_row then returns the error and the whole
        // vector is discarded.
        records.push_back(std::move(record));
    });
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    return records;
}

// The tag ids of one `todo_id`, as `WHERE todo_id = ? ORDER BY tag_id` gives them, or the failure of
// its first tag id that is not text.
struct TodoLinks {
    std::vector<std::string> tag_ids;
    // Kept here instead of failing the pass, because it matters only if a to-do with this id is
    // loaded. When set, `tag_ids` may be incomplete and must not be used.
    std::optional<std::string> failure;
};

// Every link in one pass (one statement per to-do would each open a read transaction of its own), by
// the link's `todo_id`; a link whose `todo_id` is not text matches no to-do.
std::expected<std::unordered_map<std::string, TodoLinks>, StoreError> load_todo_links(Store& store) {
    std::unordered_map<std::string, TodoLinks> links;
    // Both point into the map and stay valid as it grows, because rehashing an unordered_map does
    // not move its elements.
    TodoLinks* current = nullptr;
    std::string_view current_id;
    auto loaded = for_each_row(
        store.connection(), "SELECT tag_id,todo_id FROM todo_tags ORDER BY todo_id,tag_id", nullptr,
        [&](Row& row) {
            const Statement& statement = row.statement();
            if (statement.column_type(1) != ColumnType::Text)
                return;
            // The links come grouped by to-do: look each to-do up once.
            const std::string_view todo_id = statement.column_text_view(1);
            if (current == nullptr || todo_id != current_id) {
                // The view ends with the next step, so the id is copied into the map, and
                // `current_id` then looks at that copied key.
                auto [slot, inserted] = links.try_emplace(std::string(todo_id));
                current = &slot->second;
                current_id = slot->first;
            }
            // A second Row over the same statement catches the tag's error. On the outer `row` it
            // would make for_each_row stop all links.
            Row tag(statement);
            std::string id = tag.text(0);
            if (tag.error()) {
                // Rows come ordered by tag_id, so the first failure is the one a query for this
                // to-do alone would meet first.
                if (!current->failure)
                    current->failure = *tag.error();
                return;
            }
            current->tag_ids.push_back(std::move(id));
        });
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    return links;
}

std::expected<std::vector<model::TodoRecord>, StoreError> load_todos(Store& store) {
    std::vector<model::TodoRecord> todos;
    auto count = store.connection().query_int64("SELECT COUNT(*) FROM todos");
    if (!count)
        return std::unexpected(StoreError::database(std::move(count.error())));
    todos.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count->value_or(0), 0)));
    // The visitor may take the record's contents: read_todos fills the column members and tag ids
    // again before the next visit.
    auto loaded = for_each_todo(store, [&](model::TodoRecord& todo) { todos.push_back(std::move(todo)); });
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    return todos;
}

std::expected<std::vector<model::TagRecord>, StoreError> load_tags(Store& store) {
    // The order of the SELECT becomes the order in the snapshot; tags with an equal sort_order
    // follow by name.
    return load_records(store, kTagColumns, "sort_order,name");
}

std::expected<std::vector<model::TodoTemplate>, StoreError> load_templates(Store& store) {
    return load_records(store, kTemplateColumns, "sort_order,created_at");
}

std::expected<std::vector<model::QuickAddPreset>, StoreError> load_presets(Store& store) {
    return load_records(store, kPresetColumns, "sort_order,created_at");
}

std::expected<std::vector<model::SavedFilter>, StoreError> load_filters(Store& store) {
    return load_records(store, kFilterColumns, "sort_order,created_at");
}

std::expected<std::vector<model::AdvancedReminder>, StoreError> load_reminders(Store& store) {
    return load_records(store, kReminderColumns, "remind_at,created_at");
}

// A missing row gives an empty object, while text that is not JSON is an error of the json kind.
// The result is therefore an object whenever the load succeeds, and load_all_rows relies on that
// to add a key.
std::expected<Json, StoreError> load_settings(Store& store) {
    std::optional<std::string> stored;
    auto loaded = for_each_row(store.connection(), "SELECT json FROM app_settings WHERE id = 1", nullptr,
                               [&](Row& row) { stored = row.text(0); });
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    if (!stored)
        return Json::object();
    Json settings;
    try {
        settings = quorvelle::json::parse_text<Json>(*stored);
    } catch (const Json::exception& error) {
        return std::unexpected(StoreError::json(json::parser_message(error)));
    }
    // The load adds keys to an object; anything else the web side could not have written is dropped.
    if (!settings.is_object())
        return Json::object();
    return settings;
}

std::expected<model::MigrationInfo, StoreError> load_migration(Store& store) {
    model::MigrationInfo migration;
    auto imported = get_app_meta(store, "legacy_imported");
    if (!imported)
        return std::unexpected(std::move(imported.error()));
    // Only the exact text "1" counts as imported; a missing entry or any other text reads as
    // false.
    migration.imported_legacy_data = *imported == std::optional<std::string>("1");
    auto source = get_app_meta(store, "legacy_source");
    if (!source)
        return std::unexpected(std::move(source.error()));
    migration.legacy_source = std::move(*source);
    auto at = get_app_meta(store, "legacy_imported_at");
    if (!at)
        return std::unexpected(std::move(at.error()));
    migration.imported_at = std::move(*at);
    return migration;
}

}  // namespace

namespace {

// `for_each_todo`; with `steps_text`, steps already in the writer's form are left there as their text.
std::expected<void, StoreError> read_todos(Store& store, std::optional<std::string_view>* steps_text,
                                           const std::function<void(model::TodoRecord&)>& visit) {
    // The links are read completely before the to-dos are started, so each to-do needs only a
    // lookup in memory.
    auto links = load_todo_links(store);
    if (!links)
        return std::unexpected(std::move(links.error()));
    // A link's failure counts only for a loaded to-do, and after any failing row of the to-dos
    // themselves: the rows are all read, and the first failing link in load order is the answer.
    std::optional<std::string> link_failure;
    // One record serves all rows, which lets its strings keep their room. Anything a row does not
    // set would be left over from the row before.
    model::TodoRecord todo;
    auto read = for_each_row(
        store.connection(), select_sql(kTodoColumns, "sort_order,created_at"), nullptr, [&](Row& row) {
            // Has to come before `read_columns`, which is where the steps column is read and the
            // setting consulted.
            row.leave_written_steps(steps_text);
            read_columns(row, kTodoColumns, todo);
            // After a failing link the loop still reads the remaining rows, since a bad to-do row
            // further on takes precedence, but it visits no more of them.
            if (row.error() || link_failure)
                return;
            const auto found = links->find(todo.id);
            if (found == links->end()) {
                // A to-do without links must drop the tag ids of the previous one.
                todo.tag_ids.clear();
            } else if (found->second.failure) {
                link_failure = found->second.failure;
                return;
            } else {
                todo.tag_ids = found->second.tag_ids;
            }
            visit(todo);
        });
    // Visits made before a failure are not undone: a visitor may have received many to-dos
    // although the result is an error.
    if (!read)
        return std::unexpected(std::move(read.error()));
    if (link_failure)
        return std::unexpected(StoreError::database(std::move(*link_failure)));
    return {};
}

}  // namespace

std::expected<void, StoreError> for_each_todo(Store& store,
                                              const std::function<void(model::TodoRecord&)>& visit) {
    // With no place for the text, the steps are parsed and the visitor gets complete records.
    return read_todos(store, nullptr, visit);
}

Result<> write_todos(Store& store, json::TextWriter& out) {
    // The stored steps are nearly always the writer's own text: passed on as they stand.
    std::optional<std::string_view> steps_text;
    auto written = read_todos(store, &steps_text, [&](model::TodoRecord& todo) {
        if (steps_text)
            model::write_todo_record(todo, *steps_text, out);
        else
            model::write_todo_record(todo, out);
    });
    // By now `out` may hold the to-dos written before the failure, so its content is usable only
    // on success.
    if (!written)
        return std::unexpected(store_error_text(written.error()));
    return {};
}

// Estimates the bytes for the to-dos' text as 900 for each to-do plus the size of the database.
// With 1000 to-dos and 500 pages of 4096 bytes that is 900000 + 2048000 = 2948000.
std::expected<std::size_t, StoreError> todo_text_room(Store& store) {
    constexpr std::int64_t kPerTodo = 900;
    auto room = store.connection().query_int64(
        fmt::format("SELECT (SELECT COUNT(*) FROM todos) * {} + (SELECT page_count * page_size FROM "
                    "pragma_page_count(), pragma_page_size())",
                    kPerTodo));
    if (!room)
        return std::unexpected(StoreError::database(std::move(room.error())));
    return static_cast<std::size_t>(std::max<std::int64_t>(room->value_or(0), 0));
}

// Only to-dos and categories are counted. A store holding nothing but tags, notes or settings is
// empty by this test, and load_all_rows answers it with the defaults.
std::expected<bool, StoreError> store_is_empty(Store& store) {
    auto count = store.connection().query_int64(
        "SELECT (SELECT COUNT(*) FROM todos) + (SELECT COUNT(*) FROM categories)");
    if (!count)
        return std::unexpected(StoreError::database(std::move(count.error())));
    return count->value_or(0) == 0;
}

model::AppSnapshot default_app_snapshot() {
    model::AppSnapshot snapshot;
    model::CategoryRecord list = model::new_category_record();
    list.title = "待办";
    list.kind = 1;
    list.sort_order = 0;
    model::CategoryRecord note = model::new_category_record();
    note.title = "便签";
    note.kind = model::kNoteKind;
    note.sort_order = 1;

    Json settings = Json::object();
    // The settings refer to the two categories by id, so the ids are copied here, before the
    // records are moved into the snapshot below.
    settings["activeCategoryId"] = list.id;
    settings["cloudSyncPlaceholderNoteId"] = note.id;
    settings["boardScope"] = 0;
    settings["todoDateMode"] = "plan";
    settings["themeId"] = "warm-order";
    settings["completedSectionExpanded"] = true;
    settings["showCompletionToast"] = false;
    settings["confirmClearCompleted"] = true;
    settings["isAutoSideCollapseEnabled"] = true;
    settings["onboardingCompleted"] = false;
    settings["layoutPresetVersion"] = 1;

    snapshot.categories.push_back(std::move(list));
    snapshot.categories.push_back(std::move(note));
    snapshot.notes.push_back(model::new_note_record());
    snapshot.settings = std::move(settings);
    // The defaults carry a different constant than loaded data, which gets kLoadedSchemaVersion in
    // load_all_rows.
    snapshot.schema_version = kDefaultSchemaVersion;
    return snapshot;
}

std::expected<std::vector<model::CategoryRecord>, StoreError> load_categories(Store& store) {
    return load_records(store, kCategoryColumns, "sort_order");
}

std::expected<std::vector<model::NoteRecord>, StoreError> load_legacy_notes(Store& store) {
    return load_records(store, kLegacyNoteColumns, "sort_order");
}

std::expected<model::AppSnapshot, StoreError> load_all_rows(Store& store, privacy::TodoRows todo_rows) {
    auto empty = store_is_empty(store);
    if (!empty)
        return std::unexpected(std::move(empty.error()));
    // The defaults are only returned, not written: the store stays empty until something saves
    // them.
    if (*empty)
        return default_app_snapshot();

    model::AppSnapshot snapshot;
    // A default-made expected holds an empty vector, not an error. When the to-dos are not asked
    // for, the check below passes and the snapshot simply has none.
    std::expected<std::vector<model::TodoRecord>, StoreError> todos;
    if (todo_rows == privacy::TodoRows::loaded)
        todos = load_todos(store);
    if (!todos)
        return std::unexpected(std::move(todos.error()));
    auto categories = load_categories(store);
    if (!categories)
        return std::unexpected(std::move(categories.error()));
    auto tags = load_tags(store);
    if (!tags)
        return std::unexpected(std::move(tags.error()));
    auto notes = load_legacy_notes(store);
    if (!notes)
        return std::unexpected(std::move(notes.error()));
    auto templates = load_templates(store);
    if (!templates)
        return std::unexpected(std::move(templates.error()));
    auto presets = load_presets(store);
    if (!presets)
        return std::unexpected(std::move(presets.error()));
    auto filters = load_filters(store);
    if (!filters)
        return std::unexpected(std::move(filters.error()));
    auto reminders = load_reminders(store);
    if (!reminders)
        return std::unexpected(std::move(reminders.error()));
    // Must be an object, because the revision is set by key right after; nlohmann throws when a
    // key is set on an array or a number.
    auto settings = load_settings(store);
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    // The sync record only informs; a record that cannot be read must not keep the data from loading.
    auto sync = load_cloud_sync_state(store);
    (*settings)["cloudSyncRevision"] = sync ? sync->revision : 0;
    auto migration = load_migration(store);
    if (!migration)
        return std::unexpected(std::move(migration.error()));

    // Filled only after the last check, so a failed part never leaves a half-built snapshot to
    // return.
    snapshot.privacy.reset();
    snapshot.schema_version = kLoadedSchemaVersion;
    snapshot.todos = std::move(*todos);
    snapshot.notes = std::move(*notes);
    snapshot.categories = std::move(*categories);
    snapshot.tags = std::move(*tags);
    snapshot.templates = std::move(*templates);
    snapshot.quick_add_presets = std::move(*presets);
    snapshot.saved_filters = std::move(*filters);
    snapshot.advanced_reminders = std::move(*reminders);
    snapshot.settings = std::move(*settings);
    snapshot.migration = std::move(*migration);
    return snapshot;
}

}  // namespace quorvelle::store
