/*
 * Describes each record table once, as a compile-time list pairing column names with struct
 * members, and derives the SQL text and the value conversion from that list. A record is written
 * by walking its list and handing each member, converted to its stored form, to a sink. The sink
 * may bind it to a statement, collect it or compare it with a row already read. Parameters and
 * result columns are matched by position alone, so the SQL and the walk must come from the same
 * list. Tables beside the records have plain name lists and simple inserts.
 */
#pragma once

// The stored columns of each record table, one list per table: the load's SELECT, the save's UPSERT
// and a record's stored values all walk it in this order.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/app_snapshot.h"
#include "model/column_texts.h"
#include "store/database.h"

namespace quorvelle::store {

// How a column holds its member.
enum class ColumnForm {
    // By the member's type: text, integer, 0/1, real, NULL when absent; lists and nested records as
    // their JSON column texts.
    by_type,
    // Completion is `is_done`: a stored progress stays below 100.
    progress_below_hundred,
};

// Takes a pointer to member apart into its record and value types. The general template has no
// definition, so anything but a pointer to member fails to compile.
template <class>
struct ColumnMember;
template <class C, class T>
struct ColumnMember<T C::*> {
    using Record = C;
    using Value = T;
};

// Ties a column name to a member. The member pointer is part of the type, so the value's type is
// known at compile time and the right conversion is picked without a run-time branch; only the
// name is stored as data.
template <auto Member, ColumnForm Form>
struct Column {
    using Record = typename ColumnMember<decltype(Member)>::Record;
    using Value = typename ColumnMember<decltype(Member)>::Value;
    static constexpr ColumnForm form = Form;

    std::string_view name;

    // Reads the member in place and returns a reference into `record`, valid no longer than the
    // record itself.
    [[nodiscard]] static const Value& of(const Record& record) { return record.*Member; }
    [[nodiscard]] static Value& of(Record& record) { return record.*Member; }
};

// Lets a list spell out just the member and the name; the form is given only where a column
// departs from the plain conversion by type.
template <auto Member, ColumnForm Form = ColumnForm::by_type>
constexpr Column<Member, Form> column(std::string_view name) {
    return {name};
}

// A table's name and its columns; the first is the `id` every upsert conflicts on.
template <class R, class... C>
struct Table {
    // Goes into the SQL text as it stands, without quoting.
    std::string_view name;
    // A tuple rather than an array, because every column has a type of its own.
    std::tuple<C...> columns;

