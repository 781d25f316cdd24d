/*
 * Checks the backup manifest as text and as a value, the rule for entry paths, and the entity
 * counts taken from a store. A sample manifest is written and read back, then damaged in one place
 * at a time to see which error the reader gives. The path test lists names to accept and to
 * refuse, and the count test imports a small snapshot and compares the totals.
 */
#include "backup/archive_format.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "model/category_record.h"
#include "store/replace_all_import.h"

namespace quorvelle::backup {
namespace {

using Json = nlohmann::json;

// Fills all parts the tests compare, with one entry that has no modification time and one whose
// time ends in 1. That number is too large for a double to hold exactly, so a detour through
// floating point would fail the round trip. The owner and the hashes are 64 characters long, the
// length of a SHA-256 digest in hex.
Manifest sample() {
    Manifest manifest;
    manifest.owner = std::string(64, 'a');
    manifest.exported_at = "2025-03-01T10:20:30+08:00";
    manifest.app_version = "1.1.1";
    manifest.selection = {true, true};
    manifest.counts = {{"todos", 3}, {"notes", 1}, {"lists", 0}, {"images", 2}};
    manifest.encrypted = true;
    manifest.entries = {{"payload/preferences.json", "preferences.json", 12, std::string(64, 'b'), std::nullopt},
                        {"payload/profile.sqlite", "profile.sqlite", 4096, std::string(64, 'c'), 1740795630000000001ULL}};
    return manifest;
}

TEST(ManifestTest, WritesKeysInFieldOrderAndReadsItBack) {
    const Manifest manifest = sample();
    const std::string text = manifest_to_json(manifest);
    // Compares the raw text, because parsing it first would lose the order of the keys.
    EXPECT_TRUE(text.starts_with(R"({"format":"quorvelle-backup-v2","version":2,"owner":")")) << text;
    EXPECT_NE(text.find(R"("appVersion":"1.1.1","selection":{"data":true,"settings":true},"counts":)"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with(
        R"("encrypted":true,"entries":[{"name":"payload/preferences.json","path":"preferences.json","size":12,)"
        R"("sha256":")" + std::string(64, 'b') + R"(","modifiedAtNanos":null},{"name":"payload/profile.sqlite",)"
        R"("path":"profile.sqlite","size":4096,"sha256":")" + std::string(64, 'c') +
        R"(","modifiedAtNanos":1740795630000000001}]})"))
        << text;
    auto read = manifest_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, manifest);
}

TEST(ManifestTest, TheReaderIsStrict) {
    // Each case below changes its own copy of this, so a case has just one thing wrong and its
    // error can be matched exactly.
    const Json good = Json::parse(manifest_to_json(sample()));
    struct Case {
        std::string name;
        Json manifest;
        std::string error;
    };
    std::vector<Case> cases;
    for (const char* key : {"format", "version", "owner", "exportedAt", "appVersion", "selection", "counts",
                            "encrypted", "entries"}) {
        Json missing = good;
        missing.erase(key);
        cases.push_back({std::string("without ") + key, missing, std::string("missing field `") + key + "`"});
    }
    // modifiedAtNanos is not in this list, as it is the one entry key that may be absent.
    for (const char* key : {"name", "path", "size", "sha256"}) {
        Json missing = good;
        missing["entries"][0].erase(key);
        cases.push_back({std::string("entry without ") + key, missing, std::string("missing field `") + key + "`"});
    }
    Json half = good;
    half["selection"].erase("settings");
    cases.push_back({"half a selection", half, "missing field `settings`"});
    // A number must be an unsigned integer, and the message names what was found instead: a
    // negative integer, a string or a fraction. modifiedAtNanos may be null, but a fraction is
    // still refused.
    Json negative = good;
    negative["entries"][1]["size"] = -1;
    cases.push_back({"negative size", negative, "invalid value: integer `-1`, expected u64"});
    Json text_version = good;
    text_version["version"] = "2";
    cases.push_back({"version as text", text_version, "invalid type: string \"2\", expected u64"});
    Json nanos = good;
    nanos["entries"][1]["modifiedAtNanos"] = 1.5;
    cases.push_back({"fractional nanos", nanos, "invalid type: floating point `1.5`, expected u64"});
    cases.push_back({"a list", Json::array(), "invalid type: sequence, expected struct Manifest"});
    for (const Case& c : cases) {
        auto read = manifest_from_json(c.manifest.dump());
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error(), c.error) << c.name;
    }

    // A key given twice is refused; a missing `modifiedAtNanos` reads as none.
    std::string twice = manifest_to_json(sample());
    // Edits the text just after the opening brace, since a Json object cannot hold the same key
    // twice. The inserted owner is read first, so the original one is reported as the duplicate.
    twice.insert(1, R"("owner":"someone else",)");
    EXPECT_EQ(manifest_from_json(twice).error(), "duplicate field `owner`");
    Json without_time = good;
    without_time["entries"][1].erase("modifiedAtNanos");
    // An unknown key is ignored. As Json sorts its keys when dumped, this read also shows that the
    // reader does not depend on the order in which the writer puts them.
    without_time["unknown"] = true;
    auto read = manifest_from_json(without_time.dump());
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_FALSE(read->entries[1].modified_at_nanos.has_value());
}

