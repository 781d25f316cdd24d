/*
 * Runs the import of an older data folder against a store opened in a temporary folder, with a
 * fixed clock and fakes for privacy and the restore journal. Each test lays files out, calls
 * import_legacy_data and reads the outcome back from the store's tables, its meta keys and the
 * folders on disk. A call can end in an error, in false when the folder holds no older data, or in
 * true once the rows are replaced. Refusing a folder's contents must leave neither a changed row
 * nor a safety copy, while a failure during writing leaves the copy behind.
 */
#include "legacy/legacy_import.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"
#include "model/record_identity.h"
#include "store/row_loading.h"

namespace quorvelle::legacy {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;
using fakes::write_file;
using nlohmann::json;
using store::testing::open_ok;

// An import at a known instant, so that two calls share a second and the texts can be foretold.
const auto kImportInstant = std::chrono::system_clock::from_time_t(1767225600) + std::chrono::milliseconds(250);
const Clock kClock = [] { return kImportInstant; };

// Foretells the part of a safety copy's folder name that follows kSafetyCopyPrefix. It uses local
// time, so the expectation follows the time zone of the machine, and whole seconds only, which is
// why two imports within one second share a folder.
std::string local_stamp(std::chrono::system_clock::time_point at) {
    const std::time_t whole = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&whole, &local);
    // Eight digits, a dash and six digits make 15 characters, well within the buffer. strftime
    // returns that length without the terminator, and the string is built from exactly that many
    // characters.
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local));
}

std::string local_timestamp(std::chrono::system_clock::time_point at) {
    const std::time_t whole = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&whole, &local);
    // time_t holds no part of a second, so the fraction is handed over separately: the 250 ms of
    // kImportInstant are 250'000'000 ns. The function therefore fits only instants with that same
    // fraction. tm_gmtoff is the offset from UTC in seconds, filled in by localtime_r.
    return model::format_timestamp(whole, 250'000'000, static_cast<std::int32_t>(local.tm_gmtoff));
}

