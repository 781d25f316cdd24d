// Migration backups written from a live store with private content sealed as this user holds it: the
// archive checked with 7-Zip, the portable database with the sqlite3 shell, the refusals and failures
// with nothing left behind and the live store unchanged.
#include "backup/backup_creation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/archive_opening.h"
#include "commands/data_home_commands.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_attachment_protection.h"
#include "fakes/fake_autostart_registration.h"
#include "fakes/fake_window_system.h"
#include "fakes/sealing_privacy.h"
#include "notes/attachment_owners.h"
#include "notes/image_reads.h"
#include "privacy/private_codec.h"
#include "store/data_home_layout.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::read_file;
using fakes::write_file;

constexpr std::string_view kPassword = "correct horse 马";
// The plain key behind the lock's verifier. The seed stores it sealed, and the portable copy must
// hold exactly these bytes in base64.
constexpr std::array<std::uint8_t, 4> kVerifierKey = {'k', 'e', 'y', '!'};

// Returns the raw status from pclose, not the exit code: an exit code of 1 typically arrives as
// 256. Callers therefore compare it only with 0. Output is appended as C strings, which suits the
// text these tools print.
std::pair<int, std::string> shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, ""};
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
        output += buffer.data();
    return {::pclose(pipe), output};
}

// Single quotes keep spaces and other special characters from the shell, as long as the path has
// no single quote itself.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The query stands in double quotes, so it must not contain any, nor a dollar sign or backtick
// that the shell would expand; SQL strings use single quotes. Trailing newlines are cut so that an
// answer compares equal to a plain literal.
std::string sql(const fs::path& database, const std::string& query) {
    auto [code, out] = shell("sqlite3 -batch " + quoted(database) + " \"" + query + "\"");
    EXPECT_EQ(code, 0) << out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The key folder comes first, so that the sealer's key file has a place when the layer is made.
struct KeyFolder {
    fakes::TempFolder keys;
};
// Bases are built in the order listed, so the folder exists before SealingPrivacy receives a path
// in it, and is destroyed after it. As a member of this class the folder would be built too late.
class TestSealer : private KeyFolder, public fakes::SealingPrivacy {
  public:
    TestSealer() : SealingPrivacy(keys.path() / "key") {}
};

// Gives the time as it appears in a backup's name, in local time: half past ten and 20 seconds on
// 1 March 2025 is "20250301_103020".
std::string local_stamp(std::time_t at) {
    std::tm local{};
    ::localtime_r(&at, &local);
    std::array<char, 32> text{};
    return std::string(text.data(), std::strftime(text.data(), text.size(), "%Y%m%d_%H%M%S", &local));
}

class BackupCreationTest : public commands::fixtures::DataSpaceFixture<TestSealer> {
  protected:
    // The seed comes last because it writes through the store that the base SetUp prepares. The
    // shortcut map returned here is fixed, so the preferences test knows what to expect under
    // "device".
    void SetUp() override {
        serve({export_migration_backup_command(
            {protection,
             [](commands::AppHandle&) -> Result<std::map<std::string, std::string>> {
                 return std::map<std::string, std::string>{{"quickAdd", "Ctrl+Alt+N"}};
             },
             autostart})});
        DataSpaceFixture::SetUp();
        app.registry.manage(app_data);
        // The cast hands the fake over as its interface type instead of its own.
        app.registry.manage(std::static_pointer_cast<platform::WindowSystem>(windows));
        app_data->path = temp.path() / "app-data";
        fs::create_directories(app_data->path);
        seed();
    }

    // The folder is not created here. A successful export has to create it, and the refusal test
    // takes its absence as proof that nothing was written.
    [[nodiscard]] fs::path chosen() const { return temp.path() / "备份目标"; }
    [[nodiscard]] fs::path live() const { return temp.path() / store::kDatabaseFileName; }

    // The purpose ties a sealed text to its place: a note and its revisions use the note's id,
    // while sync history uses a prefix and the row's id. value() throws if sealing fails, so a
    // broken seed stops the test at once.
    std::string seal(std::string_view text, std::string_view purpose) {
        return privacy->codec().protect_private_text(text, purpose).value();
    }

    // Two notes (one sealed, with a sealed revision, picture and editor file), a group, an older-list
    // note, three to-dos, two lists, the lock's configuration, the six sync tables and the sync history.
    void seed() {
        const std::string note = "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,"
                                 "is_floating,float_width,float_height,is_float_pinned,is_archived,tag_ids_json,"
                                 "title_references_json) VALUES ";
        // Six and four plain bytes, matching the sizes stored in the rows. The unpacked copy must
        // show them as 504E47010203 and 444F4309.
        const std::vector<std::uint8_t> picture = {'P', 'N', 'G', 1, 2, 3};
        const std::vector<std::uint8_t> file = {'D', 'O', 'C', 9};
        sealed_picture = privacy->codec().seal_private_image(picture, "a1").value();
        // Editor files are sealed by the attachment protection and pictures by the privacy codec,
        // so an export has to open both kinds.
        sealed_file = notes::protect_private_attachment(protection, file, "e1").value();
        const std::string verifier = privacy::encode_base64(
            privacy->codec().dpapi_protect(kVerifierKey, privacy::kVerifierEntropy, privacy::Direction::protect).value());
        with_store([&](store::Store& store) {
            auto& c = store.connection();
            // One sealed note, one open note and a group. The group shares the table but has kind
            // 1, and does not count as a note in the manifest.
            store::testing::exec(c, note + "('n1','日记',0,0,'" + seal("绝密内容", "n1") +
                                        "','c','u',0,300,340,0,0,'[]','[]'),('n2','清单',0,1,'公开内容','c','u',0,300,"
                                        "340,0,0,'[]','[]'),('g1','分组',1,2,'','c','u',0,300,340,0,0,'[]','[]')");
            store::testing::exec(c, "INSERT INTO note_revisions(category_id,content,saved_at) VALUES('n1','" +
                                        seal("旧版本", "n1") + "',1),('n2','旧公开',2)");
            store::testing::exec(c, "INSERT INTO legacy_notes VALUES('l1','旧便签','" + seal("旧私密", "l1") +
                                        "','c','u',0)");
            store::testing::exec(c,
                                 "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,"
                                 "priority,category_id) VALUES('t1','a',0,'c',0,'',0,0,''),('t2','b',1,'c',0,'',1,0,''),"
                                 "('t3','c',0,'c',0,'',2,0,'')");
            // Sealed bytes are bound as a parameter because they can hold any value, including
            // zeros. The assertions leave only this lambda, not the seed.
            auto insert_blob = [&](const std::string& statement, const std::vector<std::uint8_t>& bytes) {
                auto prepared = c.prepare(statement);
                ASSERT_TRUE(prepared.has_value());
                ASSERT_TRUE(prepared->bind_blob(1, bytes).has_value());
                ASSERT_TRUE(prepared->step().has_value());
            };
            insert_blob("INSERT INTO note_attachments VALUES('a1','n1','p.png','image/png',6,1,1,?1,'c')",
                        sealed_picture);
            insert_blob("INSERT INTO editor_files(id,note_id,file_name,extension,byte_size,data) "
                        "VALUES('e1','n1','d.docx','docx',4,?1)",
                        sealed_file);
            store::testing::exec(
                c, R"(INSERT OR REPLACE INTO app_settings VALUES(1,'{"todoLists":[{"id":"a"},{"id":"b"}],)"
                   R"("noteLibraryData":{"x":1},"theme":"dark","fontSize":14,"cloud":{"token":"t"},"migration":{"m":1}}'))");
            // The configuration is set in memory and then saved from there, so the store's state
            // and its app_meta row agree.
            store.privacy().config.verifier = verifier;
            store.privacy().config.salt = "salt";
            store.privacy().config.protected_notes = {"n1"};
            store::testing::exec(c, "INSERT OR REPLACE INTO app_meta VALUES('privacy-lock-v1','" +
                                        privacy::serialize_privacy_config(store.privacy().config) + "')");
            // The verification is a deadline, here an hour ahead. Exporting protected content is
            // refused once it is missing.
            store.privacy().export_verification = std::chrono::steady_clock::now() + std::chrono::hours(1);
            // One row in each of the six sync tables, so that finding them empty in the copy means
            // they were cleared.
            store::testing::exec(c,
                                 "INSERT OR REPLACE INTO cloud_meta VALUES(1,'{}');"
                                 "INSERT INTO cloud_records VALUES('k','o',NULL);"
                                 "INSERT INTO cloud_outbox(op_id,key,payload) VALUES('op','k','p');"
                                 "INSERT INTO cloud_conflicts VALUES('k','r',NULL);"
                                 "INSERT INTO cloud_baselines VALUES(1,'b');"
                                 "INSERT INTO cloud_resolution_outbox VALUES('c','k');");
            // The history tables are treated differently from the six above: their rows stay in
            // the backup, with the payloads unsealed.
            store::testing::exec(c, "INSERT INTO cloud_versions VALUES('v1','note','n1','c','" +
                                        seal("版本内容", "sync:version:v1") + "',1)");
            store::testing::exec(c, "INSERT INTO cloud_version_parts VALUES('p1','" +
                                        seal("分片内容", "sync:history-part:p1") + "')");
            // Free pages in the live file, which the portable copy must not carry.
            store::testing::exec(c, "CREATE TABLE scratch(b BLOB); INSERT INTO scratch VALUES(zeroblob(200000));"
                                    "DROP TABLE scratch;");
        });
    }

    Json selection(bool data, bool settings) { return Json{{"data", data}, {"settings", settings}}; }

    Outcome export_backup(Json args, const std::string& caller = "main") {
        return call("export_migration_backup", std::move(args), caller);
    }
    Json args(bool data, bool settings, std::string_view password = kPassword) {
        return Json{{"selection", selection(data, settings)},
                    {"password", std::string(password)},
                    {"directory", chosen().string()},
                    {"frontend", Json{{"tivelark-theme", "dark"}}}};
    }

    // Everything of the live store as text, and the files around it.
    std::string live_dump() {
        // The dump compares content, not file bytes: rows, tables and triggers show up in it,
        // while free pages and the page layout do not.
        auto [code, out] = shell("sqlite3 -batch " + quoted(live()) + " .dump");
        EXPECT_EQ(code, 0) << out;
        return out;
    }

    // Names in a folder that a backup may leave: backups, temporary files, work folders.
    static std::vector<std::string> leftovers(const fs::path& folder) {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".qvlbackup") || name.ends_with(".qvlbackup.partial") || name.starts_with(".qvl-"))
                names.push_back(name);
        }
        // Directory order is unspecified, so the names are sorted to compare with fixed lists.
        std::ranges::sort(names);
        return names;
    }

    // The one temporary backup file in a folder.
    static fs::path partial_in(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().string().ends_with(".qvlbackup.partial"))
                return entry.path();
        // Records the failure and still returns a path, so that a hook calling this can run to its
        // end.
        ADD_FAILURE() << "no temporary file in " << folder;
        return folder / "missing";
    }

    fs::path unpack(const fs::path& backup, std::string_view password) {
        const fs::path out = temp.path() / "unpacked";
        // The same folder serves each call. Clearing it first keeps old files out of the result
        // and 7-Zip from asking whether to overwrite them. Paths from an earlier call are gone
        // after this.
        fs::remove_all(out);
        const std::string with = password.empty() ? "" : " '-p" + std::string(password) + "'";
        auto [code, text] = shell("7zz x" + with + " -o" + quoted(out) + " " + quoted(backup));
        EXPECT_EQ(code, 0) << text;
        return out;
    }

    // Reads through the guard in held, so hold() has to run first. The hook is called with each
    // step's name as the backup reaches it, and an error it returns ends the backup.
    BackupSources sources(std::function<Result<>(BackupStep)> hook = {}) {
        return {held->slot().store.value(), *privacy, protection, std::move(hook)};
    }
    // The request always carries the password, so backups made this way are encrypted, whichever
    // parts are chosen.
    BackupRequest request(const fs::path& directory, Selection parts = {true, true}) {
        return {std::string(commands::fixtures::kDataSpace), directory.string(), parts, std::string(kPassword),
                Json::object()};
    }
    // Takes the store's lock and keeps it until held is reset or the fixture ends. The tests that
    // use it call create_backup_archive directly and do not go through the command. The assertion
    // leaves only this helper.
    void hold() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        held.emplace(std::move(*guard));
    }

    fakes::FakeAttachmentProtection protection;
    fakes::FakeAutostartRegistration autostart;
    std::shared_ptr<commands::AppDataFolder> app_data = std::make_shared<commands::AppDataFolder>();
    std::shared_ptr<fakes::FakeWindowSystem> windows = std::make_shared<fakes::FakeWindowSystem>();
    std::vector<std::uint8_t> sealed_picture;
    std::vector<std::uint8_t> sealed_file;
    // Declared last, so the lock is released before the other members and the base fixture are
    // destroyed.
    std::optional<commands::StoreGuard> held;
};

