// Opening archives without a password: the writer's, and hand-made ones that break one promise each.
#include "backup/archive_opening.h"

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "backup/archive_writer.h"
#include "backup/pending_backup.h"
#include "core/backup/hand_made_zip.h"
#include "core/store/store_test_support.h"
#include "fakes/folder_tree.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;
using Json = nlohmann::json;

// Written into the manifest and passed to the opening as the current owner. AnotherOwner uses 64
// times 'b', so the shape stays the same and only the value differs.
const std::string kOwner(64, 'a');

using hand_made::make_zip;

// SetUp packs one good archive. A test opens it as it is, or has make_edited build a variant from
// the same manifest and payloads. Working folders are made in `parent`, so an empty `parent` shows
// that a failed opening or a dropped record left nothing behind.
class ArchiveOpeningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakes::FakeRestoreJournal journal;
        {
            store::Store store = store::testing::open_ok(temp / "source", journal);
            // In WAL mode committed rows may still sit in SQLite's side file. The database is
            // copied below as a single file, so the store leaves that mode and is closed by the
            // end of this block first.
            store::leave_wal_mode(store);
        }
        database = read_file(temp / "source/tivelark.db");
        write_file(temp / "in/profile.sqlite", database);
        write_file(temp / "in/preferences.json", preferences);
        manifest.owner = kOwner;
        manifest.exported_at = "2025-03-01T10:20:30+08:00";
        manifest.app_version = "1.1.1";
        manifest.selection = {true, true};
        // The one note is just declared: SetUp inserts none. The preview test expects `notes` to
        // come back as 1, which ties the preview to these counts.
        manifest.counts = {{"todos", 0}, {"notes", 1}, {"lists", 0}, {"images", 0}};
        auto packed = pack_backup_archive(temp / "good.qvlbackup", manifest,
                                          {{"profile.sqlite", temp / "in/profile.sqlite"},
                                           {"preferences.json", temp / "in/preferences.json"}});
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // archive that was not written.
        ASSERT_TRUE(packed.has_value()) << packed.error();
        // The returned manifest has the `entries` that the edits change. The tests take entry 0 as
        // the preferences and entry 1 as the database, although the call above names the database
        // first.
        manifest = *packed;
        // Made even for tests that never open an archive successfully, because fs::is_empty throws
        // on a path that does not exist.
        fs::create_directories(parent);
    }

    // The good archive's entries with the manifest and payloads as `edit` leaves them.
    void make_edited(const std::function<void(Json&, std::vector<std::pair<std::string, std::string>>&)>& edit) {
        // The edit works on JSON and not on the Manifest type, so it can drop a key or put in a
        // value the writer would not produce.
        Json value = Json::parse(manifest_to_json(manifest));
        std::vector<std::pair<std::string, std::string>> payloads = {{"payload/preferences.json", preferences},
                                                                     {"payload/profile.sqlite", database}};
        edit(value, payloads);
        // Added after the edit, so indexes 0 and 1 are the payloads while `edit` runs, and a
        // pop_back there takes off the database and not the manifest.
        payloads.emplace_back("manifest.json", value.dump());
        make_zip(temp / "edited.qvlbackup", payloads);
    }

    Result<PreparedBackup> open(const fs::path& file) { return open_backup_archive(file, "", kOwner, parent); }

    // Has to stay above `parent`, whose initializer uses it: members are initialized in the order
    // they are declared.
    fakes::TempFolder temp;
    fs::path parent = temp / "data";
    Manifest manifest;
    std::string database;
    std::string preferences = R"({"settings":{"zoom":2},"device":{}})";
};