    template <class Visit>
    void for_each(Visit&& visit) const {
        // The comma fold runs strictly from left to right, which is what keeps parameter numbers
        // and column indexes in step. Each call passes a different type, so `visit` has to be
        // generic, and a return inside it skips one column, not the rest.
        std::apply([&](const auto&... each) { (visit(each), ...); }, columns);
    }
};

template <class First, class... Rest>
constexpr auto table(std::string_view name, First first, Rest... rest) {
    using R = typename First::Record;
    // The record type is taken from the first column; a member of another struct slipped into the
    // list stops the build here.
    static_assert((std::is_same_v<R, typename Rest::Record> && ...), "columns of one record");
    return Table<R, First, Rest...>{name, {first, rest...}};
}

// Each list in the order the tables gained their columns (so that a column's index stays what it was).

inline constexpr auto kTodoColumns = table(
    "todos", column<&model::TodoRecord::id>("id"), column<&model::TodoRecord::title>("title"),
    column<&model::TodoRecord::is_done>("is_done"), column<&model::TodoRecord::created_at>("created_at"),
    column<&model::TodoRecord::completed_at>("completed_at"), column<&model::TodoRecord::due_date>("due_date"),
    column<&model::TodoRecord::due_end_date>("due_end_date"), column<&model::TodoRecord::remind_at>("remind_at"),
    column<&model::TodoRecord::reminder_fired>("reminder_fired"), column<&model::TodoRecord::notes>("notes"),
    column<&model::TodoRecord::sort_order>("sort_order"), column<&model::TodoRecord::priority>("priority"),
    column<&model::TodoRecord::category_id>("category_id"),
    column<&model::TodoRecord::repeat_rule>("repeat_rule"),
    column<&model::TodoRecord::repeat_series_id>("repeat_series_id"),
    column<&model::TodoRecord::repeat_parent_id>("repeat_parent_id"),
    column<&model::TodoRecord::steps>("steps_json"), column<&model::TodoRecord::deleted_at>("deleted_at"),
    column<&model::TodoRecord::is_pinned>("is_pinned"), column<&model::TodoRecord::pin_order>("pin_order"),
    column<&model::TodoRecord::repeat_occurrence_date>("repeat_occurrence_date"),
    column<&model::TodoRecord::reminder_acknowledged_at>("reminder_acknowledged_at"),
    column<&model::TodoRecord::completion_time_changes>("completion_time_changes_json"),
    column<&model::TodoRecord::updated_at>("updated_at"),
    column<&model::TodoRecord::schedule_has_time>("schedule_has_time"),
    column<&model::TodoRecord::list_id>("list_id"),
    column<&model::TodoRecord::repeat_ahead_count>("repeat_ahead_count"),
    column<&model::TodoRecord::repeat_content_version>("repeat_content_version"),
    column<&model::TodoRecord::repeat_occurrence_edited>("repeat_occurrence_edited"),
    column<&model::TodoRecord::progress_percent, ColumnForm::progress_below_hundred>("progress_percent"),
    column<&model::TodoRecord::title_references>("title_references_json"),
    column<&model::TodoRecord::source_timeline_record>("source_timeline_record_json"),
    column<&model::TodoRecord::title_formats>("title_formats_json"),
    column<&model::TodoRecord::progress_visible>("progress_visible"),
    column<&model::TodoRecord::progress_mode>("progress_mode"),
    column<&model::TodoRecord::repeat_until>("repeat_until"));

// Several column names differ from their members, such as `tag_ids_json` for `tag_ids`: the SQL
// uses the quoted name, the C++ side only the member pointer.
inline constexpr auto kCategoryColumns = table(
    "categories", column<&model::CategoryRecord::id>("id"), column<&model::CategoryRecord::title>("title"),
    column<&model::CategoryRecord::kind>("kind"), column<&model::CategoryRecord::sort_order>("sort_order"),
    column<&model::CategoryRecord::content>("content"),
    column<&model::CategoryRecord::created_at>("created_at"),
    column<&model::CategoryRecord::updated_at>("updated_at"),
    column<&model::CategoryRecord::is_floating>("is_floating"),
    column<&model::CategoryRecord::float_left>("float_left"),
    column<&model::CategoryRecord::float_top>("float_top"),
    column<&model::CategoryRecord::float_width>("float_width"),
    column<&model::CategoryRecord::float_height>("float_height"),
    column<&model::CategoryRecord::is_float_pinned>("is_float_pinned"),
    column<&model::CategoryRecord::is_archived>("is_archived"),
    column<&model::CategoryRecord::archived_at>("archived_at"),
    column<&model::CategoryRecord::archived_from_index>("archived_from_index"),
    column<&model::CategoryRecord::rail_pin_order>("rail_pin_order"),
    column<&model::CategoryRecord::deleted_at>("deleted_at"),
    column<&model::CategoryRecord::tag_ids>("tag_ids_json"),
    column<&model::CategoryRecord::title_references>("title_references_json"));

// The shortest list, handy for tracing: column_names gives "id,name,color,sort_order", and a save
// binds ?1 to ?4 in that order.
inline constexpr auto kTagColumns =
    table("tags", column<&model::TagRecord::id>("id"), column<&model::TagRecord::name>("name"),
          column<&model::TagRecord::color>("color"), column<&model::TagRecord::sort_order>("sort_order"));

inline constexpr auto kLegacyNoteColumns =
    table("legacy_notes", column<&model::NoteRecord::id>("id"), column<&model::NoteRecord::title>("title"),
          column<&model::NoteRecord::content>("content"), column<&model::NoteRecord::created_at>("created_at"),
          column<&model::NoteRecord::updated_at>("updated_at"),
          column<&model::NoteRecord::sort_order>("sort_order"));

inline constexpr auto kTemplateColumns = table(
    "todo_templates", column<&model::TodoTemplate::id>("id"), column<&model::TodoTemplate::name>("name"),
    column<&model::TodoTemplate::title>("title"), column<&model::TodoTemplate::notes>("notes"),
    column<&model::TodoTemplate::priority>("priority"), column<&model::TodoTemplate::tag_ids>("tag_ids_json"),
    column<&model::TodoTemplate::steps>("steps_json"),
    column<&model::TodoTemplate::due_offset_days>("due_offset_days"),
    column<&model::TodoTemplate::created_at>("created_at"),
    column<&model::TodoTemplate::updated_at>("updated_at"),
    column<&model::TodoTemplate::sort_order>("sort_order"));

inline constexpr auto kPresetColumns = table(
    "quick_add_presets", column<&model::QuickAddPreset::id>("id"), column<&model::QuickAddPreset::name>("name"),
    column<&model::QuickAddPreset::due_offset_days>("due_offset_days"),
    column<&model::QuickAddPreset::reminder_time>("reminder_time"),
    column<&model::QuickAddPreset::priority>("priority"),
    column<&model::QuickAddPreset::tag_ids>("tag_ids_json"),
    column<&model::QuickAddPreset::repeat_rule>("repeat_rule"),
    column<&model::QuickAddPreset::created_at>("created_at"),
    column<&model::QuickAddPreset::updated_at>("updated_at"),
    column<&model::QuickAddPreset::sort_order>("sort_order"));

inline constexpr auto kFilterColumns = table(
    "saved_filters", column<&model::SavedFilter::id>("id"), column<&model::SavedFilter::name>("name"),
    column<&model::SavedFilter::scope>("scope"), column<&model::SavedFilter::list_filter>("list_filter"),
    column<&model::SavedFilter::tag_ids>("tag_ids_json"),
    column<&model::SavedFilter::priorities>("priorities_json"),
    column<&model::SavedFilter::reminder>("reminder"), column<&model::SavedFilter::created_at>("created_at"),
    column<&model::SavedFilter::updated_at>("updated_at"),
    column<&model::SavedFilter::sort_order>("sort_order"));

// With 17 columns the upsert ends at ?17. Adding a column at the end leaves the earlier positions
// alone; inserting one in the middle shifts every index behind it.
inline constexpr auto kReminderColumns = table(
    "advanced_reminders", column<&model::AdvancedReminder::id>("id"),
    column<&model::AdvancedReminder::todo_id>("todo_id"),
    column<&model::AdvancedReminder::remind_at>("remind_at"), column<&model::AdvancedReminder::kind>("kind"),
    column<&model::AdvancedReminder::label>("label"),
    column<&model::AdvancedReminder::offset_minutes>("offset_minutes"),
    column<&model::AdvancedReminder::repeat_interval_minutes>("repeat_interval_minutes"),
    column<&model::AdvancedReminder::repeat_remaining>("repeat_remaining"),
    column<&model::AdvancedReminder::status>("status"),
    column<&model::AdvancedReminder::fired_at>("fired_at"),
    column<&model::AdvancedReminder::dismissed_at>("dismissed_at"),
    column<&model::AdvancedReminder::created_at>("created_at"),
    column<&model::AdvancedReminder::updated_at>("updated_at"),
    column<&model::AdvancedReminder::source_plan_id>("source_plan_id"),
    column<&model::AdvancedReminder::repeat_until_done>("repeat_until_done"),
    column<&model::AdvancedReminder::cycle_mode>("cycle_mode"),
    column<&model::AdvancedReminder::calendar_rule>("calendar_rule"));

// The tables beside the records: the to-do remarks, the note and to-do pictures and the editor files.
// Each list names the columns a new row is written with, in the table's order.
struct SideColumns {
    std::string_view table;
    // Separated by single commas with none at the end, since the number of parameters is worked
    // out from the commas.
    std::string_view columns;  // "a,b,..."
};

inline constexpr SideColumns kRemarkDocumentColumns{"todo_local_remark_documents", "todo_id,step_id,content"};
// Positions differ between the two picture tables: `data` is ?8 here but ?9 for the to-do
// pictures, which carry `step_id` as well. Code that binds them cannot share fixed numbers.
inline constexpr SideColumns kNoteImageColumns{
    "note_attachments", "id,category_id,file_name,mime_type,byte_size,width,height,data,created_at"};
inline constexpr SideColumns kTodoImageColumns{
    "todo_local_images", "id,todo_id,step_id,file_name,mime_type,byte_size,width,height,data,created_at"};
// `origin_id` is written only by the copy of a file into a repeated to-do.
inline constexpr SideColumns kEditorFileColumns{"editor_files",
                                                "id,note_id,todo_id,step_id,file_name,extension,byte_size,data"};

// "?1,?2,...,?n"
inline std::string parameter_list(std::size_t count) {
    // Parameters are numbered from 1, as SQLite counts them; a count of 3 gives "?1,?2,?3" and 0
    // gives an empty text.
    std::string list;
    for (std::size_t index = 1; index <= count; ++index)
        list += (index == 1 ? "?" : ",?") + std::to_string(index);
    return list;
}

// "INSERT INTO <table>(<columns>) VALUES (?1,...,?n)"
inline std::string insert_sql(const SideColumns& columns) {
    const auto count = static_cast<std::size_t>(std::count(columns.columns.begin(), columns.columns.end(), ',')) + 1;
    return "INSERT INTO " + std::string(columns.table) + "(" + std::string(columns.columns) + ") VALUES (" +
           parameter_list(count) + ")";
}

// The insert of a remark document that replaces the owner's earlier one.
inline std::string remark_upsert_sql() {
    // `excluded` is SQLite's name for the row that could not be inserted, so the new content needs
    // no second binding. The key columns stay as they are.
    return insert_sql(kRemarkDocumentColumns) + " ON CONFLICT(todo_id,step_id) DO UPDATE SET content=excluded.content";
}

// "id,title,..."
template <class R, class... C>
std::string column_names(const Table<R, C...>& columns) {
    // An empty text marks the first column, so the comma goes between names and neither before nor
    // after them.
    std::string names;
    columns.for_each([&](const auto& each) {
        if (!names.empty())
            names += ',';
        names += each.name;
    });
    return names;
}

// "SELECT <columns> FROM <table> ORDER BY <order_by>"
template <class R, class... C>
std::string select_sql(const Table<R, C...>& columns, std::string_view order_by) {
    // `order_by` is pasted into the statement unquoted, so it has to be SQL written by the
    // program, such as "sort_order,id", and not a value taken from input.
    return "SELECT " + column_names(columns) + " FROM " + std::string(columns.name) + " ORDER BY " +
           std::string(order_by);
}

// Inserts a row with every column as the parameters ?1..?n in column order, or replaces every column
// but `id` of the row with that id.
template <class R, class... C>
std::string upsert_sql(const Table<R, C...>& columns) {
    // For the tags this gives "INSERT INTO tags(id,name,color,sort_order) VALUES (?1,?2,?3,?4) ON
    // CONFLICT(id) DO UPDATE SET
    // name=excluded.name,color=excluded.color,sort_order=excluded.sort_order". The row is updated
    // in place rather than deleted and inserted anew, as INSERT OR REPLACE would do.
    std::string sql = "INSERT INTO " + std::string(columns.name) + "(" + column_names(columns) + ") VALUES (" +
                      parameter_list(sizeof...(C)) + ") ON CONFLICT(id) DO UPDATE SET ";
    bool first = true;
    columns.for_each([&](const auto& each) {
        // Leaves the visitor for this column only. The conflict was found on `id`, so both rows
        // already agree on it.
        if (each.name == "id")
            return;
        if (!first)
            sql += ',';
        first = false;
        sql += std::string(each.name) + "=excluded." + std::string(each.name);
    });
    return sql;
}

// Hands a member's stored value to `sink` (a BoundStatement, `StoredValues`, `RowMatch` or
// `RowDigestSink`).
template <ColumnForm Form, class Sink, class T>
void store_value(Sink& sink, const T& value) {
    // The branch is chosen at compile time, and the order counts. The capped form comes first: 100
    // is stored as 99, 42 stays 42. The `structure` test stands before the list and record types,
    // so a sink that has such a method gets them whole, while the others get their JSON text. An
    // absent optional is passed on as absent, which becomes NULL. A member type without a branch
    // fails to compile, but only once a table uses it, because the final assertion depends on T.
    if constexpr (Form == ColumnForm::progress_below_hundred)
        sink.integer(std::min<int>(value, 99));
    else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>)
        sink.text(value);
    else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>)
        sink.flag(value);
    else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::optional<double>>)
        sink.real(value);
    else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::optional<std::int64_t>> ||
                       std::is_same_v<T, std::optional<std::uint32_t>>)
        sink.integer(value);
    else if constexpr (requires { sink.structure(value); })
        // A digest takes lists and nested records as they are, not as their column texts.
        sink.structure(value);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        sink.text(model::tag_ids_to_text(value));
    else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>)
        sink.text(model::priorities_to_text(value));
    else if constexpr (std::is_same_v<T, std::vector<model::Json>>)
        sink.text(model::json_list_to_text(value));
    else if constexpr (std::is_same_v<T, std::vector<model::TodoStep>>)
        sink.text(model::write_todo_steps(value));
    else if constexpr (std::is_same_v<T, std::vector<model::CompletionTimeChange>>)
        sink.text(model::write_completion_changes(value));
    else if constexpr (std::is_same_v<T, std::optional<model::TimelineRecordSource>>)
        sink.text(value ? std::optional<std::string>(model::write_timeline_source(*value)) : std::nullopt);
    else if constexpr (std::is_same_v<T, std::optional<model::Json>>)
        sink.text(model::calendar_rule_to_text(value));
    else
        static_assert(!sizeof(T), "no stored form for this member type");
}

