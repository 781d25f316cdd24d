/*
 * Tests the import that makes the stored rows match a snapshot: it adds, updates and deletes rows
 * so that a load returns what was given. Most tests import once to set up a state, change the
 * snapshot in memory, import again into the same store, and then look at the tables by SQL or
 * through load_all_rows. Two of them run generated data for many rounds, one of these also against
 * a freshly filled store. The others pin single rules, such as which rows are rewritten, how tag
 * links move and which conflicts fail.
 */
#include "store/replace_all_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/store/snapshot_generator.h"
#include "core/store/store_test_support.h"
#include "store/row_loading.h"

namespace quorvelle::store {
namespace {

using testing::column_texts;
using testing::exec;
using testing::int_of;
using testing::text_of;

class ReplaceAllImportTest : public ::testing::Test {
  protected:
    // No transaction is opened and nothing is rolled back here, so a failed import may leave the
    // rows it had already written. Tests that expect a failure therefore look at the error alone
    // and end there.
    std::expected<void, StoreError> import(const model::AppSnapshot& snapshot) {
        return import_snapshot_rows(store.connection(), snapshot);
    }

    static model::AppSnapshot base() {
        model::AppSnapshot snapshot;
        model::CategoryRecord list;
        list.id = "list";
        list.title = "待办";
        snapshot.categories.push_back(list);
        snapshot.settings = model::Json::object();
        return snapshot;
    }
    static model::TagRecord tag(std::string id, std::string name, std::int64_t order = 0) {
        model::TagRecord tag;
        tag.id = std::move(id);
        tag.name = std::move(name);
        tag.sort_order = order;
        return tag;
    }
    static model::TodoRecord todo(std::string id, std::vector<std::string> tags = {}) {
        model::TodoRecord todo;
        todo.id = std::move(id);
        todo.category_id = "list";
        todo.created_at = "c";
        todo.tag_ids = std::move(tags);
        return todo;
    }