TEST_F(ArchiveOpeningTest, AGoodArchiveGivesItsPreviewAndItsFilesInAWorkingFolder) {
    auto opened = open(temp / "good.qvlbackup");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const std::string preview = preview_json(*opened);
    // The token differs from run to run, so it is matched by the form of a version 4 UUID: the
    // third group begins with 4 and the fourth with 8, 9, a or b. The rest is fixed text, and
    // regex_match needs the whole string to fit, so an added or reordered key fails too.
    const std::regex shape(
        R"(\{"token":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","exportedAt":"2025-03-01T10:20:30\+08:00",)"
        R"("selection":\{"data":true,"settings":true\},"counts":\{"images":0,"lists":0,"notes":1,"todos":0\},"warnings":\[\],"legacy":false\})");
    EXPECT_TRUE(std::regex_match(preview, shape)) << preview;
    EXPECT_EQ(opened->preferences, Json::parse(preferences));
    const fs::path folder = opened->work_folder();
    EXPECT_EQ(folder.parent_path(), parent);
    EXPECT_TRUE(folder.filename().string().starts_with(".qvl-"));
    EXPECT_EQ(read_file(folder / "profile.sqlite"), database);
    // The time is compared with that of the file that was packed, so it has to survive both the
    // packing and the opening.
    EXPECT_EQ(fs::last_write_time(folder / "profile.sqlite"), fs::last_write_time(temp / "in/profile.sqlite"));

    // Dropping the record removes its folder.
    { PreparedBackup dropped = std::move(*opened); }
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST_F(ArchiveOpeningTest, PendingKeepsOneRecordAndReplacingItRemovesTheFirstFolder) {
    Pending pending;
    auto first = open(temp / "good.qvlbackup");
    auto second = open(temp / "good.qvlbackup");
    // Both records are alive here with folders in the same parent, so two openings of one archive
    // must not share a folder.
    ASSERT_TRUE(first && second);
    const fs::path first_folder = first->work_folder();
    const fs::path second_folder = second->work_folder();
    {
        // The guard lives until the end of this block; `held` is replaced while the lock is held.
        auto guard = pending.lock.acquire();
        ASSERT_TRUE(guard.has_value());
        pending.held = std::move(*first);
        // Moves onto a record that still owns a folder. The assignment itself has to remove that
        // folder, since no destructor of the first record runs before the checks below.
        pending.held = std::move(*second);
    }
    EXPECT_FALSE(fs::exists(first_folder));
    EXPECT_TRUE(fs::exists(second_folder / "profile.sqlite"));
    EXPECT_EQ(pending.held->work_folder(), second_folder);
    // `first` and `second` are still in scope but were moved from, so emptying `held` must be
    // enough to clear the last folder.
    pending.held.reset();
    EXPECT_TRUE(fs::is_empty(parent));
}

// One broken promise: `name` becomes the test's suffix and so must be unique and made of letters,
// digits or underscores, `edit` breaks the good archive, and `text` is the complete error
// expected.
struct BadArchive {
    std::string name;
    std::function<void(Json&, std::vector<std::pair<std::string, std::string>>&)> edit;
    std::string text;
};

// Takes SetUp and make_edited from the plain fixture and adds the parameter that TEST_P reads.
class BadArchiveTest : public ArchiveOpeningTest, public ::testing::WithParamInterface<BadArchive> {};

TEST_P(BadArchiveTest, FailsWithItsTextAndLeavesNoWorkingFolder) {
    make_edited(GetParam().edit);
    auto opened = open(temp / "edited.qvlbackup");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), GetParam().text);
    // A late failure, such as a bad digest, must clean up just as an early one does.
    EXPECT_TRUE(fs::is_empty(parent));
}

using Payloads = std::vector<std::pair<std::string, std::string>>;

// A database that has a fault the check must see.
std::string database_with(const std::string& base, std::string_view sql) {
    fakes::TempFolder temp;
    write_file(temp / "tivelark.db", base);
    auto connection = store::Connection::open(temp / "tivelark.db", false);
    EXPECT_TRUE(connection && connection->execute(sql));
    // Closed before the file is read back, so that the bytes returned include what `sql` changed.
    connection->close();
    return read_file(temp / "tivelark.db");
}