// Every row of every table, as text: what the store holds, to compare before and after.
std::string dump_of(store::Store& store) {
    std::string dump;
    // Tables come in name order and rows, where possible, in rowid order, so two dumps of an
    // unchanged store are equal as strings. Asking sqlite_master for the names covers a newly
    // added table without a change here.
    for (const std::string& table : store::testing::column_texts(
             store.connection(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        auto rows = store.connection().prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
        // A table declared WITHOUT ROWID has no such column and the ordered query fails to
        // prepare; its rows are then read without a stated order.
        if (!rows)
            rows = store.connection().prepare("SELECT * FROM \"" + table + "\"");
        EXPECT_TRUE(rows.has_value()) << table;
        if (!rows)
            continue;
        dump += table + ":\n";
        while (rows->step().value_or(false)) {
            for (int column = 0; column < rows->column_count(); ++column)
                dump += rows->column_text(column) + "|";
            dump += "\n";
        }
    }
    return dump;
}

// Tests use the number of these names: none after a refusal, one after an import or a failed
// write. The order is whatever the directory iterator gives, so only the size may be relied on.
// The folder must exist, or the iterator throws.
std::vector<std::string> safety_copies(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(kSafetyCopyPrefix))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// Members are built in the order they are declared: root first, because the other paths hang from
// it, and journal before store, because opening the store takes it. Destruction runs the other
// way, so the store is gone before the folder it lives in.
struct ImportFixture {
    TempFolder root;
    fakes::FakeRestoreJournal journal;
    fakes::FakePrivacyLayer privacy;
    store::Store store = open_ok(root / "home", journal);
    // Only a path at first; the folder itself appears when lay_out runs.
    fs::path older = root / "older";

    void lay_out(const std::map<std::string, std::string>& files) {
        fs::create_directories(older);
        for (const auto& [name, text] : files)
            write_file(older / name, text);
    }
    // A failed load is recorded as a test failure and gives an empty snapshot, so a caller can go
    // on without touching an absent value.
    model::AppSnapshot loaded() {
        auto snapshot = store::load_all_rows(store);
        EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : store::store_error_text(snapshot.error()));
        return snapshot.value_or(model::AppSnapshot{});
    }
    // The settings as the import handed them to the store.
    json stored_settings() {
        // Goes round load_all_rows, so nothing on the loading road can change a null or an array
        // before it is compared.
        return json::parse(store::testing::text_of(store.connection(), "SELECT json FROM app_settings WHERE id=1"));
    }
    std::string meta(std::string_view key) {
        auto value = store::get_app_meta(store, key);
        return value && *value ? **value : std::string("<none>");
    }
};

std::vector<std::string> titles_of(const std::vector<model::CategoryRecord>& categories) {
    std::vector<std::string> titles;
    for (const auto& category : categories)
        titles.push_back(category.title);
    return titles;
}

struct FolderCase {
    const char* name;
    std::map<std::string, std::string> files;
    // Imported: `check` sees the loaded snapshot. Not imported: the error text's start, or empty for false.
    bool imported;
    // Ignored for imported cases, which give it as `{}` only so that `check` can follow by
    // position.
    std::string error = {};
    std::function<void(ImportFixture&, const model::AppSnapshot&)> check = {};
};

TEST(LegacyImportTest, EachFolderIsImportedOrRefusedBeforeAnythingIsWritten) {
    // 200 arrays inside each other, all properly closed: the text is well-formed JSON, so its
    // depth is the only ground for refusing it.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::vector<FolderCase> cases = {
        {"notes and tags alone are no older data", {{"notes.json", "[{}]"}, {"tags.json", "[{}]"}}, false},
        {"settings alone",
         {{"settings.json", R"({"theme":"dark","n":[1,2]})"}},
         true,
         {},
         [](ImportFixture& fixture, const model::AppSnapshot& snapshot) {
             EXPECT_TRUE(snapshot.todos.empty());
             EXPECT_TRUE(snapshot.notes.empty());
             EXPECT_TRUE(snapshot.tags.empty());
             // Without categories.json the import supplies two default categories, and their order
             // counts in this comparison.
             EXPECT_EQ(titles_of(snapshot.categories), (std::vector<std::string>{"待办", "便签"}));
             EXPECT_EQ(fixture.stored_settings(), json::parse(R"({"theme":"dark","n":[1,2]})"));
         }},
        {"an empty category list gives the defaults",
         {{"categories.json", "[]"}, {"todos.json", R"([{"id":"t1","title":"buy"}])"}},
         true,
         {},
         [](ImportFixture&, const model::AppSnapshot& snapshot) {
             EXPECT_EQ(titles_of(snapshot.categories), (std::vector<std::string>{"待办", "便签"}));
             ASSERT_EQ(snapshot.todos.size(), 1u);
             EXPECT_EQ(snapshot.todos[0].title, "buy");
         }},
        {"settings of null", {{"settings.json", "null"}}, true, {},
         [](ImportFixture& fixture, const model::AppSnapshot&) { EXPECT_EQ(fixture.stored_settings(), json(nullptr)); }},
        {"settings as an array", {{"settings.json", R"([1,"a"])"}}, true, {},
         [](ImportFixture& fixture, const model::AppSnapshot&) {
             EXPECT_EQ(fixture.stored_settings(), json::parse(R"([1,"a"])"));
         }},
        {"no settings file", {{"todos.json", "[]"}}, true, {},
         [](ImportFixture& fixture, const model::AppSnapshot&) { EXPECT_EQ(fixture.stored_settings(), json::object()); }},
        {"to-dos as an object", {{"todos.json", "{}"}}, false, "数据格式错误：invalid type: map, expected a sequence"},
        {"a later bad file", {{"todos.json", "[]"}, {"tags.json", R"([{"sortOrder":2.0}])"}}, false,
         "数据格式错误：invalid type: floating point `2.0`, expected i64"},
        {"an infinite width", {{"categories.json", R"([{"floatWidth":"Infinity"}])"}}, false,
         "数据格式错误：invalid type: null, expected f64"},
        {"text that is not JSON", {{"todos.json", "[{"}}, false, "数据格式错误：parse error"},
        {"nesting past the payload limit", {{"todos.json", deep}}, false, "数据格式错误：recursion limit exceeded"},
        {"a file that is not UTF-8", {{"todos.json", "[{\"title\":\"\xff\"}]"}}, false, "文件错误："},
        {"a key written twice keeps its later value",
         {{"todos.json", R"([{"id":"t1","title":"first","title":"second"}])"}},
         true,
         {},
         [](ImportFixture&, const model::AppSnapshot& snapshot) {
             // The import is more lenient here than read_app_snapshot_text, which refuses a record
             // key given twice.
             ASSERT_EQ(snapshot.todos.size(), 1u);
             EXPECT_EQ(snapshot.todos[0].title, "second");
         }},
        {"a NaN position and a lower-case nan",
         {{"categories.json", R"([{"id":"c1","title":"nan","floatLeft":"NaN","floatTop":3.5}])"}},
         true,
         {},
         [](ImportFixture&, const model::AppSnapshot& snapshot) {
             ASSERT_EQ(snapshot.categories.size(), 1u);
             // The string "NaN" given as a position loads as no value, while the title keeps its
             // lower-case nan. "Infinity" becomes null in the same way, but floatWidth needs a
             // number, so that case above ends in an error.
             EXPECT_EQ(snapshot.categories[0].title, "nan");
             EXPECT_EQ(snapshot.categories[0].float_left, std::nullopt);
             EXPECT_EQ(snapshot.categories[0].float_top, 3.5);
         }},
        {"a step's other keys are saved and loaded",
         {{"todos.json", R"([{"id":"t1","steps":[{"id":"s1","title":"a","colour":{"k":[true,null]}}]}])"}},
         true,
         {},
         [](ImportFixture&, const model::AppSnapshot& snapshot) {
             ASSERT_EQ(snapshot.todos.size(), 1u);
             ASSERT_EQ(snapshot.todos[0].steps.size(), 1u);
             EXPECT_EQ(snapshot.todos[0].steps[0].title, "a");
             EXPECT_EQ(snapshot.todos[0].steps[0].kept.at("colour"), json::parse(R"({"k":[true,null]})"));
         }},
        {"empty creation times",
         {{"categories.json",
           R"([{"id":"c1","createdAt":"","updatedAt":"2020-01-02T03:04:05+08:00"},{"id":"c2","createdAt":"","updatedAt":""}])"}},
         true,
         {},
         [](ImportFixture& fixture, const model::AppSnapshot& snapshot) {
             ASSERT_EQ(snapshot.categories.size(), 2u);
             // An empty creation time is filled from the record's own updatedAt. For c2 that is
             // empty as well, so the time of the import is used, the same text that is stored
             // under legacy_imported_at.
             EXPECT_EQ(snapshot.categories[0].created_at, "2020-01-02T03:04:05+08:00");
             EXPECT_EQ(snapshot.categories[1].created_at, fixture.meta("legacy_imported_at"));
         }},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store and folder for each case, so no row, mark or safety copy of one case can
        // reach the next.
        ImportFixture fixture;
        fixture.lay_out(c.files);
        const auto older_before = fakes::tree_of(fixture.older);
        const std::string dump_before = dump_of(fixture.store);

        auto imported = import_legacy_data(fixture.store, fixture.privacy, fixture.older, kClock);
        EXPECT_EQ(fakes::tree_of(fixture.older), older_before);
        if (c.imported) {
            ASSERT_TRUE(imported.has_value()) << store::store_error_text(imported.error());
            EXPECT_TRUE(*imported);
            if (c.check)
                c.check(fixture, fixture.loaded());
            continue;
        }
        // An empty error stands for a call that worked and answered false.
        if (c.error.empty()) {
            ASSERT_TRUE(imported.has_value()) << store::store_error_text(imported.error());
            EXPECT_FALSE(*imported);
        } else {
            ASSERT_FALSE(imported.has_value());
            // Only the start is compared, because the text may go on with details such as a parser
            // position or a path.
            EXPECT_TRUE(store::store_error_text(imported.error()).starts_with(c.error))
                << store::store_error_text(imported.error());
        }
        EXPECT_EQ(dump_of(fixture.store), dump_before);
        EXPECT_TRUE(safety_copies(fixture.root / "home").empty());
    }
}