    // The store is declared last because it uses the folder and the journal; it is also destroyed
    // first.
    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    Store store = testing::open_ok(temp.path(), journal);
};

// Property: whatever the generator makes, a load gives it back (after the load's own repairs), also
// when each snapshot replaces the one before it in the same store.
TEST_F(ReplaceAllImportTest, GeneratedSnapshotsComeBackAsWritten) {
    testing::SnapshotGenerator generator(20250301);
    for (int round = 0; round < 300; ++round) {
        const model::AppSnapshot snapshot = generator.next();
        ASSERT_TRUE(import(snapshot).has_value()) << "round " << round;
        auto loaded = load_all_rows(store);
        ASSERT_TRUE(loaded.has_value()) << store_error_text(loaded.error());
        // Comparing the JSON forms covers each field the serializer writes in one step. The
        // expected side passes through as_loaded, since a load may repair values and the raw
        // snapshot would then differ.
        ASSERT_EQ(model::snapshot_to_json(*loaded), model::snapshot_to_json(testing::as_loaded(snapshot)))
            << "round " << round;
    }
}

TEST_F(ReplaceAllImportTest, StoredColumnsFollowTheValueForms) {
    model::AppSnapshot snapshot = base();
    model::TodoRecord full = todo("a");
    // 100 goes in and 99 is stored, so this column is not a plain copy of the field. A test that
    // reads it back must expect the lowered value.
    full.progress_percent = 100;
    full.source_timeline_record = model::TimelineRecordSource{"n", "e"};
    snapshot.todos = {full, todo("b")};
    model::AdvancedReminder plain;
    plain.id = "r";
    plain.todo_id = "a";
    snapshot.advanced_reminders = {plain};
    ASSERT_TRUE(import(snapshot).has_value());
    auto& db = store.connection();
    EXPECT_EQ(int_of(db, "SELECT progress_percent FROM todos WHERE id='a'"), 99);
    EXPECT_EQ(text_of(db, "SELECT source_timeline_record_json FROM todos WHERE id='a'"),
              R"({"noteId":"n","entryId":"e"})");
    // An unset optional is stored as SQL NULL, not as the JSON text null; IS NULL yields 1 for the
    // former and would yield 0 for the latter. The unset calendar rule of the reminder follows the
    // same rule.
    EXPECT_EQ(int_of(db, "SELECT source_timeline_record_json IS NULL FROM todos WHERE id='b'"), 1);
    EXPECT_EQ(int_of(db, "SELECT calendar_rule IS NULL FROM advanced_reminders WHERE id='r'"), 1);
    EXPECT_EQ(text_of(db, "SELECT json FROM app_settings WHERE id=1"), "{}");
}

TEST_F(ReplaceAllImportTest, KeptRowsAreUpdatedInPlaceAndTheirDependentsStay) {
    model::AppSnapshot snapshot = base();
    snapshot.todos = {todo("a"), todo("b")};
    ASSERT_TRUE(import(snapshot).has_value());
    // These remark rows are added by SQL and are in neither snapshot. The one for "a" survives the
    // next import if its to-do is updated in place, while the one for "b" goes together with its
    // to-do.
    exec(store.connection(),
         "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES "
         "('a','','keep'),('b','','gone')");
    snapshot.todos = {todo("a")};
    snapshot.todos[0].title = "renamed";
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(column_texts(store.connection(), "SELECT todo_id FROM todo_local_remark_documents"),
              std::vector<std::string>{"a"});
    EXPECT_EQ(text_of(store.connection(), "SELECT title FROM todos"), "renamed");
}

TEST_F(ReplaceAllImportTest, TagLinksAreExactlyTheSnapshotsAndAnEmptyTagListRemovesEveryTag) {
    model::AppSnapshot snapshot = base();
    snapshot.tags = {tag("t1", "工作"), tag("t2", "家")};
    snapshot.todos = {todo("a", {"t1", "t2"}), todo("b", {"t2"})};
    ASSERT_TRUE(import(snapshot).has_value());
    // "a" goes from two links to one and "b" from one to none, so the import has to remove links
    // of to-dos that themselves stay.
    snapshot.todos = {todo("a", {"t2"}), todo("b")};
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(column_texts(store.connection(), "SELECT todo_id||':'||tag_id FROM todo_tags ORDER BY 1"),
              std::vector<std::string>{"a:t2"});

    snapshot.tags.clear();
    // The to-dos are rebuilt without tags as well, because one that still named a removed tag
    // would break the foreign key of the link table.
    snapshot.todos = {todo("a"), todo("b")};
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM tags"), 0);
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM todo_tags"), 0);
}

TEST_F(ReplaceAllImportTest, ARemovedTagsNameIsFreeButSwappedNamesConflict) {
    model::AppSnapshot snapshot = base();
    snapshot.tags = {tag("old", "Work"), tag("x", "家"), tag("y", "学校")};
    ASSERT_TRUE(import(snapshot).has_value());

    // The tag "old" leaves in the same import that brings "new", whose name differs from the
    // removed one in case alone. The import must already treat that name as free.
    snapshot.tags = {tag("new", "work"), tag("x", "家"), tag("y", "学校")};
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(text_of(store.connection(), "SELECT id FROM tags WHERE name='work'"), "new");

    // SQLite checks a UNIQUE constraint as each row is written, not at the end of the transaction.
    // Whichever of x and y is written first takes a name the other still holds, so the swap fails
    // although the final state would have no duplicate.
    snapshot.tags = {tag("new", "work"), tag("x", "学校"), tag("y", "家")};
    const auto swapped = import(snapshot);
    ASSERT_FALSE(swapped.has_value());
    EXPECT_EQ(store_error_text(swapped.error()), "数据库错误：UNIQUE constraint failed: tags.name");
}

// The link table's foreign key is not a conflict that INSERT OR IGNORE skips: a to-do naming a tag
// that no tag has fails the whole import, which the caller rolls back.
TEST_F(ReplaceAllImportTest, ATagIdThatNoTagHasFailsTheImport) {
    model::AppSnapshot snapshot = base();
    snapshot.tags = {tag("t1", "工作")};
    snapshot.todos = {todo("a", {"t1", "missing"})};
    const auto imported = import(snapshot);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(), StoreError::database("FOREIGN KEY constraint failed"));
}

TEST_F(ReplaceAllImportTest, ARepeatedIdIsWrittenTwiceAndTheLaterRecordWins) {
    model::AppSnapshot snapshot = base();
    snapshot.todos = {todo("a"), todo("a")};
    // The second record meets the row written for the first and updates it. One row with the later
    // title remains, and the repeated id is not an error.
    snapshot.todos[1].title = "later";
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(column_texts(store.connection(), "SELECT title FROM todos"), std::vector<std::string>{"later"});
}

// SQLite keeps a whole REAL as an integer, which drops the sign of a negative zero.
TEST_F(ReplaceAllImportTest, ANegativeZeroPositionKeepsItsSign) {
    model::AppSnapshot snapshot = base();
    // Two of the fields are negative zeros and float_top is a positive one, which guards against a
    // load that would put a sign on every zero.
    snapshot.categories[0].float_left = -0.0;
    snapshot.categories[0].float_top = 0.0;
    snapshot.categories[0].float_width = -0.0;
    ASSERT_TRUE(import(snapshot).has_value());
    auto loaded = load_all_rows(store);
    ASSERT_TRUE(loaded.has_value()) << store_error_text(loaded.error());
    const model::CategoryRecord& list = loaded->categories.at(0);
    ASSERT_TRUE(list.float_left.has_value());
    // Negative and positive zero compare equal, so this check shows just the magnitude; signbit
    // below tells the two apart.
    EXPECT_EQ(*list.float_left, 0.0);
    EXPECT_TRUE(std::signbit(*list.float_left));
    ASSERT_TRUE(list.float_top.has_value());
    EXPECT_FALSE(std::signbit(*list.float_top));
    EXPECT_TRUE(std::signbit(list.float_width));
    EXPECT_EQ(model::snapshot_to_json(*loaded), model::snapshot_to_json(testing::as_loaded(snapshot)));
}

// The deletion of rows the snapshot does not carry keeps its old reach: a row whose id is bytes goes,
// one whose id is NULL (equal to no id) stays.
TEST_F(ReplaceAllImportTest, RowsWithoutATextIdGoOrStayAsBefore) {
    model::AppSnapshot snapshot = base();
    snapshot.todos = {todo("a")};
    ASSERT_TRUE(import(snapshot).has_value());
    exec(store.connection(),
         "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id) "
         "VALUES (x'6869','bytes',0,'c',0,'',1,0,'list'),(NULL,'none',0,'c',0,'',2,0,'list')");
    ASSERT_TRUE(import(snapshot).has_value());
    // The row with the blob id had sort order 1 and would have stood between these two titles. The
    // NULL row, with order 2, is still there although no snapshot carries it.
    EXPECT_EQ(column_texts(store.connection(), "SELECT title FROM todos ORDER BY sort_order"),
              (std::vector<std::string>{"", "none"}));
}

// Several generated snapshots as one, every list in a load order that no tie decides.
model::AppSnapshot merged(testing::SnapshotGenerator& generator, int parts) {
    // Only the lists are joined; the settings remain those of the first snapshot. Nothing here
    // resolves an id or a tag name that occurs in two parts, so the generator has to keep them
    // distinct from one call to the next.
    model::AppSnapshot whole = generator.next();
    for (int part = 1; part < parts; ++part) {
        model::AppSnapshot more = generator.next();
        const auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
        append(whole.todos, more.todos);
        append(whole.notes, more.notes);
        append(whole.categories, more.categories);
        append(whole.tags, more.tags);
        append(whole.templates, more.templates);
        append(whole.quick_add_presets, more.quick_add_presets);
        append(whole.saved_filters, more.saved_filters);
        append(whole.advanced_reminders, more.advanced_reminders);
    }
    return whole;
}

// Each sort_order becomes the record's index, so the order of the vector is the order of a load
// and no two rows tie. It has to run again after any insertion, removal or rotation.
void renumber(model::AppSnapshot& snapshot) {
    const auto number = [](auto& records) {
        for (std::size_t index = 0; index < records.size(); ++index)
            records[index].sort_order = static_cast<std::int64_t>(index);
    };
    number(snapshot.todos);
    number(snapshot.notes);
    number(snapshot.categories);
    number(snapshot.tags);
    number(snapshot.templates);
    number(snapshot.quick_add_presets);
    number(snapshot.saved_filters);
    // Reminders are given distinct times instead of a sort_order. Starting at 10 keeps the suffix
    // two digits wide for the first ninety, so text order equals index order; starting at 0, "10"
    // would sort before "2".
    for (std::size_t index = 0; index < snapshot.advanced_reminders.size(); ++index)
        snapshot.advanced_reminders[index].remind_at = "2025-04-01T08:00:" + std::to_string(10 + index);
}

// Saves that change only some rows leave the store as a save of the same snapshot into an empty store
// does: changed, unchanged, removed and re-added rows, and tag links moved between to-dos.
TEST_F(ReplaceAllImportTest, PartlyChangedSavesLoadAsAFreshSaveOfTheSameSnapshot) {
    testing::SnapshotGenerator generator(20251227);
    std::mt19937 random(7);
    // True once in `in` calls on average. The seed fixes the sequence for one standard library,
    // but the distribution may map the same random numbers differently in another.
    const auto chance = [&](int in) { return std::uniform_int_distribution<int>(1, in)(random) == 1; };
    model::AppSnapshot snapshot = merged(generator, 5);
    renumber(snapshot);
    // Removed to-dos wait here and the latest comes back first, with its old id and old tag ids.
    // This works because the rounds change tags and categories but never remove them, so a
    // returning to-do cannot name one that is gone.
    std::vector<model::TodoRecord> removed;
    for (int round = 0; round < 40; ++round) {
        std::vector<model::TodoRecord> kept;
        for (model::TodoRecord& item : snapshot.todos) {
            if (chance(6)) {
                // The record is copied here and the loop skips the move below, so the removed list
                // holds a complete to-do.
                removed.push_back(item);
                continue;
            }
            if (chance(4))
                item.title += "改";
            if (chance(4) && !snapshot.tags.empty()) {
                item.tag_ids.clear();
                for (const model::TagRecord& each : snapshot.tags)
                    if (chance(2))
                        item.tag_ids.push_back(each.id);
            }
            if (chance(8) && !item.steps.empty())
                item.steps.front().is_done = !item.steps.front().is_done;
            kept.push_back(std::move(item));
        }
        if (!removed.empty() && chance(2)) {
            // The position is drawn from one more value than there are elements, so the end is
            // possible too: with three kept items it is 0 to 3, and with none it is 0, not a
            // division by zero.
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(random() % (kept.size() + 1)), removed.back());
            removed.pop_back();
        }
        snapshot.todos = std::move(kept);
        for (model::CategoryRecord& category : snapshot.categories)
            if (chance(5))
                category.content += "。";
        for (model::TagRecord& each : snapshot.tags)
            if (chance(5))
                each.color = each.color == "#E8734A" ? "#4D7FA8" : "#E8734A";
        if (chance(3) && !snapshot.notes.empty())
            snapshot.notes.erase(snapshot.notes.begin());
        // An empty list must not have its begin iterator advanced, hence the offset of 0.
        // Otherwise the first to-do moves to the end, which changes the sort_order of every row
        // once there are at least two.
        if (chance(3))
            std::rotate(snapshot.todos.begin(), snapshot.todos.begin() + (snapshot.todos.empty() ? 0 : 1),
                        snapshot.todos.end());
        renumber(snapshot);

        ASSERT_TRUE(import(snapshot).has_value()) << "round " << round;
        // The reference store is new in each round, so it holds nothing but this snapshot and has
        // no earlier rows to reuse.
        fakes::TempFolder fresh_folder;
        Store fresh = testing::open_ok(fresh_folder.path(), journal);
        ASSERT_TRUE(import_snapshot_rows(fresh.connection(), snapshot).has_value()) << "round " << round;

        auto loaded = load_all_rows(store);
        auto from_scratch = load_all_rows(fresh);
        ASSERT_TRUE(loaded.has_value() && from_scratch.has_value()) << "round " << round;
        ASSERT_EQ(model::snapshot_to_json(*loaded), model::snapshot_to_json(*from_scratch)) << "round " << round;
        // The check against the fresh store finds damage left by partial saves; this one also
        // finds a mistake that both stores would share.
        ASSERT_EQ(model::snapshot_to_json(*loaded), model::snapshot_to_json(testing::as_loaded(snapshot)))
            << "round " << round;
    }
}

