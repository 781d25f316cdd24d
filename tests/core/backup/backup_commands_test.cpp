#include "backup/backup_commands.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "backup/pending_backup.h"
#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "fakes/temp_folder.h"
#include "store/file_replacement.h"
#include "util/task_pool.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;

class CancelMigrationBackupTest : public ::testing::Test {
  protected:
    void SetUp() override { app.registry.manage(pending); }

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
    util::TaskPool pool{1};
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
};

TEST_F(CancelMigrationBackupTest, DropsTheHeldRecordWithItsFolderOnlyFromTheMainPanel) {
    auto folder = store::create_backup_work_folder(temp.path());
    ASSERT_TRUE(folder.has_value());
    pending->held.emplace(*folder);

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

}  // namespace
}  // namespace quorvelle::backup