TEST(SafeBackupPathTest, AcceptsOnlyPlainRelativeNames) {
    // Folders, names outside ASCII and a leading dot are all allowed.
    for (const char* safe : {"profile.sqlite", "payload/profile.sqlite", "a/b/c.txt", "名字.json", ".hidden"})
        EXPECT_TRUE(is_safe_backup_path(safe)) << safe;
    // The list covers the empty name, absolute paths, empty parts, dot parts, backslash and colon,
    // parts ending in a dot or space, characters Windows forbids in names, and control characters
    // up to U+0085, written as its two UTF-8 bytes. "a./b" shows that the ending is checked per
    // part and not only at the end of the path. The last name needs its explicit length to keep
    // the NUL, and the split literals stop the hex escape from taking in the b.
    for (const std::string unsafe :
         {std::string(), std::string("/etc/passwd"), std::string("payload//x"), std::string("payload/"),
          std::string("../x"), std::string("a/../b"), std::string("./a"), std::string("a\\b"), std::string("C:x"),
          std::string("name."), std::string("name "), std::string("a./b"), std::string("a<b"), std::string("a>b"),
          std::string("a\"b"), std::string("a|b"), std::string("a?b"), std::string("a*b"), std::string("a\tb"),
          std::string("a\x7f" "b"), std::string("a\xc2\x85" "b"), std::string("a\0b", 3)})
        EXPECT_FALSE(is_safe_backup_path(unsafe)) << unsafe;
}

TEST(CountBackupEntitiesTest, CountsTodosNotesListsAndImages) {
    // Declared before the store, so the store is destroyed before its folder.
    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    store::Store store = store::testing::open_ok(temp.path(), journal);
    model::AppSnapshot snapshot;
    model::CategoryRecord list = model::new_category_record();
    list.id = "list";
    // This category is not counted as a note: the expected two notes are the categories of kind 0.
    list.kind = 1;
    snapshot.categories.push_back(list);
    for (const char* id : {"n1", "n2"}) {
        model::CategoryRecord note = model::new_category_record();
        note.id = id;
        note.kind = 0;
        snapshot.categories.push_back(note);
    }
    for (const char* id : {"t1", "t2", "t3"}) {
        model::TodoRecord todo;
        todo.id = id;
        todo.category_id = "list";
        todo.created_at = "c";
        snapshot.todos.push_back(todo);
    }
    // The list count comes from this setting and not from the categories: two entries here give 2,
    // although only one category of kind 1 exists.
    snapshot.settings = {{"todoLists", Json::array({Json::object(), Json::object()})}};
    ASSERT_TRUE(store::import_snapshot_rows(store.connection(), snapshot).has_value());
    // The image is added by SQL after the import, as the snapshot built here holds none.
    store::testing::exec(store.connection(),
                         "INSERT INTO todo_local_images(id,todo_id,file_name,mime_type,byte_size,width,height,data,"
                         "created_at) VALUES ('i1','t1','a.png','image/png',1,1,1,x'00','c')");
    auto counted = count_backup_entities(store);
    ASSERT_TRUE(counted.has_value()) << store::store_error_text(counted.error());
    EXPECT_EQ(*counted, (Json{{"todos", 3}, {"notes", 2}, {"lists", 2}, {"images", 1}}));

    // "todoLists" that is not a list counts none.
    snapshot.settings = {{"todoLists", Json::object()}};
    // Imports the same ids a second time, which must succeed although their rows are already
    // there; only the setting differs.
    ASSERT_TRUE(store::import_snapshot_rows(store.connection(), snapshot).has_value());
    EXPECT_EQ((*count_backup_entities(store))["lists"], 0);
}

}  // namespace
}  // namespace quorvelle::backup