// Puts `content` in place of a payload and fixes its size and digest, so that only the content is wrong.
void replace_payload(Json& manifest, Payloads& payloads, std::size_t at, const std::string& content) {
    // file_sha256 takes a path, so the content goes through a file that disappears with this
    // folder.
    fakes::TempFolder temp;
    write_file(temp / "p", content);
    // One index serves both lists, so `payloads` and the manifest's `entries` must be in the same
    // order.
    payloads[at].second = content;
    manifest["entries"][at]["size"] = content.size();
    manifest["entries"][at]["sha256"] = *file_sha256(temp / "p");
}

// An edit should leave the rest of the archive consistent, or an earlier check answers with
// another text. That is why some cases change the manifest and the payloads together.
INSTANTIATE_TEST_SUITE_P(
    Archives, BadArchiveTest,
    ::testing::Values(
        BadArchive{"MissingKey", [](Json& m, Payloads&) { m.erase("appVersion"); }, "备份目录信息无效"},
        BadArchive{"FormatOne", [](Json& m, Payloads&) { m["format"] = "quorvelle-backup-v1"; },
                   "备份版本不受支持，请升级Quorvelle后再导入"},
        BadArchive{"VersionOne", [](Json& m, Payloads&) { m["version"] = 1; }, "备份版本不受支持，请升级Quorvelle后再导入"},
        BadArchive{"NothingSelected", [](Json& m, Payloads&) { m["selection"] = {{"data", false}, {"settings", false}}; },
                   "请至少选择数据或设置"},
        BadArchive{"SaysEncrypted", [](Json& m, Payloads&) { m["encrypted"] = true; }, "备份加密信息不一致"},
        BadArchive{"AnotherOwner", [](Json& m, Payloads&) { m["owner"] = std::string(64, 'b'); },
                   "此备份属于其他账号，请先登录导出备份时的账号"},
        BadArchive{"AnUnlistedEntry", [](Json&, Payloads& p) { p.emplace_back("payload/extra.txt", "x"); },
                   "备份文件清单不完整或包含重复内容"},
        BadArchive{"ClimbingPath", [](Json& m, Payloads&) { m["entries"][1]["path"] = "../profile.sqlite"; },
                   "备份包含无效或重复的文件路径"},
        BadArchive{"DoubledSlash", [](Json& m, Payloads&) { m["entries"][1]["path"] = "a//profile.sqlite"; },
                   "备份包含无效或重复的文件路径"},
        BadArchive{"TrailingSpace", [](Json& m, Payloads&) { m["entries"][1]["path"] = "profile.sqlite "; },
                   "备份包含无效或重复的文件路径"},
        BadArchive{"OtherCase", [](Json& m, Payloads&) { m["entries"][1]["path"] = "Profile.sqlite"; },
                   "备份包含无效或重复的文件路径"},
        BadArchive{"NameWithoutPayload",
                   [](Json& m, Payloads& p) {
                       // The listed name and the ZIP entry change together, so they still agree
                       // and the absent "payload/" prefix is what gets refused.
                       m["entries"][1]["name"] = "profile.sqlite";
                       p[1].first = "profile.sqlite";
                   },
                   "备份包含无效或重复的文件路径"},
        BadArchive{"DataNotSelected", [](Json& m, Payloads&) { m["selection"]["data"] = false; },
                   "备份内容与声明范围不一致"},
        BadArchive{"SizeMismatch", [](Json& m, Payloads&) { m["entries"][0]["size"] = 3; }, "备份内容校验失败"},
        BadArchive{"UpperCaseDigest",
                   [](Json& m, Payloads&) {
                       std::string digest = m["entries"][0]["sha256"];
                       for (char& c : digest)
                           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                       // The digest still stands for the same bytes, so a comparison that ignored
                       // case would let this archive through.
                       m["entries"][0]["sha256"] = digest;
                   },
                   "备份内容校验失败，未修改本机数据"},
        BadArchive{"MissingSelectedPayload",
                   [](Json& m, Payloads& p) {
                       // Index 1 and the last payload are both the database. List and archive
                       // still agree, but the selection goes on promising data.
                       m["entries"].erase(1);
                       p.pop_back();
                   },
                   "备份缺少必要内容"},
        BadArchive{"PreferencesPastTheLimit",
                   [](Json& m, Payloads& p) {
                       // Two quotes around kMaxPreferencesBytes - 1 letters make
                       // kMaxPreferencesBytes + 1 bytes: valid JSON, one byte past the limit. Size
                       // and digest are corrected, so they do not fail first.
                       replace_payload(m, p, 0, "\"" + std::string(kMaxPreferencesBytes - 1, 'a') + "\"");
                   },
                   "备份设置过大"}),
    [](const auto& info) { return info.param.name; });