// Every column of `record` in column order.
template <class Sink, class R, class... C>
void store_columns(Sink& sink, const R& record, const Table<R, C...>& columns) {
    // `each` is a reference to const, so its type has to be stripped before the static `form` can
    // be named. Every column makes exactly one call on the sink, NULL included, and the sinks
    // count on that for their positions.
    columns.for_each([&](const auto& each) { store_value<std::remove_cvref_t<decltype(each)>::form>(sink, each.of(record)); });
}

// A column value as SQLite keeps it; -0.0 is kept as its eight bytes.
using StoredValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// Collects a record's stored values, binding for binding what a save writes: comparing them with a
// row's values tells whether the row needs writing.
class StoredValues {
  public:
    // Makes a copy, because the text may be a temporary, such as the JSON built for a list, that
    // is gone once the call returns.
    void text(std::string_view value) { values_.emplace_back(std::string(value)); }
    // Needed for overload resolution: a std::string converts equally well to a view and to an
    // optional, and the call would be ambiguous without this exact match.
    void text(const std::string& value) { text(std::string_view(value)); }
    void text(const std::optional<std::string>& value) {
        // An absent text becomes the variant's empty first alternative, standing for NULL, and so
        // stays distinct from an empty string.
        if (value)
            text(std::string_view(*value));
        else
            values_.emplace_back();
    }
    template <class T>
    void integer(const T& value) {
        // Whole numbers of each width end up as 64-bit values, so an unsigned 4,000,000,000 stays
        // positive. An optional is unwrapped and sent through the same method again.
        if constexpr (std::is_integral_v<T>)
            values_.emplace_back(static_cast<std::int64_t>(value));
        else if (value)
            integer(*value);
        else
            values_.emplace_back();
    }
    // Flags are stored as the integers 1 and 0, so they compare as integers too.
    void flag(bool value) { integer(value ? 1 : 0); }
    void flag(const std::optional<bool>& value) {
        if (value)
            flag(*value);
        else
            values_.emplace_back();
    }
    void real(double value) {
        // -0.0 == 0.0 is true, so only the sign bit tells them apart. Negative zero goes in as
        // bytes to keep its sign, while plain 0.0 stays a real.
        if (value == 0.0 && std::signbit(value))
            values_.emplace_back(std::vector<std::uint8_t>(kNegativeZeroBytes.begin(), kNegativeZeroBytes.end()));
        else
            values_.emplace_back(value);
    }
    void real(const std::optional<double>& value) {
        if (value)
            real(*value);
        else
            values_.emplace_back();
    }

