/*
 * Checks that the column lists agree with the schema of a freshly opened store, and that the
 * values computed from a record equal the row a save writes for it. The fixture's helpers take a
 * column list and compare it with what SQLite reports, either about the table or about one stored
 * row. Generated snapshots are imported one over another into the same store, so both inserted and
 * already present rows are compared. The last test fixes the exact text of the SQL built from the
 * lists.
 */
#include "store/record_columns.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/store/snapshot_generator.h"
#include "core/store/store_test_support.h"
#include "store/replace_all_import.h"

namespace quorvelle::store {
namespace {

class RecordColumnsTest : public ::testing::Test {
  protected:
    // The row of `id` as SQLite holds it, in the list's column order.
    template <class R, class... C>
    std::vector<StoredValue> stored_row(const Table<R, C...>& columns, const std::string& id) {
        // Selecting by the list's own names puts cell i of the result at the same position as
        // value i of stored_values, whatever order the table declares.
        auto statement = store.connection().prepare("SELECT " + column_names(columns) + " FROM " +
                                                    std::string(columns.name) + " WHERE id=?1");
        EXPECT_TRUE(statement.has_value());
        std::vector<StoredValue> values;
        // A missing row or a failed step gives an empty vector, which cannot equal a computed row
        // because each record list has at least its id. The caller's comparison therefore reports
        // it.
        if (!statement || !statement->bind_text(1, id) || !statement->step().value_or(false))
            return values;
        for (int column = 0; column < statement->column_count(); ++column) {
            // The branch follows the type SQLite reports for this cell, not the declared type of
            // the column, so a number stored as text would be seen as text. NULL becomes a
            // default-constructed StoredValue.
            switch (statement->column_type(column)) {
                case ColumnType::Integer:
                    values.emplace_back(statement->column_int64(column));
                    break;
                case ColumnType::Real:
                    values.emplace_back(statement->column_double(column));
                    break;
                case ColumnType::Text:
                    values.emplace_back(statement->column_text(column));
                    break;
                case ColumnType::Blob:
                    values.emplace_back(statement->column_blob(column));
                    break;
                case ColumnType::Null:
                    values.emplace_back();
                    break;
            }
        }
        return values;
    }

    template <class R, class... C>
    void expect_rows_as_computed(const Table<R, C...>& columns, const std::vector<R>& records, int round) {
        for (const R& record : records)
            EXPECT_EQ(stored_row(columns, record.id), stored_values(record, columns))
                << columns.name << " " << record.id << " round " << round;
    }

    // Comparing the sizes finds a name listed twice, which the set would hide: id, name, name
    // gives three listed but two unique. Comparing the sets then finds names missing on either
    // side. Order is not checked here, except that id must come first.
    template <class R, class... C>
    void expect_every_column_listed_once(const Table<R, C...>& columns) {
        std::vector<std::string> listed;
        columns.for_each([&](const auto& each) { listed.emplace_back(each.name); });
        const std::set<std::string> unique(listed.begin(), listed.end());
        EXPECT_EQ(unique.size(), listed.size()) << columns.name;
        const auto names =
            testing::column_texts(store.connection(), "SELECT name FROM pragma_table_info('" +
                                                          std::string(columns.name) + "')");
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), unique) << columns.name;
        EXPECT_EQ(listed.front(), "id") << columns.name;
    }

    // Members are built in this order and destroyed in reverse, so the store opens in an existing
    // folder with a live journal and is gone before either of them.
    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    Store store = testing::open_ok(temp.path(), journal);
};

// A column the schema has and the list forgets would never be saved or loaded.
TEST_F(RecordColumnsTest, EachListNamesEveryColumnOfItsTableOnce) {
    expect_every_column_listed_once(kTodoColumns);
    expect_every_column_listed_once(kCategoryColumns);
    expect_every_column_listed_once(kTagColumns);
    expect_every_column_listed_once(kLegacyNoteColumns);
    expect_every_column_listed_once(kTemplateColumns);
    expect_every_column_listed_once(kPresetColumns);
    expect_every_column_listed_once(kFilterColumns);
    expect_every_column_listed_once(kReminderColumns);
}

// The side tables' lists are their schema's columns in its order; only a copy's `origin_id` is left out.
TEST_F(RecordColumnsTest, SideListsNameTheirTablesColumnsInOrder) {
    struct Case {
        SideColumns columns;
        std::string_view left_out;
    };
    for (const Case& c : {Case{kRemarkDocumentColumns, ""}, Case{kNoteImageColumns, ""},
                          Case{kTodoImageColumns, ""}, Case{kEditorFileColumns, "origin_id"}}) {
        std::string listed;
        for (const std::string& name :
             testing::column_texts(store.connection(), "SELECT name FROM pragma_table_info('" +
                                                           std::string(c.columns.table) + "') ORDER BY cid")) {
            if (name == c.left_out)
                continue;
            // The names are joined into one string without spaces, so a difference in order or
            // spelling fails as surely as a missing column.
            listed += (listed.empty() ? "" : ",") + name;
        }
        EXPECT_EQ(listed, c.columns.columns) << c.columns.table;
    }
}

// The values computed from a record are exactly what the save stores, so that comparing them with a
// stored row tells whether it changed.
TEST_F(RecordColumnsTest, StoredValuesAreTheRowTheSaveWrites) {
    // The seed is fixed, so a round named in a failure message can be run again with the same
    // data.
    testing::SnapshotGenerator generator(20250611);
    // From the second round on the store already holds rows, so the comparison also covers those
    // that the save updated or left alone because they had not changed.
    for (int round = 0; round < 40; ++round) {
        const model::AppSnapshot snapshot = generator.next();
        ASSERT_TRUE(import_snapshot_rows(store.connection(), snapshot).has_value()) << "round " << round;
        expect_rows_as_computed(kTodoColumns, snapshot.todos, round);
        expect_rows_as_computed(kCategoryColumns, snapshot.categories, round);
        expect_rows_as_computed(kTagColumns, snapshot.tags, round);
        expect_rows_as_computed(kLegacyNoteColumns, snapshot.notes, round);
        expect_rows_as_computed(kTemplateColumns, snapshot.templates, round);
        expect_rows_as_computed(kPresetColumns, snapshot.quick_add_presets, round);
        expect_rows_as_computed(kFilterColumns, snapshot.saved_filters, round);
        expect_rows_as_computed(kReminderColumns, snapshot.advanced_reminders, round);
    }
}

TEST_F(RecordColumnsTest, StatementsNameEachColumnWhole) {
    EXPECT_EQ(select_sql(kTagColumns, "sort_order,name"),
              "SELECT id,name,color,sort_order FROM tags ORDER BY sort_order,name");
    // The id is the conflict key and is therefore absent from the SET list. Updating on conflict
    // keeps the existing row, where a replacing insert would delete it first and could take
    // dependent rows along.
    EXPECT_EQ(upsert_sql(kTagColumns),
              "INSERT INTO tags(id,name,color,sort_order) VALUES (?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET "
              "name=excluded.name,color=excluded.color,sort_order=excluded.sort_order");
    // The side tables get a plain insert without a conflict clause; the parameters are numbered by
    // position in the list.
    EXPECT_EQ(insert_sql(kRemarkDocumentColumns),
              "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES (?1,?2,?3)");
}

}  // namespace
}  // namespace quorvelle::store
