/*
 * Runs the commands that prepare and cancel a migration backup, and checks what they leave in
 * memory and on disk. A successful prepare opens an archive into a working folder in the data
 * folder and puts a record with a new token into a shared Pending; cancel drops that record
 * together with its folder. The first fixture drives cancel alone over a hand-made record. The
 * second packs real archives from the store's database and wraps the opening in a hook, so a test
 * can act while an archive is being opened. Both register the Pending with the app before a
 * command runs and keep their own pointer to it, which is how the tests see the result.
 */
#include "backup/backup_commands.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attachments/local_remark_commands.h"
#include "backup/archive_writer.h"
#include "backup/pending_backup.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"
#include "store/data_home_layout.h"
#include "store/file_replacement.h"
#include "util/task_pool.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::read_file;
using fakes::write_file;

class CancelMigrationBackupTest : public ::testing::Test {
  protected:
    void SetUp() override { app.registry.manage(pending); }

    // Each call builds a dispatcher that knows only the cancel command, and waits for one reply.
    // The expectations do not stop the function, so the empty check keeps front() from being
    // called on an empty list when no reply came.
    commands::Outcome call(const std::string& caller) {
        fakes::ReplyRecorder replies;
        commands::Dispatcher dispatcher(app, pool, {cancel_migration_backup_command()});
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation("cancel_migration_backup", Json::object(), caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcomes = replies.outcomes();
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    fakes::TempFolder temp;
    fakes::FakeApp app;
    // Declared after the app and so destroyed before it.
    util::TaskPool pool{1};
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
};

TEST_F(CancelMigrationBackupTest, DropsTheHeldRecordWithItsFolderOnlyFromTheMainPanel) {
    auto folder = store::create_backup_work_folder(temp.path());
    ASSERT_TRUE(folder.has_value());
    // The record is made from the folder alone, without a prepare, so this test depends on nothing
    // but the cancel command.
    pending->held.emplace(*folder);

    // The refusal has to come before anything is dropped: the record and its folder are both still
    // there afterwards.
    const commands::Outcome refused = call("settings");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, Json("请在主面板的设置－数据中操作"));
    EXPECT_TRUE(pending->held.has_value());
    EXPECT_TRUE(fs::exists(*folder));

    const commands::Outcome cancelled = call("main");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, Json(nullptr));
    EXPECT_FALSE(pending->held.has_value());
    EXPECT_FALSE(fs::exists(*folder));

    // Nothing held: null all the same.
    const commands::Outcome again = call("main");
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.value, Json(nullptr));
}

// The working folders in the data folder.
std::vector<fs::path> work_folders(const fs::path& data) {
    // Directory order is unspecified, so callers rely on position only where they expect a single
    // folder.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().filename().string().starts_with(".qvl-"))
            found.push_back(entry.path());
    return found;
}

