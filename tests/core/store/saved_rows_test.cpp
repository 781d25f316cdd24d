// A save leaves rows unwritten on the strength of its digests only while the database proves that they
// still describe it; every other writer, an undone save and a restore send it back to the stored rows.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/store/snapshot_generator.h"
#include "core/store/store_test_support.h"
#include "store/record_columns.h"
#include "store/replace_all_import.h"
#include "store/row_digests.h"
#include "store/row_loading.h"

namespace quorvelle::store {
namespace {

using testing::column_texts;
using testing::exec;

model::AppSnapshot account() {
    model::AppSnapshot snapshot;
    snapshot.schema_version = 17;
    model::CategoryRecord list;
    list.id = "list";
    list.title = "待办";
    list.kind = 1;
    model::CategoryRecord note = list;
    note.id = "n1";
    note.kind = 0;
    note.content = "<p>旧</p>";
    note.sort_order = 1;
    snapshot.categories = {list, note};
    for (const char* id : {"t1", "t2"}) {
        model::TagRecord tag;
        tag.id = id;
        tag.name = std::string("标签") + id;
        tag.color = "#E8734A";
        snapshot.tags.push_back(tag);
    }
    for (int i = 0; i < 3; ++i) {
        model::TodoRecord todo;
        todo.id = std::string(1, static_cast<char>('a' + i));
        todo.title = "待办" + todo.id;
        todo.category_id = "list";
        todo.created_at = "2025-01-01T08:00:00Z";
        todo.sort_order = i;
        todo.steps = {model::TodoStep{.id = todo.id + "-s", .title = "步骤", .kept = {{"x", 1}}}};
        if (i < 2)
            todo.tag_ids = {"t1"};
        snapshot.todos.push_back(todo);
    }
    model::NoteRecord legacy;
    legacy.id = "old";
    legacy.title = "旧便签";
    snapshot.notes = {legacy};
    snapshot.settings = model::Json::object();
    return snapshot;
}

// The same account with something of every kind changed: a title, a step, links moved, a row gone.
model::AppSnapshot changed(model::AppSnapshot snapshot) {
    snapshot.todos[1].title += "改";
    snapshot.todos[0].steps[0].kept["x"] = 2;
    snapshot.todos[0].tag_ids = {"t2"};
    snapshot.todos[2].tag_ids = {"t1", "t2"};
    snapshot.categories[1].content = "<p>新</p>";
    snapshot.notes.clear();
    return snapshot;
}

class SavedRowsTest : public ::testing::Test {
  public:
    Connection& db() { return store.connection(); }

    void save(const model::AppSnapshot& snapshot) {
        auto done = import_snapshot_rows(db(), snapshot);
        ASSERT_TRUE(done.has_value()) << store_error_text(done.error());
    }
    bool trusted() { return db().saved_rows().trusted(); }