TEST_F(BackupCreationTest, AFullBackupIsEncryptedEntryByEntryAndHoldsAPortableCopy) {
    // Taken after the seed and compared at the end, so a change that the export made to the live
    // content would show.
    const std::string before = live_dump();
    const Outcome written = export_backup(args(true, true));
    ASSERT_TRUE(written.ok) << written.value;
    const fs::path backup(written.value.get<std::string>());
    EXPECT_EQ(backup.parent_path(), chosen());
    EXPECT_TRUE(backup.filename().string().starts_with("Quorvelle_完整备份_")) << backup;
    // The finished backup is the only file: the temporary archive is gone from the chosen folder,
    // and no work folder remains here or in the data folder.
    EXPECT_EQ(leftovers(chosen()), std::vector<std::string>{backup.filename().string()});
    EXPECT_EQ(leftovers(temp.path()), std::vector<std::string>{});

    // The layout as 7-Zip sees it: three entries in order, each AES-256 over deflate, private, at the DOS epoch.
    auto [code, listing] = shell("7zz l -slt '-p" + std::string(kPassword) + "' " + quoted(backup));
    ASSERT_EQ(code, 0) << listing;
    std::vector<std::string> paths;
    // "\nPath = " is 8 characters long, so the value starts at at + 8 and runs to the next
    // newline. For "\nPath = manifest.json\n" at 0 that newline is at 21, which leaves 21 - 0 - 8
    // = 13 characters.
    for (std::size_t at = listing.find("\nPath = "); at != std::string::npos; at = listing.find("\nPath = ", at + 1))
        paths.push_back(listing.substr(at + 8, listing.find('\n', at + 1) - at - 8));
    ASSERT_FALSE(paths.empty());
    paths.erase(paths.begin());  // the archive itself
    EXPECT_EQ(paths, (std::vector<std::string>{"payload/preferences.json", "payload/profile.sqlite", "manifest.json"}));
    // Each line must appear exactly three times, once for each entry, so a single entry with
    // another method, date or mode fails the count.
    for (const char* line : {"Method = AES-256 Deflate", "Modified = 1980-01-01 00:00:00", "Attributes =  -rw-------", "Host OS = Unix", "Encrypted = +"}) {
        std::size_t count = 0;
        for (std::size_t at = listing.find(line); at != std::string::npos; at = listing.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 3U) << line << "\n" << listing;
    }
    // No password is given and standard input is empty, so 7-Zip cannot get one and has to fail.
    EXPECT_NE(shell("7zz t " + quoted(backup) + " </dev/null").first, 0);

    const fs::path out = unpack(backup, kPassword);
    const fs::path copy = out / "payload/profile.sqlite";
    // The copy must not carry this trigger. The revision check below complements it: rewriting the
    // notes as plain text has to leave just the two seeded revisions.
    EXPECT_EQ(sql(copy, "SELECT count(*) FROM sqlite_master WHERE name='preserve_note_content_before_update'"), "0");
    EXPECT_EQ(sql(copy, "SELECT content FROM categories WHERE id='n1'"), "绝密内容");
    EXPECT_EQ(sql(copy, "SELECT content FROM categories WHERE id='n2'"), "公开内容");
    EXPECT_EQ(sql(copy, "SELECT group_concat(content,'|') FROM note_revisions ORDER BY id"), "旧版本|旧公开");
    EXPECT_EQ(sql(copy, "SELECT content FROM legacy_notes"), "旧私密");
    EXPECT_EQ(sql(copy, "SELECT hex(data) FROM note_attachments"), "504E47010203");
    EXPECT_EQ(sql(copy, "SELECT hex(data) FROM editor_files"), "444F4309");
    // The lock's configuration moves to another key in the copy. Its verifier is there without the
    // seal of this machine's user, while the salt and the list of protected notes stay as they
    // were.
    EXPECT_EQ(sql(copy, "SELECT count(*) FROM app_meta WHERE key='privacy-lock-v1'"), "0");
    auto portable = privacy::read_privacy_config(
        sql(copy, "SELECT value FROM app_meta WHERE key='backup-portable-privacy'"));
    ASSERT_TRUE(portable.has_value()) << portable.error();
    EXPECT_EQ(portable->verifier, privacy::encode_base64(kVerifierKey));
    EXPECT_EQ(portable->protected_notes, std::set<std::string>{"n1"});
    EXPECT_EQ(portable->salt, "salt");
    for (const char* table : {"cloud_meta", "cloud_records", "cloud_outbox", "cloud_conflicts", "cloud_baselines",
                              "cloud_resolution_outbox"})
        EXPECT_EQ(sql(copy, std::string("SELECT count(*) FROM ") + table), "0") << table;
    EXPECT_EQ(sql(copy, "SELECT payload FROM cloud_versions"), "版本内容");
    EXPECT_EQ(sql(copy, "SELECT payload FROM cloud_version_parts"), "分片内容");
    const Json settings = Json::parse(sql(copy, "SELECT json FROM app_settings"));
    EXPECT_FALSE(settings.contains("cloud"));
    EXPECT_FALSE(settings.contains("migration"));
    // With both parts chosen, the settings row in the copy keeps its preferences too. With data
    // alone they are taken out, as the next test shows.
    EXPECT_EQ(settings.value("theme", ""), "dark");
    EXPECT_EQ(settings["todoLists"].size(), 2U);
    EXPECT_EQ(sql(copy, "PRAGMA freelist_count"), "0");
    EXPECT_EQ(sql(copy, "PRAGMA integrity_check"), "ok");

    // The preferences and the manifest's counts, counted by hand from the seed.
    const Json preferences = Json::parse(read_file(out / "payload/preferences.json"));
    // Only preferences are listed here; the to-do lists and the note library data stay in the
    // database.
    EXPECT_EQ(preferences["settings"], (Json{{"fontSize", 14}, {"theme", "dark"}}));
    EXPECT_EQ(preferences["device"]["frontend"], (Json{{"tivelark-theme", "dark"}}));
    EXPECT_EQ(preferences["device"]["shortcuts"], (Json{{"quickAdd", "Ctrl+Alt+N"}}));
    const Json manifest = Json::parse(read_file(out / "manifest.json"));
    // To-dos t1 to t3 give 3 and lists a and b give 2. The notes are n1 and n2, without the group
    // g1 or the older-list note l1. The one image is a1; the editor file e1 does not count.
    EXPECT_EQ(manifest["counts"], (Json{{"todos", 3}, {"notes", 2}, {"lists", 2}, {"images", 1}}));
    EXPECT_EQ(manifest["encrypted"], true);
    EXPECT_EQ(manifest["owner"], commands::fixtures::kDataSpace);

    // The live store is only read: still sealed, its lock configuration and sync state in place.
    EXPECT_EQ(live_dump(), before);
    EXPECT_TRUE(privacy::is_sealed_text(sql(live(), "SELECT content FROM categories WHERE id='n1'")));

    // What a restore would open gives the same counts and parts.
    auto opened = open_backup_archive(backup, kPassword, commands::fixtures::kDataSpace, temp.path());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->counts, manifest["counts"]);
    EXPECT_EQ(opened->selection, (Selection{true, true}));
}