// The open data space's own backup of its database (with `filler` bytes of incompressible data), for
// its owner, in "in/good.qvlbackup" outside the data folder.
class PrepareMigrationBackupTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    PrepareMigrationBackupTest() {
        auto list = attachments::local_remark_commands();
        // The lambda stands in for the opening and reads during_opening when it is called, not
        // when it is built, so a test can set the hook after the fixture exists. It then passes
        // its arguments on to the real opening.
        list.push_back(prepare_migration_backup_command(
            [this](const fs::path& path, std::string_view password, std::string_view owner, const fs::path& parent) {
                if (during_opening)
                    during_opening();
                return open_backup_archive(path, password, owner, parent);
            }));
        list.push_back(cancel_migration_backup_command());
        serve(std::move(list));
    }
    void SetUp() override {
        DataSpaceFixture::SetUp();
        app.registry.manage(pending);
        // This one to-do is what the manifest's count of 1 refers to, and the one that the save
        // test attaches its remark to.
        run("INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
            "steps_json,deleted_at) VALUES('t1','t',0,'t',0,'',0,0,'work','[]',NULL)");
    }

    fs::path archive(std::size_t filler = 0) {
        // Each archive gets its own numbered folder, since copy_file refuses a target that already
        // exists.
        const fs::path in = outside.path() / std::to_string(++made);
        with_store([&](store::Store& store) {
            // Recent rows may still be in the write-ahead log. The checkpoint moves them into the
            // main file, without which a copy of that file alone would miss them.
            store::testing::exec(store.connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
            fs::create_directories(in);
            fs::copy_file(store.folder() / store::kDatabaseFileName, in / "profile.sqlite");
        });
        // The filler goes into the copy only, so the live store stays small. Random bytes do not
        // deflate, so the archive grows by about the same amount.
        if (filler > 0) {
            auto copy = store::Connection::open(in / "profile.sqlite", false);
            EXPECT_TRUE(copy.has_value());
            store::testing::exec(*copy, "INSERT INTO app_meta(key,value) VALUES('filler',randomblob(" +
                                            std::to_string(filler) + "))");
        }
        Manifest manifest;
        // The owner has to match the open data space, or prepare refuses the archive as another
        // account's.
        manifest.owner = std::string(commands::fixtures::kDataSpace);
        manifest.exported_at = "2025-03-01T10:20:30+08:00";
        manifest.app_version = "1.1.1";
        manifest.selection = {true, false};
        manifest.counts = {{"todos", 1}, {"notes", 0}, {"lists", 0}, {"images", 0}};
        auto packed = pack_backup_archive(in / "good.qvlbackup", manifest, {{"profile.sqlite", in / "profile.sqlite"}});
        EXPECT_TRUE(packed.has_value()) << packed.error();
        return in / "good.qvlbackup";
    }

    Outcome prepare(const fs::path& file, const std::string& caller = "main") {
        return call("prepare_migration_backup", Json{{"path", file.string()}, {"password", ""}}, caller);
    }

    // Archives are built outside the data folder, so what work_folders finds there comes from the
    // commands.
    fakes::TempFolder outside;
    int made = 0;
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
    std::function<void()> during_opening;
};

TEST_F(PrepareMigrationBackupTest, ASecondPrepareKeepsOnlyTheSecondRecordAndRemovesTheFirstFolder) {
    const fs::path file = archive();
    const Outcome first = prepare(file);
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value["selection"], (Json{{"data", true}, {"settings", false}}));
    EXPECT_EQ(first.value["legacy"], false);
    ASSERT_EQ(work_folders(temp.path()).size(), 1U);
    const fs::path first_folder = work_folders(temp.path()).front();
    EXPECT_TRUE(fs::exists(first_folder / "profile.sqlite"));
    ASSERT_TRUE(pending->held.has_value());
    EXPECT_EQ(pending->held->token, first.value["token"]);
    EXPECT_EQ(pending->held->owner, commands::fixtures::kDataSpace);

    const Outcome second = prepare(file);
    ASSERT_TRUE(second.ok) << second.value;
    // The same file gives a new token each time, so the first token no longer matches the held
    // record.
    EXPECT_NE(second.value["token"], first.value["token"]);
    EXPECT_EQ(pending->held->token, second.value["token"]);
    EXPECT_FALSE(fs::exists(first_folder));
    ASSERT_EQ(work_folders(temp.path()).size(), 1U);
    EXPECT_EQ(work_folders(temp.path()).front(), pending->held->work_folder());

    const Outcome cancelled = call("cancel_migration_backup", Json::object());
    EXPECT_TRUE(cancelled.ok);
    EXPECT_FALSE(pending->held.has_value());
    EXPECT_TRUE(work_folders(temp.path()).empty());
}

