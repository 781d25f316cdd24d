#include "store/replace_all_import.h"

#include <gtest/gtest.h>

#include <cmath>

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
        ASSERT_EQ(model::snapshot_to_json(*loaded), model::snapshot_to_json(testing::as_loaded(snapshot)))
            << "round " << round;
    }
}

TEST_F(ReplaceAllImportTest, StoredColumnsFollowTheValueForms) {
    model::AppSnapshot snapshot = base();
    model::TodoRecord full = todo("a");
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
    EXPECT_EQ(int_of(db, "SELECT source_timeline_record_json IS NULL FROM todos WHERE id='b'"), 1);
    EXPECT_EQ(int_of(db, "SELECT calendar_rule IS NULL FROM advanced_reminders WHERE id='r'"), 1);
    EXPECT_EQ(text_of(db, "SELECT json FROM app_settings WHERE id=1"), "{}");
}

TEST_F(ReplaceAllImportTest, KeptRowsAreUpdatedInPlaceAndTheirDependentsStay) {
    model::AppSnapshot snapshot = base();
    snapshot.todos = {todo("a"), todo("b")};
    ASSERT_TRUE(import(snapshot).has_value());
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
    snapshot.todos = {todo("a", {"t2"}), todo("b")};
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(column_texts(store.connection(), "SELECT todo_id||':'||tag_id FROM todo_tags ORDER BY 1"),
              std::vector<std::string>{"a:t2"});

    snapshot.tags.clear();
    snapshot.todos = {todo("a"), todo("b")};
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM tags"), 0);
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM todo_tags"), 0);
}

TEST_F(ReplaceAllImportTest, ARemovedTagsNameIsFreeButSwappedNamesConflict) {
    model::AppSnapshot snapshot = base();
    snapshot.tags = {tag("old", "Work"), tag("x", "家"), tag("y", "学校")};
    ASSERT_TRUE(import(snapshot).has_value());

    snapshot.tags = {tag("new", "work"), tag("x", "家"), tag("y", "学校")};
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(text_of(store.connection(), "SELECT id FROM tags WHERE name='work'"), "new");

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
    snapshot.todos[1].title = "later";
    ASSERT_TRUE(import(snapshot).has_value());
    EXPECT_EQ(column_texts(store.connection(), "SELECT title FROM todos"), std::vector<std::string>{"later"});
}

// SQLite keeps a whole REAL as an integer, which drops the sign of a negative zero.
TEST_F(ReplaceAllImportTest, ANegativeZeroPositionKeepsItsSign) {
    model::AppSnapshot snapshot = base();
    snapshot.categories[0].float_left = -0.0;
    snapshot.categories[0].float_top = 0.0;
    snapshot.categories[0].float_width = -0.0;
    ASSERT_TRUE(import(snapshot).has_value());
    auto loaded = load_all_rows(store);
    ASSERT_TRUE(loaded.has_value()) << store_error_text(loaded.error());
    const model::CategoryRecord& list = loaded->categories.at(0);
    ASSERT_TRUE(list.float_left.has_value());
    EXPECT_EQ(*list.float_left, 0.0);
    EXPECT_TRUE(std::signbit(*list.float_left));
    ASSERT_TRUE(list.float_top.has_value());
    EXPECT_FALSE(std::signbit(*list.float_top));
    EXPECT_TRUE(std::signbit(list.float_width));
    EXPECT_EQ(model::snapshot_to_json(*loaded), model::snapshot_to_json(testing::as_loaded(snapshot)));
}

}  // namespace
}  // namespace quorvelle::store