    std::string loaded(Store& from) {
        auto rows = load_all_rows(from);
        EXPECT_TRUE(rows.has_value());
        return rows ? model::snapshot_to_json(*rows) : std::string();
    }
    // What a save of `snapshot` into an empty store loads as.
    std::string fresh(const model::AppSnapshot& snapshot) {
        fakes::TempFolder folder;
        Store other = testing::open_ok(folder.path(), journal);
        EXPECT_TRUE(import_snapshot_rows(other.connection(), snapshot).has_value());
        return loaded(other);
    }
    Connection other_connection() { return testing::raw_connection(temp.path()); }
    // Puts the copy's pages in place of the database's, under the open connection, as SQLite's backup
    // does: no trigger sees it.
    void restore(const std::string& copy) {
        auto source = Connection::open(copy, false);
        ASSERT_TRUE(source.has_value());
        sqlite3_backup* backup = sqlite3_backup_init(db().handle(), "main", source->handle(), "main");
        ASSERT_NE(backup, nullptr);
        EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
    }

    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    Store store = testing::open_ok(temp.path(), journal);
};

// After each of these, the next save must leave the store exactly as a save into an empty store does,
// whatever the digests of the saves before say.
TEST_F(SavedRowsTest, ARowChangedBehindTheSavesBackIsWrittenByTheNextSave) {
    struct Case {
        const char* name;
        // Done after a save of `account()`; gives the snapshot the next save writes.
        std::function<model::AppSnapshot(SavedRowsTest&)> behind;
        bool digests_trusted;  // whether that next save may go by its digests
    };
    const auto foreign = [](const char* sql) {
        return [sql](SavedRowsTest& test) {
            Connection other = test.other_connection();
            exec(other, sql);
            return account();
        };
    };
    const std::vector<Case> cases = {
        {"another connection renames a to-do", foreign("UPDATE todos SET title='他处' WHERE id='b'"), false},
        {"another connection changes a step", foreign("UPDATE todos SET steps_json='[]' WHERE id='a'"), false},
        {"another connection removes a link", foreign("DELETE FROM todo_tags WHERE todo_id='a'"), false},
        {"another connection adds a link", foreign("INSERT INTO todo_tags VALUES ('c','t2')"), false},
        {"another connection adds a tag the snapshot lacks",
         foreign("INSERT INTO tags(id,name,color,sort_order) VALUES ('t9','外来','#000',9)"), false},
        {"another connection deletes a note", foreign("DELETE FROM categories WHERE id='n1'"), false},
        {"another connection rewrites an older note", foreign("UPDATE legacy_notes SET title='x'"), false},
        {"this connection writes a row itself",
         [](SavedRowsTest& test) {
             exec(test.db(), "UPDATE categories SET content='<p>封存</p>' WHERE id='n1'");
             return account();
         },
         false},
        {"a save undone by its savepoint",
         [](SavedRowsTest& test) {
             exec(test.db(), "SAVEPOINT outer_save");
             test.save(changed(account()));
             exec(test.db(), "ROLLBACK TO outer_save; RELEASE outer_save");
             return changed(account());
         },
         true},
        {"a save in a transaction rolled back",
         [](SavedRowsTest& test) {
             exec(test.db(), "BEGIN");
             test.save(changed(account()));
             exec(test.db(), "ROLLBACK");
             return changed(account());
         },
         true},
        {"a restore of a copy taken before the last save",
         [](SavedRowsTest& test) {
             const std::string copy = (test.temp / "copy.db").string();
             exec(test.db(), "VACUUM INTO '" + copy + "'");
             test.save(changed(account()));
             test.restore(copy);
             return changed(account());
         },
         true},
        {"a restore of a copy from another history",
         [](SavedRowsTest& test) {
             const std::string copy = (test.temp / "other.db").string();
             {
                 fakes::TempFolder folder;
                 Store other = testing::open_ok(folder.path(), test.journal);
                 EXPECT_TRUE(import_snapshot_rows(other.connection(), changed(account())).has_value());
                 exec(other.connection(), "UPDATE todos SET title='别处'");
                 exec(other.connection(), "VACUUM INTO '" + copy + "'");
             }
             test.restore(copy);
             return changed(account());
         },
         false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        exec(db(), "DELETE FROM todo_tags; DELETE FROM todos; DELETE FROM categories; DELETE FROM tags; "
                   "DELETE FROM legacy_notes");
        save(account());
        save(account());
        ASSERT_TRUE(trusted());
        const model::AppSnapshot next = each.behind(*this);
        save(next);
        EXPECT_EQ(trusted(), each.digests_trusted);
        EXPECT_EQ(loaded(store), fresh(next));
        save(next);
        EXPECT_TRUE(trusted());
        EXPECT_EQ(loaded(store), fresh(next));
    }
}

// When the counter is not the last save's, the save compares every stored row as before and writes
// only the one another writer changed; the save after it goes by its digests again.
TEST_F(SavedRowsTest, ACounterThatMovedSendsTheSaveBackToTheStoredRows) {
    save(account());
    exec(db(),
         "CREATE TEMP TABLE written(what TEXT);"
         "CREATE TEMP TRIGGER todo_written AFTER UPDATE ON main.todos BEGIN "
         "INSERT INTO written VALUES ('todo ' || NEW.id); END;"
         "CREATE TEMP TRIGGER category_written AFTER UPDATE ON main.categories BEGIN "
         "INSERT INTO written VALUES ('category ' || NEW.id); END;"
         "CREATE TEMP TRIGGER link_added AFTER INSERT ON main.todo_tags BEGIN "
         "INSERT INTO written VALUES ('+ ' || NEW.todo_id || ' ' || NEW.tag_id); END;");
    {
        Connection other = other_connection();
        exec(other, "UPDATE todos SET title='他处' WHERE id='b'");
    }
    save(account());
    EXPECT_FALSE(trusted());
    EXPECT_EQ(column_texts(db(), "SELECT what FROM written"), std::vector<std::string>{"todo b"});

    exec(db(), "DELETE FROM written");
    save(changed(account()));
    EXPECT_TRUE(trusted());
    EXPECT_EQ(column_texts(db(), "SELECT what FROM written ORDER BY what"),
              (std::vector<std::string>{"+ a t2", "+ c t1", "+ c t2", "category n1", "todo a", "todo b"}));
}

// A commit that fails undoes the save's writes; the digests of the save before it still describe the
// store, and the next save writes everything that changed.
TEST_F(SavedRowsTest, AFailedCommitLeavesTheDigestsAsTheyWere) {
    save(account());
    exec(db(), "PRAGMA defer_foreign_keys=ON; BEGIN");
    save(changed(account()));
    exec(db(), "INSERT INTO todo_tags VALUES ('nobody','t1')");
    EXPECT_FALSE(db().execute("COMMIT").has_value());
    exec(db(), "ROLLBACK; PRAGMA defer_foreign_keys=OFF");
    EXPECT_EQ(loaded(store), fresh(account()));

    save(changed(account()));
    EXPECT_TRUE(trusted());
    EXPECT_EQ(loaded(store), fresh(changed(account())));
}

// A copy without the change counter (an older build's, a backup, another program's file) gets it when
// it is opened, counting from 0; the first save compares every stored row, the next goes by its digests.
TEST_F(SavedRowsTest, ADatabaseWithoutTheChangeCounterSavesOnlyWhatChangedOnceOpened) {
    const struct {
        const char* name;
        const char* strip;  // what the copy lacks, after its triggers
    } copies[] = {
        {"without the table", "DROP TABLE record_changes"},
        {"with the table but no row", "DELETE FROM record_changes"},
        {"with the table at another count", "UPDATE record_changes SET counter = 7"},
        {"with a trigger of that name that counts nothing",
         "CREATE TRIGGER count_todos_update AFTER UPDATE ON todos BEGIN SELECT 1; END"},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.name);
        exec(db(),
             "DELETE FROM todo_tags; DELETE FROM todos; DELETE FROM categories; DELETE FROM tags; "
             "DELETE FROM legacy_notes");
        save(account());
        for (const std::string& name : column_texts(
                 db(), "SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE 'count_%'"))
            exec(db(), "DROP TRIGGER " + name);
        exec(db(), copy.strip);
        // A write no trigger counted: only the stored rows can tell the save about it.
        exec(db(), "UPDATE todos SET title='他处' WHERE id='b'");
        drop_store(std::move(store));
        store = testing::open_ok(temp.path(), journal);
        EXPECT_EQ(column_texts(db(),
                               "SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name LIKE "
                               "'count_%'"),
                  std::vector<std::string>{std::to_string(kCountedTables.size() * 3)});

        exec(db(),
             "CREATE TEMP TABLE written(what TEXT);"
             "CREATE TEMP TRIGGER todo_written AFTER UPDATE ON main.todos BEGIN "
             "INSERT INTO written VALUES ('todo ' || NEW.id); END;"
             "CREATE TEMP TRIGGER category_written AFTER UPDATE ON main.categories BEGIN "
             "INSERT INTO written VALUES ('category ' || NEW.id); END;"
             "CREATE TEMP TRIGGER link_added AFTER INSERT ON main.todo_tags BEGIN "
             "INSERT INTO written VALUES ('+ ' || NEW.todo_id || ' ' || NEW.tag_id); END;");
        save(account());
        EXPECT_FALSE(trusted());
        EXPECT_EQ(column_texts(db(), "SELECT what FROM written"), std::vector<std::string>{"todo b"});
        EXPECT_EQ(loaded(store), fresh(account()));

        // From now on the copy counts every writer.
        {
            Connection other = other_connection();
            exec(other, "UPDATE todos SET title='他处' WHERE id='c'");
        }
        exec(db(), "DELETE FROM written");
        save(account());
        EXPECT_FALSE(trusted());
        EXPECT_EQ(column_texts(db(), "SELECT what FROM written"), std::vector<std::string>{"todo c"});

        exec(db(), "DELETE FROM written");
        save(changed(account()));
        EXPECT_TRUE(trusted());
        EXPECT_EQ(
            column_texts(db(), "SELECT what FROM written ORDER BY what"),
            (std::vector<std::string>{"+ a t2", "+ c t1", "+ c t2", "category n1", "todo a", "todo b"}));
        exec(db(), "DROP TABLE temp.written");

        drop_store(std::move(store));
        store = testing::open_ok(temp.path(), journal);
        EXPECT_EQ(loaded(store), fresh(changed(account())));
    }
}

// Two records have the same digest exactly when a save stores the same values for them.
TEST(RowDigestTest, EqualDigestsExactlyWhenTheStoredValuesAreEqual) {
    const auto digest = [](const model::TodoRecord& todo) {
        RowDigestSink sink;
        store_columns(sink, todo, kTodoColumns);
        return sink.digest();
    };
    testing::SnapshotGenerator generator(20251228);
    std::vector<model::TodoRecord> todos;
    for (int round = 0; round < 60; ++round)
        for (model::TodoRecord& todo : generator.next().todos)
            todos.push_back(std::move(todo));
    // Changes inside lists and nested records, and values that only look alike.
    const model::TodoRecord base = todos.front();
    const std::vector<std::function<void(model::TodoRecord&)>> edits = {
        [](model::TodoRecord& t) { t.steps.push_back(model::TodoStep{.id = "s"}); },
        [](model::TodoRecord& t) { t.steps.push_back(model::TodoStep{.id = "s", .kept = {{"k", 1}}}); },
        [](model::TodoRecord& t) { t.steps.push_back(model::TodoStep{.id = "s", .kept = {{"k", 1.0}}}); },
        [](model::TodoRecord& t) { t.steps.push_back(model::TodoStep{.id = "s", .kept = {{"k", "1"}}}); },
        [](model::TodoRecord& t) { t.steps.push_back(model::TodoStep{.id = "s", .notes = "k"}); },
        [](model::TodoRecord& t) { t.steps.push_back(model::TodoStep{.id = "s", .due_date = ""}); },
        [](model::TodoRecord& t) { t.title_references.push_back(model::Json::array({1, "a"})); },
        [](model::TodoRecord& t) { t.title_references.push_back(model::Json::array({"1a"})); },
        [](model::TodoRecord& t) { t.title_formats.push_back(model::Json{{"a", {{"b", nullptr}}}}); },
        [](model::TodoRecord& t) { t.title_formats.push_back(model::Json{{"a", {{"b", false}}}}); },
        [](model::TodoRecord& t) { t.completion_time_changes.push_back({std::nullopt, "c", "d"}); },
        [](model::TodoRecord& t) { t.completion_time_changes.push_back({"", "c", "d"}); },
        [](model::TodoRecord& t) { t.source_timeline_record = model::TimelineRecordSource{"n", "e"}; },
        [](model::TodoRecord& t) { t.source_timeline_record = model::TimelineRecordSource{"ne", ""}; },
        [](model::TodoRecord& t) { t.progress_percent = 99; },
        [](model::TodoRecord& t) { t.progress_percent = 150; },
        [](model::TodoRecord& t) { t.title += "x"; },
        [](model::TodoRecord& t) { t.tag_ids.push_back("not a column"); },
    };
    for (const auto& edit : edits) {
        todos.push_back(base);
        edit(todos.back());
    }
    std::vector<RowDigest> digests;
    std::vector<std::vector<StoredValue>> stored;
    for (const model::TodoRecord& todo : todos) {
        digests.push_back(digest(todo));
        stored.push_back(stored_values(todo, kTodoColumns));
    }
    for (std::size_t i = 0; i < todos.size(); ++i)
        for (std::size_t j = i + 1; j < todos.size(); ++j)
            ASSERT_EQ(digests[i] == digests[j], stored[i] == stored[j]) << todos[i].id << " / " << todos[j].id;
}

}  // namespace
}  // namespace quorvelle::store