TEST_F(PrepareMigrationBackupTest, ARefusalOrAFailedOpeningLeavesTheHeldRecordAsItWas) {
    const fs::path file = archive();
    ASSERT_TRUE(prepare(file).ok);
    // Both are copied before the cases run, so each refusal is compared with the record as the
    // successful prepare left it.
    const std::string token = pending->held->token;
    const fs::path folder = pending->held->work_folder();
    write_file(outside.path() / "short.qvlbackup", "PK");

    struct Case {
        std::string name;
        std::function<void()> arrange;
        fs::path file;
        std::string caller;
        std::string text;
    };
    const fs::path marker = temp.path() / store::kRestoreMarkerName;
    // Arrangements are not undone between cases, so the two that change state stand last. In the
    // final case the space still belongs to another account, yet the expected answer is the one
    // about the unfinished restore: that check wins over the owner's.
    const std::vector<Case> cases = {
        {"the settings window", {}, file, "settings", "请在主面板的设置－数据中操作"},
        {"no such file", {}, outside.path() / "missing.qvlbackup", "main", "请选择Quorvelle备份文件"},
        {"a folder", {}, outside.path(), "main", "请选择Quorvelle备份文件"},
        {"another account's backup",
         [&] {
             auto guard = state->lock_store();
             guard->slot().space_id = std::string(64, 'c');
         },
         file, "main", "此备份属于其他账号，请先登录导出备份时的账号"},
        {"an unfinished restore", [&] { write_file(marker, "x"); }, file, "main",
         std::string(commands::kRestorePendingText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange)
            c.arrange();
        const Outcome refused = prepare(c.file, c.caller);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, Json(c.text));
        ASSERT_TRUE(pending->held.has_value());
        EXPECT_EQ(pending->held->token, token);
        // Equality with the one folder shows both that the held folder survived and that the
        // refused call left none of its own.
        EXPECT_EQ(work_folders(temp.path()), std::vector<fs::path>{folder});
    }
}

TEST_F(PrepareMigrationBackupTest, APoisonedRecordLockDropsTheNewOpening) {
    try {
        // The guard is destroyed while the exception unwinds, which marks the lock as poisoned for
        // later holders. The prepare below then cannot store its record, and has to remove the
        // folder it opened.
        auto guard = pending->lock.acquire();
        throw std::runtime_error("a holder that left halfway");
    } catch (const std::runtime_error&) {
    }
    const Outcome refused = prepare(archive());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, Json("备份预览暂不可用"));
    EXPECT_FALSE(pending->held.has_value());
    EXPECT_TRUE(work_folders(temp.path()).empty());
}

TEST_F(PrepareMigrationBackupTest, ASaveFromAnotherWindowRunsWhileALargeArchiveIsOpened) {
    // 8 << 20 is 8388608 bytes of filler. The check below confirms that deflate did not shrink the
    // archive under that size.
    const fs::path file = archive(8 << 20);
    ASSERT_GT(fs::file_size(file), 8U << 20);
    Outcome saved;
    // The hook runs inside prepare, just before the real opening. If prepare kept the store locked
    // during that time, the save could not reply and the wait below would fail. The assertions
    // leave only the lambda; the opening goes on after it.
    during_opening = [&] {
        // The prepare's task is in its opening now; the save must not wait for it.
        fakes::ReplyRecorder replies;
        ASSERT_TRUE(fakes::bridge_invoke(
            dispatcher(), fakes::make_invocation("save_todo_local_remark",
                                                 Json{{"todoId", "t1"}, {"content", R"(zq-rich-note-v1:{"type":"doc","content":[{"type":"text","text":"一条备注"}]})"}}, "todo-editor", replies)));
        ASSERT_TRUE(replies.wait_for(1)) << "the save waited for the opening";
        saved = replies.outcomes().front();
    };
    const Outcome prepared = prepare(file);
    ASSERT_TRUE(prepared.ok) << prepared.value;
    EXPECT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(number("SELECT COUNT(*) FROM todo_local_remark_documents WHERE todo_id='t1'"), 1);
}

}  // namespace
}  // namespace quorvelle::backup