TEST(LegacyImportTest, AnImportKeepsACopyOfTheFilesAndMarksTheStore) {
    ImportFixture fixture;
    // The odd spacing and the final newline would be lost if the copy were JSON written anew, so
    // the comparison below is one of bytes.
    const std::string todos = "[ {\"id\":\"t1\",\"title\":\"older\"} ]\n";
    const std::string settings = "{\"a\": 1}";
    fixture.lay_out({{"todos.json", todos}, {"settings.json", settings}});
    // A file given through a link is copied as its bytes.
    write_file(fixture.root / "elsewhere" / "tags.json", R"([{"id":"g1","name":"work"}])");
    fs::create_symlink(fixture.root / "elsewhere" / "tags.json", fixture.older / "tags.json");

    auto imported = import_legacy_data(fixture.store, fixture.privacy, fixture.older, kClock);
    ASSERT_TRUE(imported.has_value()) << store::store_error_text(imported.error());
    ASSERT_TRUE(*imported);
    const fs::path copy = fixture.root / "home" / (std::string(kSafetyCopyPrefix) + local_stamp(kImportInstant));
    // Each entry is a file name, an equals sign and the contents. Comparing whole sets also rules
    // out surplus files, such as an empty categories.json for one the folder never had.
    EXPECT_EQ(fakes::tree_of(copy),
              (std::set<std::string>{"todos.json=" + todos, "settings.json=" + settings,
                                     std::string("tags.json=") + R"([{"id":"g1","name":"work"}])"}));
    // A copied link would still depend on the file outside the copy and change along with it.
    EXPECT_FALSE(fs::is_symlink(copy / "tags.json"));

    EXPECT_EQ(fixture.meta("legacy_imported"), "1");
    EXPECT_EQ(fixture.meta("legacy_source"), fixture.older.string());
    const model::AppSnapshot snapshot = fixture.loaded();
    EXPECT_EQ(fixture.meta("legacy_imported_at"), local_timestamp(kImportInstant));
    EXPECT_TRUE(snapshot.migration.imported_legacy_data);
    EXPECT_EQ(snapshot.migration.legacy_source, fixture.older.string());
    EXPECT_EQ(snapshot.migration.imported_at, fixture.meta("legacy_imported_at"));
    ASSERT_EQ(snapshot.tags.size(), 1u);
    EXPECT_EQ(snapshot.tags[0].name, "work");

    // Again within the same second: the same copy folder, its files replaced, the data replaced.
    const std::string changed = R"([{"id":"t2","title":"newer"}])";
    write_file(fixture.older / "todos.json", changed);
    auto again = import_legacy_data(fixture.store, fixture.privacy, fixture.older, kClock);
    ASSERT_TRUE(again.has_value()) << store::store_error_text(again.error());
    EXPECT_EQ(safety_copies(fixture.root / "home").size(), 1u);
    EXPECT_EQ(fakes::read_file(copy / "todos.json"), changed);
    const model::AppSnapshot replaced = fixture.loaded();
    // t1 from the first import is gone, so a second import replaces the data and does not merge
    // into it.
    ASSERT_EQ(replaced.todos.size(), 1u);
    EXPECT_EQ(replaced.todos[0].title, "newer");
}