// A command's exit code and output (stderr included).
int run(const std::string& command) {
    // Output is discarded, and input comes from /dev/null so that a program asking a question gets
    // end of file and does not wait. std::system returns a wait status, from which the exit code
    // is taken; a command ended by a signal gives -1.
    const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Adds archives with a password, from the writer and from 7-Zip. The tests that call seven_zip
// need `7zz` on the PATH; without it the expectations on its exit code fail.
class EncryptedArchiveTest : public ArchiveOpeningTest {
  protected:
    // An archive by 7-Zip, AES-256: the manifest with `encrypted` as given and the payloads, `plain`
    // among them added afterwards without a password.
    fs::path seven_zip(bool says_encrypted, const std::string& plain = "") {
        Json value = Json::parse(manifest_to_json(manifest));
        // Set apart from how the entries are really stored, so a test can make the manifest and
        // the archive disagree.
        value["encrypted"] = says_encrypted;
        const fs::path tree = temp / "tree";
        write_file(tree / "payload/preferences.json", preferences);
        write_file(tree / "payload/profile.sqlite", database);
        write_file(tree / "manifest.json", value.dump());
        // A new name for each call, 7z-1 then 7z-2, because `a` adds to an archive that already
        // exists.
        const fs::path archive = temp / ("7z-" + std::to_string(++made) + ".qvlbackup");
        std::string encrypted = "manifest.json";
        // `plain` has to equal one of these names exactly to be left out here; the manifest is
        // encrypted in either case.
        for (std::string name : {"payload/preferences.json", "payload/profile.sqlite"})
            if (name != plain)
                encrypted += " " + name;
        // Running inside `tree` makes the entry names relative, as the manifest lists them. The
        // password holds a space, hence the single quotes around it.
        EXPECT_EQ(run("cd " + tree.string() + " && 7zz a -tzip -mem=AES256 '-p" + password + "' " +
                      archive.string() + " " + encrypted),
                  0);
        if (!plain.empty()) {
            // No -p this time, so the entry joins the encrypted ones in the same archive
            // unencrypted.
            EXPECT_EQ(run("cd " + tree.string() + " && 7zz a -tzip " + archive.string() + " " + plain), 0);
        }
        return archive;
    }
    Result<PreparedBackup> open_with(const fs::path& file, std::string_view with) {
        return open_backup_archive(file, with, kOwner, parent);
    }

    // 7-Zip writes ZIP passwords of ASCII only; ours take any UTF-8.
    std::string password = "correct horse";
    int made = 0;
};

TEST_F(EncryptedArchiveTest, OursAndSevenZipsOpenWithTheRightPasswordOnly) {
    Manifest plain = manifest;
    auto packed = pack_backup_archive(temp / "aes.qvlbackup", plain,
                                      {{"profile.sqlite", temp / "in/profile.sqlite"},
                                       {"preferences.json", temp / "in/preferences.json"}},
                                      "密码 " + password);
    ASSERT_TRUE(packed.has_value()) << packed.error();
    // Must come before seven_zip below, which writes this member into its own manifest.
    manifest = *packed;
    const std::vector<std::pair<fs::path, std::string>> archives = {{temp / "aes.qvlbackup", "密码 " + password},
                                                                    {seven_zip(true), password}};
    // `password` here is the archive's own and hides the fixture's member of that name.
    for (const auto& [archive, password] : archives) {
        SCOPED_TRACE(archive.filename().string());
        auto opened = open_with(archive, password);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(opened->selection, (Selection{true, true}));
        EXPECT_EQ(opened->preferences, Json::parse(preferences));
        EXPECT_EQ(read_file(opened->work_folder() / "profile.sqlite"), database);
        EXPECT_EQ(opened->work_folder().parent_path(), parent);
        // Replacing the value with an error destroys the record, and its folder with it, while
        // `opened` is still in scope.
        opened = std::unexpected(std::string());
        EXPECT_TRUE(fs::is_empty(parent));

        // No password and a wrong one have different texts, and the first begins with a fixed
        // code.
        EXPECT_EQ(open_with(archive, "").error(), "BACKUP_PASSWORD_REQUIRED: 此备份已加密，请输入备份密码");
        EXPECT_EQ(open_with(archive, "wrong").error(), "备份密码不正确或文件已损坏");
        EXPECT_TRUE(fs::is_empty(parent));
    }
}

TEST_F(EncryptedArchiveTest, AnEncryptionFlagThatDisagreesWithTheManifestFails) {
    // Every entry is encrypted but the manifest denies it. In the next line the manifest is right
    // about itself and one payload is not encrypted, which is found later, with the payload's own
    // check.
    EXPECT_EQ(open_with(seven_zip(false), password).error(), "备份加密信息不一致");
    EXPECT_EQ(open_with(seven_zip(true, "payload/profile.sqlite"), password).error(), "备份内容校验失败");
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST_F(EncryptedArchiveTest, ADamagedAesEntryFailsItsAuthenticationCode) {
    auto packed = pack_backup_archive(temp / "aes.qvlbackup", manifest,
                                      {{"profile.sqlite", temp / "in/profile.sqlite"},
                                       {"preferences.json", temp / "in/preferences.json"}},
                                      password);
    ASSERT_TRUE(packed.has_value()) << packed.error();
    std::string bytes = read_file(temp / "aes.qvlbackup");
    // A byte in the middle of the database's ciphertext, past salt and verifier.
    const std::size_t at = bytes.find("payload/profile.sqlite") + 22 + 11 + 18 + 100;
    // The offset is 151 bytes from where the name first appears: 22 for the name, 11 for the AES
    // extra field (4 of header, 7 of body), 18 for a 16-byte salt and a 2-byte verifier, then 100
    // into the ciphertext. Flipping one bit surely changes the byte and keeps the length.
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    write_file(temp / "damaged.qvlbackup", bytes);
    // The password is right and the verifier untouched, so the text differs from that for a wrong
    // password.
    EXPECT_EQ(open_with(temp / "damaged.qvlbackup", password).error(), "备份内容损坏或磁盘空间不足");
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST_F(ArchiveOpeningTest, TheOpeningChecksInItsOrder) {
    // Not a ZIP; no manifest; a manifest one byte past the limit, and one exactly at it.
    write_file(temp / "text.qvlbackup", "this is not a zip archive at all");
    EXPECT_EQ(open(temp / "text.qvlbackup").error(), "不是有效的Quorvelle备份文件");
    EXPECT_EQ(open(temp / "missing.qvlbackup").error(), "请选择Quorvelle备份文件");
    // A folder gets the same text as a path where nothing exists.
    EXPECT_EQ(open(temp.path()).error(), "请选择Quorvelle备份文件");
    make_zip(temp / "bare.qvlbackup", {{"payload/profile.sqlite", database}});
    EXPECT_EQ(open(temp / "bare.qvlbackup").error(), "不是Quorvelle备份：缺少备份目录信息");
    make_zip(temp / "huge.qvlbackup", {{"manifest.json", std::string(kMaxManifestBytes + 1, ' ')}});
    EXPECT_EQ(open(temp / "huge.qvlbackup").error(), "备份目录信息过大");
    // Exactly at the limit the size is accepted, and the opening goes on to parse the text. Spaces
    // alone are not JSON, so the different error shows that the limit itself is allowed.
    make_zip(temp / "full.qvlbackup", {{"manifest.json", std::string(kMaxManifestBytes, ' ')}});
    EXPECT_EQ(open(temp / "full.qvlbackup").error(), "备份目录信息无效");
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST_F(ArchiveOpeningTest, OneHundredThousandEntriesPassTheCountAndOneMoreFails) {
    std::vector<std::pair<std::string, std::string>> entries;
    // None of these entries is a manifest. At the limit the opening therefore gets past the count
    // and stops at the missing manifest; with one more entry the count is reported instead, which
    // shows that it is checked first.
    for (std::size_t i = 0; i < kMaxArchiveEntries; ++i)
        entries.emplace_back("payload/" + std::to_string(i), "");
    make_zip(temp / "many.qvlbackup", entries);
    EXPECT_EQ(open(temp / "many.qvlbackup").error(), "不是Quorvelle备份：缺少备份目录信息");
    entries.emplace_back("payload/one-more", "");
    make_zip(temp / "more.qvlbackup", entries);
    EXPECT_EQ(open(temp / "more.qvlbackup").error(), "备份文件数量超过支持范围");
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST_F(ArchiveOpeningTest, TheDatabaseIsCheckedBeforeTheRecordIsGiven) {
    struct Case {
        std::string name;
        std::string sql;
        std::string text;
    };
    // Foreign keys are switched off where the statement would otherwise be refused while the fault
    // is being made. The last case expects SQLite's own message, passed on unchanged.
    const std::vector<Case> cases = {
        {"newer schema", "UPDATE app_meta SET value='18' WHERE key='schema_version'",
         "备份由更新版本创建，请先升级Quorvelle"},
        {"foreign key", "PRAGMA foreign_keys=OFF; INSERT INTO todo_local_images(id,todo_id,file_name,mime_type,byte_size,width,"
         "height,data,created_at) VALUES ('i','no such to-do','a.png','image/png',1,1,1,x'00','c')",
         "备份中的数据关联不完整，未修改本机内容"},
        {"no todos table", "PRAGMA foreign_keys=OFF; DROP TABLE todos", "no such table: todos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string broken = database_with(database, c.sql);
        // Size and digest match the broken database, so the opening gets as far as looking inside
        // it.
        make_edited([&](Json& m, Payloads& p) { replace_payload(m, p, 1, broken); });
        auto opened = open(temp / "edited.qvlbackup");
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), c.text);
        EXPECT_TRUE(fs::is_empty(parent));
    }
    // A damaged page: the integrity check fails.
    std::string damaged = database;
    // The loop below writes up to byte 8191, so a smaller database has to stop the test here.
    ASSERT_GT(damaged.size(), 8192U);
    // Overwrites bytes 4196 to 8191 and leaves the first 4096 alone, so the file still begins as a
    // SQLite database. Each byte gets the low 8 bits of i * 13: for 4196 that is 54548, which
    // leaves 20.
    for (std::size_t i = 4096 + 100; i < 8192; ++i)
        damaged[i] = static_cast<char>(i * 13);
    make_edited([&](Json& m, Payloads& p) { replace_payload(m, p, 1, damaged); });
    EXPECT_EQ(open(temp / "edited.qvlbackup").error(), "备份数据库完整性检查失败");
}

}  // namespace
}  // namespace quorvelle::backup