    [[nodiscard]] const std::vector<StoredValue>& values() const { return values_; }

  private:
    // One entry per binding in column order: the entry at index i belongs to parameter ?(i+1).
    std::vector<StoredValue> values_;
};

template <class R, class... C>
[[nodiscard]] std::vector<StoredValue> stored_values(const R& record, const Table<R, C...>& columns) {
    StoredValues sink;
    store_columns(sink, record, columns);
    // Returned by value, so the result is copied out before the local sink and its vector are
    // destroyed.
    return sink.values();
}

// Compares a record's stored values, binding for binding, with the row at hand of a statement that
// selects the table's columns in order. Equal means an upsert would leave the row exactly as it is;
// a value of another storage class counts as changed.
class RowMatch {
  public:
    // Keeps a reference only: the statement must outlive this object and must not be stepped to
    // another row while the comparison runs.
    explicit RowMatch(const Statement& row) : row_(row) {}

    void text(std::string_view value) {
        const int column = index_++;
        // The storage class is tested before the value is read, because SQLite converts on
        // reading: an integer 5 fetched as text would come back as "5" and look equal. After the
        // first difference the && chain stops reading the row.
        equal_ = equal_ && row_.column_type(column) == ColumnType::Text && row_.column_text_view(column) == value;
    }
    void text(const std::string& value) { text(std::string_view(value)); }
    void text(const std::optional<std::string>& value) {
        // A present but empty text must meet an empty text in the row; only an absent one must
        // meet NULL.
        if (value)
            text(std::string_view(*value));
        else
            null();
    }
    template <class T>
    void integer(const T& value) {
        if constexpr (std::is_integral_v<T>) {
            // The column number is taken outside the condition, so it moves on even when an
            // earlier column already differed.
            const int column = index_++;
            // A real 1.0 in the row does not match the integer 1, even though the two are
            // numerically equal.
            equal_ = equal_ && row_.column_type(column) == ColumnType::Integer &&
                     row_.column_int64(column) == static_cast<std::int64_t>(value);
        } else if (value)
            integer(*value);
        else
            null();
    }
    void flag(bool value) { integer(value ? 1 : 0); }
    void flag(const std::optional<bool>& value) {
        if (value)
            flag(*value);
        else
            null();
    }
    void real(double value) {
        const int column = index_++;
        // Mirrors the way negative zero is collected above: the row must hold a blob with the same
        // bytes. For plain 0.0 such a blob is of the wrong class and counts as a change.
        if (value == 0.0 && std::signbit(value)) {
            const std::string_view bytes(reinterpret_cast<const char*>(kNegativeZeroBytes.data()),
                                         kNegativeZeroBytes.size());
            equal_ = equal_ && row_.column_type(column) == ColumnType::Blob && row_.column_text_view(column) == bytes;
        } else {
            // An exact comparison without tolerance, since even the smallest difference means that
            // a save would write another value.
            equal_ = equal_ && row_.column_type(column) == ColumnType::Real && row_.column_double(column) == value;
        }
    }
    void real(const std::optional<double>& value) {
        if (value)
            real(*value);
        else
            null();
    }

    // Has a meaning only after every column has been passed through; before the first one it is
    // simply true.
    [[nodiscard]] bool equal() const { return equal_; }

  private:
    // Uses up a column like the other methods. An absent value matches NULL alone, not 0 or an
    // empty text.
    void null() {
        const int column = index_++;
        equal_ = equal_ && row_.column_type(column) == ColumnType::Null;
    }

    const Statement& row_;
    // Result columns count from 0, unlike parameters, so the value bound to ?1 is compared with
    // column 0.
    int index_ = 0;
    // Once false it stays false, since each comparison starts with the old value.
    bool equal_ = true;
};

// True when the row at hand of `row` (the table's columns in order) holds `record` as a save stores it.
template <class R, class... C>
[[nodiscard]] bool row_holds(const Statement& row, const R& record, const Table<R, C...>& columns) {
    // Works on stored forms, not on the record's own values: a progress of 100 matches a row
    // holding 99, because 99 is what a save would write. The row has to come from a SELECT over
    // the same list; with another column order the wrong pairs would be compared.
    RowMatch match(row);
    store_columns(match, record, columns);
    return match.equal();
}

}  // namespace quorvelle::store