TEST(LegacyImportTest, AFailedApplicationLeavesTheStoreAsItWas) {
    ImportFixture fixture;
    fixture.lay_out({{"todos.json", R"([{"id":"t1"}])"}, {"tags.json", R"([{"id":"g1"}])"}});
    // The to-dos are written before the tags: the failure comes halfway.
    store::testing::exec(fixture.store.connection(),
                         "CREATE TRIGGER refuse_tags BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT,'disk full'); END");
    // RAISE(ABORT) undoes just the failing INSERT, so the to-dos already written would stay unless
    // the import rolls back everything it did. Equal dumps show that it does.
    const std::string before = dump_of(fixture.store);
    auto imported = import_legacy_data(fixture.store, fixture.privacy, fixture.older, kClock);
    ASSERT_FALSE(imported.has_value());
    EXPECT_TRUE(store::store_error_text(imported.error()).starts_with("数据库错误：")) << store::store_error_text(imported.error());
    EXPECT_EQ(dump_of(fixture.store), before);
    EXPECT_EQ(fixture.meta("legacy_imported"), "<none>");
    // The copy is made before the store is touched, and stays.
    EXPECT_EQ(safety_copies(fixture.root / "home").size(), 1u);
}

TEST(LegacyImportTest, APathThatIsNoFolderOrAFileTooLargeIsRefusedClearly) {
    ImportFixture fixture;
    write_file(fixture.root / "a-file", "[]");
    // A regular file and a missing path get the same sentence, ending in the path that was given.
    for (const fs::path& path : {fixture.root / "a-file", fixture.root / "missing"}) {
        auto imported = import_legacy_data(fixture.store, fixture.privacy, path, kClock);
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(store::store_error_text(imported.error()), "旧数据目录无效：" + path.string());
    }

    // A sparse file: its size is what counts, and no disk is spent on it.
    fixture.lay_out({{"todos.json", "[]"}});
    // One byte over the limit. The added bytes are zeros and no longer JSON, so getting a file
    // error instead of a format error shows that the size is judged before the contents are
    // parsed.
    fs::resize_file(fixture.older / "todos.json", kMaxLegacyFileBytes + 1);
    auto large = import_legacy_data(fixture.store, fixture.privacy, fixture.older, kClock);
    ASSERT_FALSE(large.has_value());
    EXPECT_TRUE(store::store_error_text(large.error()).starts_with("文件错误：" + (fixture.older / "todos.json").string()))
        << store::store_error_text(large.error());

    fs::remove(fixture.older / "todos.json");
    // A folder bearing a known file name is an error and is not passed over as if the file were
    // absent.
    fs::create_directory(fixture.older / "todos.json");
    auto folder = import_legacy_data(fixture.store, fixture.privacy, fixture.older, kClock);
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(store::store_error_text(folder.error()).starts_with("文件错误：")) << store::store_error_text(folder.error());
}

}  // namespace
}  // namespace quorvelle::legacy