// A save rewrites only the rows whose stored form changed, and changes tag links one by one.
TEST_F(ReplaceAllImportTest, UnchangedRowsAreNotRewritten) {
    model::AppSnapshot snapshot = base();
    snapshot.tags = {tag("t1", "工作"), tag("t2", "家")};
    snapshot.todos = {todo("a", {"t1"}), todo("b", {"t1", "t2"}), todo("c")};
    ASSERT_TRUE(import(snapshot).has_value());
    auto& db = store.connection();
    // Temporary triggers belong to this connection and leave the stored schema alone. An update
    // trigger fires even when the new values equal the old ones, so a needless rewrite is recorded
    // as well.
    exec(db,
         "CREATE TEMP TABLE written(what TEXT);"
         "CREATE TEMP TRIGGER todo_written AFTER UPDATE ON main.todos BEGIN "
         "INSERT INTO written VALUES ('todo ' || NEW.id); END;"
         "CREATE TEMP TRIGGER category_written AFTER UPDATE ON main.categories BEGIN "
         "INSERT INTO written VALUES ('category ' || NEW.id); END;"
         "CREATE TEMP TRIGGER tag_written AFTER UPDATE ON main.tags BEGIN "
         "INSERT INTO written VALUES ('tag ' || NEW.id); END;"
         "CREATE TEMP TRIGGER link_added AFTER INSERT ON main.todo_tags BEGIN "
         "INSERT INTO written VALUES ('+ ' || NEW.todo_id || ' ' || NEW.tag_id); END;"
         "CREATE TEMP TRIGGER link_removed AFTER DELETE ON main.todo_tags BEGIN "
         "INSERT INTO written VALUES ('- ' || OLD.todo_id || ' ' || OLD.tag_id); END;"
         "CREATE TEMP TRIGGER settings_written AFTER UPDATE ON main.app_settings BEGIN "
         "INSERT INTO written VALUES ('settings'); END;");

    snapshot.todos[1].title = "renamed";
    snapshot.todos[2].tag_ids = {"t2"};
    snapshot.todos[0].tag_ids = {};
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(column_texts(db, "SELECT what FROM written ORDER BY what"),
              (std::vector<std::string>{"+ c t2", "- a t1", "todo b"}));

    // With the log emptied, importing the identical snapshot must record nothing at all, the
    // settings row included.
    exec(db, "DELETE FROM written");
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM written"), 0);
}

}  // namespace
}  // namespace quorvelle::store