TEST_F(BackupCreationTest, EachPartAloneHoldsOnlyWhatItNames) {
    struct Case {
        std::string name;
        bool data;
        bool settings;
        std::string password;
        std::string kind;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"data only, no password", true, false, "", "数据备份", {"payload/profile.sqlite", "manifest.json"}},
        {"settings only", false, true, std::string(kPassword), "设置备份",
         {"payload/preferences.json", "manifest.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the chosen folder, so no backup from the case before can be
        // left in it.
        fs::remove_all(chosen());
        const Outcome written = export_backup(args(c.data, c.settings, c.password));
        ASSERT_TRUE(written.ok) << written.value;
        const fs::path backup(written.value.get<std::string>());
        EXPECT_TRUE(backup.filename().string().starts_with("Quorvelle_" + c.kind + "_")) << backup;
        const std::string with = c.password.empty() ? "" : " '-p" + c.password + "'";
        auto [code, listing] = shell("7zz l -slt" + with + " " + quoted(backup));
        ASSERT_EQ(code, 0) << listing;
        // Comparing the two conditions covers both directions: without a password the word must be
        // missing, and with one it must be there.
        EXPECT_EQ(listing.find("AES") == std::string::npos, c.password.empty()) << listing;
        EXPECT_EQ(listing.find("Encrypted = +") == std::string::npos, c.password.empty()) << listing;
        for (const std::string& entry : c.entries)
            EXPECT_NE(listing.find("Path = " + entry + "\n"), std::string::npos) << entry;
        const fs::path out = unpack(backup, c.password);
        const Json manifest = Json::parse(read_file(out / "manifest.json"));
        EXPECT_EQ(manifest["encrypted"], !c.password.empty());
        // The manifest does not list itself, so one is added: the data backup has 1 listed entry
        // and 2 in the archive.
        EXPECT_EQ(manifest["entries"].size() + 1, c.entries.size());
        if (c.data) {
            // Data settings only: no device preference, no "cloud" or "migration".
            const Json settings = Json::parse(sql(out / "payload/profile.sqlite", "SELECT json FROM app_settings"));
            // The whole object is compared, so a theme, font size, cloud or migration key that was
            // left in would fail.
            EXPECT_EQ(settings, (Json{{"noteLibraryData", {{"x", 1}}}, {"todoLists", {{{"id", "a"}}, {{"id", "b"}}}}}));
            EXPECT_EQ(shell("7zz t " + quoted(backup)).first, 0);
        } else {
            EXPECT_EQ(manifest["counts"], Json::object());
        }
    }
}

// Each case changes the state or the arguments in one way, expects a fixed answer and no trace on
// disk, and is then undone at the end of the loop. The last call shows that the same store can
// export once it is verified again.
TEST_F(BackupCreationTest, RefusalsWriteNothingAndLeaveTheStoreAsItWas) {
    const std::string before = live_dump();
    struct Case {
        std::string name;
        std::function<void()> arrange;
        Json arguments;
        std::string caller;
        std::string answer;  // empty: an argument error of that key
        std::string argument = {};
    };
    // These two start from arguments that would succeed, so the one key removed or replaced is the
    // reason for the refusal.
    auto without = [&](const char* key) {
        Json a = args(true, true);
        a.erase(key);
        return a;
    };
    auto with = [&](const char* key, Json value) {
        Json a = args(true, true);
        a[key] = std::move(value);
        return a;
    };
    auto no_verification = [&] {
        with_store([](store::Store& store) { store.privacy().export_verification.reset(); });
    };
    // The verifier and salt stay in the configuration while the list of protected notes is
    // emptied. A lock password alone must therefore be enough to require verification.
    auto only_a_password = [&] {
        with_store([](store::Store& store) {
            store.privacy().export_verification.reset();
            store.privacy().config.protected_notes.clear();
        });
    };
    auto restore_pending = [&] { write_file(temp.path() / store::kRestoreMarkerName, "sealed"); };
    auto no_space = [&] {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().space_id.reset();
    };
    // The oversized frontend value is as long as the limit itself, so its key and the JSON around
    // it push the total over. The case without a data space asks for settings only, so even a
    // backup without the database needs an open space.
    const std::vector<Case> cases = {
        {"neither part", [] {}, with("selection", selection(false, false)), "main", "请至少选择数据或设置"},
        {"a relative folder", [] {}, with("directory", "备份"), "main", "请选择有效的备份保存位置"},
        {"an empty folder", [] {}, with("directory", ""), "main", "请选择有效的备份保存位置"},
        {"the settings window", [] {}, args(true, true), "settings", "请在主面板的设置－数据中操作"},
        {"a selection without settings", [] {}, with("selection", Json{{"data", true}}), "main", "", "selection"},
        {"a selection of texts", [] {}, with("selection", Json{{"data", "yes"}, {"settings", false}}), "main", "",
         "selection"},
        {"no selection", [] {}, without("selection"), "main", "", "selection"},
        {"a frontend list", [] {}, with("frontend", Json::array({"a"})), "main", "", "frontend"},
        {"a frontend of numbers", [] {}, with("frontend", Json{{"a", 1}}), "main", "", "frontend"},
        {"this machine's settings past 4 MiB", [] {},
         with("frontend", Json{{"tivelark-theme", std::string(kFrontendSizeLimit, 'x')}}), "main",
         std::string(kFrontendTooLargeText)},
        {"protected notes, no verification", no_verification, args(true, false), "main",
         std::string(notes::kExportVerificationNeeded)},
        {"a lock password, no verification", only_a_password, args(true, true), "main",
         std::string(notes::kExportVerificationNeeded)},
        {"a restore pending", restore_pending, args(true, true), "main", std::string(commands::kRestorePendingText)},
        {"no data space", no_space, args(false, true), "main", std::string(commands::kAccountDataLockedText)},
        {"the program quitting", [&] { app.main_stopped = true; }, args(true, true), "main",
         std::string(kBackupUnavailableText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const Outcome refused = export_backup(c.arguments, c.caller);
        EXPECT_FALSE(refused.ok);
        // Asserted because the next lines read the value as a string, which throws for another
        // type.
        ASSERT_TRUE(refused.value.is_string()) << refused.value;
        if (c.answer.empty())
            EXPECT_TRUE(refused.value.get<std::string>().starts_with("invalid args `" + c.argument + "`"))
                << refused.value;
        else
            EXPECT_EQ(refused.value, Json(c.answer));
        // The chosen folder must not even have been created, so the refusal comes before any
        // preparation on disk.
        EXPECT_FALSE(fs::exists(chosen()));
        EXPECT_EQ(leftovers(temp.path()), std::vector<std::string>{});
        // Back to the seeded state for the next case.
        fs::remove(temp.path() / store::kRestoreMarkerName);
        app.main_stopped = false;
        {
            // Resets what the arrangements may have changed, whichever case ran. The inner block
            // releases the lock before the next case, which may need it for its own arrangement.
            auto guard = state->lock_store();
            ASSERT_TRUE(guard.has_value());
            guard->slot().space_id = std::string(commands::fixtures::kDataSpace);
            guard->slot().store->privacy().config.protected_notes = {"n1"};
            guard->slot().store->privacy().export_verification =
                std::chrono::steady_clock::now() + std::chrono::hours(1);
        }
    }
    EXPECT_EQ(live_dump(), before);

    // Verified again, the same call writes its backup.
    no_verification();
    with_store([](store::Store& store) {
        store.privacy().export_verification = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    });
    EXPECT_TRUE(export_backup(args(true, false)).ok);
}

// Both a finished backup and a leftover temporary file make a name count as taken. The backup then
// moves to the next number, and the files that were there keep their content.
TEST_F(BackupCreationTest, TakenNamesAndLeftoverTemporaryFilesMoveTheBackupToTheNextNumber) {
    struct Case {
        std::string name;
        std::vector<std::string> present;  // suffixes of files there before, under every second of the run
        std::string suffix;
    };
    const std::vector<Case> cases = {
        {"plain name taken", {".qvlbackup"}, "_1.qvlbackup"},
        {"plain and _1 taken", {".qvlbackup", "_1.qvlbackup"}, "_2.qvlbackup"},
        {"a leftover temporary file", {".qvlbackup.partial"}, "_1.qvlbackup"},
        {"taken, then a leftover", {".qvlbackup", "_1.qvlbackup.partial"}, "_2.qvlbackup"},
    };
    hold();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(chosen());
        // The name carries the second of the export: cover this one and the next few.
        const std::time_t now = std::time(nullptr);
        // Four seconds are covered, the current one and the next three. A backup that started
        // later would find its plain name free and fail the suffix check.
        for (std::time_t at = now; at < now + 4; ++at)
            for (const std::string& suffix : c.present)
                write_file(chosen() / ("Quorvelle_数据备份_" + local_stamp(at) + suffix), "someone else's");
        // Data alone is requested so that the name starts with the same words as the files planted
        // above.
        auto written = create_backup_archive(sources(), request(chosen(), {true, false}));
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_TRUE(written->filename().string().ends_with(c.suffix)) << *written;
        for (const auto& entry : fs::directory_iterator(chosen()))
            if (entry.path() != *written) {
                EXPECT_EQ(read_file(entry.path()), "someone else's") << entry.path();
            }
    }
}

// A file that takes the backup's name between the claim and the rename is kept; the backup takes the
// next number.
TEST_F(BackupCreationTest, TheRenameNeverReplacesAFileThatAppearedMeanwhile) {
    hold();
    fs::path taken;
    // At the rename step the archive is complete under its temporary name. Cutting ".partial" from
    // that name gives the name about to be taken, and the hook puts a file there at the last
    // moment.
    auto written = create_backup_archive(sources([&](BackupStep at) -> Result<> {
                                             if (at != BackupStep::rename)
                                                 return {};
                                             std::string name = partial_in(chosen()).filename().string();
                                             name.resize(name.size() - std::string_view(".partial").size());
                                             taken = chosen() / name;
                                             write_file(taken, "arrived meanwhile");
                                             return {};
                                         }),
                                         request(chosen()));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(read_file(taken), "arrived meanwhile");
    // ".qvlbackup" is 10 characters long; cutting it off and adding "_1.qvlbackup" gives the next
    // name in the series.
    EXPECT_EQ(written->string(), taken.string().substr(0, taken.string().size() - 10) + "_1.qvlbackup");
    // The file that arrived and the backup itself, with no temporary file left over.
    EXPECT_EQ(leftovers(chosen()).size(), 2U);
}

TEST_F(BackupCreationTest, AFailureAtAnyStepLeavesNoFileBehind) {
    const std::string before = live_dump();
    hold();
    // Fails each step in turn through the hook. The hook's text has to come back unchanged, and
    // both folders must be clean each time, whatever the earlier steps had already written.
    for (BackupStep failing : {BackupStep::work_folder, BackupStep::portable_database, BackupStep::preferences,
                               BackupStep::archive, BackupStep::proof, BackupStep::rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        auto written = create_backup_archive(sources([&](BackupStep at) -> Result<> {
                                                 if (at == failing)
                                                     return std::unexpected(std::string("磁盘已满"));
                                                 return {};
                                             }),
                                             request(chosen()));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), "磁盘已满");
        EXPECT_EQ(leftovers(chosen()), std::vector<std::string>{});
        EXPECT_EQ(leftovers(temp.path()), std::vector<std::string>{});
    }
    // A proof that fails on its own: the archive is damaged between the writing and the proof.
    auto written = create_backup_archive(sources([&](BackupStep at) -> Result<> {
                                             if (at != BackupStep::proof)
                                                 return {};
                                             std::string bytes = read_file(partial_in(chosen()));
                                             bytes[bytes.size() / 2] ^= 0x55;
                                             write_file(partial_in(chosen()), bytes);
                                             return {};
                                         }),
                                         request(chosen()));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(leftovers(chosen()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(temp.path()), std::vector<std::string>{});
    // The guard is given up before the store is dumped for the comparison.
    held.reset();
    EXPECT_EQ(live_dump(), before);
}

// A folder under `base` whose path has exactly `units` UTF-16 units: one character past U+FFFF (two
// units, four bytes), then `filler` (one unit each) in names short enough for the file system.
fs::path folder_of_units(const fs::path& base, std::size_t units, std::string_view filler) {
    std::string text = base.string() + "/😀";
    // The separator is one unit and the emoji two, hence the 3. The base is counted in bytes,
    // which equals its units only for an ASCII path. A base already longer than the target is not
    // shortened.
    std::size_t count = base.string().size() + 3;
    for (std::size_t in_name = 1; count < units; ++count) {
        // A name ends after 60 characters, and the separator counts as one unit like the filler.
        // With a three-byte filler a name takes about 180 bytes, under the usual limit of 255 for
        // one name.
        if (in_name == 60) {
            text += "/";
            in_name = 0;
        } else {
            text += filler;
            ++in_name;
        }
    }
    return text;
}

// Paths of 220 and 221 units stand on either side of the limit at which the work folder moves. The
// backup itself still goes to the chosen folder in all three cases.
TEST_F(BackupCreationTest, ALongFolderPathMovesOnlyTheWorkFolderIntoTheDataFolder) {
    struct Case {
        std::size_t units;
        std::string_view filler;
        bool in_data_folder;
    };
    hold();
    // The third: few units, but CJK names make the bytes of the work database's path pass SQLite's limit.
    for (const Case& c : {Case{220, "a", false}, Case{221, "a", true}, Case{200, "长", true}}) {
        SCOPED_TRACE(c.units);
        const fs::path directory = folder_of_units(temp.path() / "long", c.units, c.filler);
        std::vector<std::string> in_data, in_chosen;
        auto written = create_backup_archive(sources([&](BackupStep at) -> Result<> {
                                                 // Looks while the work folder is in use, because it
                                                 // is gone by the time the call returns.
                                                 if (at == BackupStep::portable_database) {
                                                     in_data = leftovers(temp.path());
                                                     in_chosen = leftovers(directory);
                                                 }
                                                 return {};
                                             }),
                                             request(directory));
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(written->parent_path(), directory);
        // Exactly one of the two folders holds the work folder. The counts also show that the
        // temporary archive has not been started at this step, as it would be listed too.
        EXPECT_EQ(in_data.size(), c.in_data_folder ? 1U : 0U);
        EXPECT_EQ(in_chosen.size(), c.in_data_folder ? 0U : 1U);
        // Wherever the work folder was, it is removed, and only the finished backup remains.
        EXPECT_EQ(leftovers(temp.path()), std::vector<std::string>{});
        EXPECT_EQ(leftovers(directory), std::vector<std::string>{written->filename().string()});
    }
}

}  // namespace
}  // namespace quorvelle::backup
