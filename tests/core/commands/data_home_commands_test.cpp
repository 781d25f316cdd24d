/*
 * Sends the data-home commands through a Dispatcher and checks the reply together with what is
 * then found on disk, in the open store and in the recording lock. SetUp prepares a data home in a
 * temporary folder, fills the store slot and registers the state with the app; after that, call
 * sends one command and returns its single outcome. Tests that need account data sign in and write
 * one to-do, whose title later shows that the data is still there. Folders and databases are real,
 * while the account, the file manager and the pause are fakes.
 */
#include "commands/data_home_commands.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_file_manager.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_recording_operations.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "recording/recording_service.h"
#include "store/data_files.h"
#include "store/data_home_startup.h"
#include "util/io_errors.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;
using fakes::write_file;

constexpr std::string_view kUser = "user-1";
// The refusal for a move while the slot still holds the locked context, that is, before an
// account's data space has been opened.
constexpr std::string_view kLockedText = "ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间";

// The program as set-up leaves it: the data home prepared beside the app data folder, the locked data
// context in the slot, the four data-home commands and the account-data commands in the dispatcher.
class DataHomeCommandsTest : public ::testing::Test {
  public:
    // The steps build on each other: the state needs the prepared home, reopen_store fills the
    // state's slot, and the registry then holds the two objects that the commands ask for as their
    // state parameters.
    void SetUp() override {
        auto prepared = store::prepare_data_home(app_data);
        // A fatal failure ends SetUp and makes GoogleTest skip the test body, so the home is not
        // read from a result that holds an error.
        ASSERT_TRUE(prepared.has_value()) << prepared.error();
        home = *prepared;
        state = std::make_shared<AppState>(std::make_shared<fakes::FakePrivacyLayer>(), home);
        ASSERT_TRUE(reopen_store(*state, journal).has_value());
        app.registry.manage(state);
        app.registry.manage(std::make_shared<AppDataFolder>(AppDataFolder{app_data}));
        // The folder chosen as the new parent must already exist, since a folder that does not
        // exist is refused.
        fs::create_directories(elsewhere);
    }

    Outcome call(const std::string& command, Json payload = Json::object(), std::string caller = "main") {
        return call_on(dispatcher, command, std::move(payload), std::move(caller));
    }
    // Takes the dispatcher as a parameter so that a test can bind a command to other services. A
    // command has to answer exactly once; if it did not answer at all, at(0) throws instead of
    // reading past the end.
    Outcome call_on(Dispatcher& on, const std::string& command, Json payload = Json::object(),
                    std::string caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(on, fakes::make_invocation(command, payload, caller, replies)));
        EXPECT_EQ(replies.count(), 1u);
        return replies.outcomes().at(0);
    }
    Outcome migrate(const fs::path& parent) {
        return call("migrate_data_directory", {{"parentDirectory", parent.string()}});
    }
    // Signs in, opens the account's data space and writes one to-do into it.
    void open_account_with_a_todo() {
        account.sign_in(std::string(kUser));
        auto opened = call("activate_account_data");
        ASSERT_TRUE(opened.ok) << opened.value;
        // Comes after the activation on purpose: before it, the slot holds the locked context and
        // the row would not land in the account's data.
        with_slot([](StoreSlot& slot) {
            // The refusal cases run this helper several times over the same data, so the row with
            // id 'a' is replaced instead of clashing with the earlier one.
            store::testing::exec(slot.store->connection(),
                                 "INSERT OR REPLACE INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,"
                                 "priority,category_id) VALUES ('a','搬家前的待办',0,'c',0,'',0,0,'l')");
        });
    }
    template <class Check>
    void with_slot(Check check) {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        check(guard->slot());
    }
    std::string todo_title() {
        std::string title;
        with_slot([&](StoreSlot& slot) {
            title = store::testing::text_of(slot.store->connection(), "SELECT title FROM todos WHERE id='a'");
        });
        return title;
    }

    // Members are built in this order and destroyed in reverse. The paths need root, the service
    // structs need the fakes, and the dispatcher needs app, pool and both service structs, so a
    // member must not move above one it is built from.
    TempFolder root;
    const fs::path app_data = root / "cn.tivelark.desktop";
    const fs::path elsewhere = root / "elsewhere";
    fs::path home;
    fakes::FakeRestoreJournal journal;
    fakes::FakeSignedInAccount account;
    fakes::FakeRecordingOperations recording;
    fakes::FakeAccountWindows windows;
    fakes::FakeFileManager file_manager;
    // Filled by the callback in services in place of sleeping, so a test can check the length of
    // the pause without waiting for it.
    std::vector<std::chrono::milliseconds> pauses;
    std::shared_ptr<AppState> state;
    fakes::FakeApp app;
    util::TaskPool pool{1};
    AccountDataServices account_services{account, recording, windows, journal};
    DataHomeServices services{account, recording, journal, file_manager,
                              [this](std::chrono::milliseconds pause) { pauses.push_back(pause); }};
    Dispatcher dispatcher{app,
                          pool,
                          {activate_account_data_command(account_services), data_directory_command(),
                           plan_data_home_directory_command(services), migrate_data_directory_command(services),
                           open_data_directory_command(file_manager)}};
    // Names the account's folder under profiles and is also the space_id of the slot once the
    // account is open.
    const std::string space = profile_space_id(kUser);
};

// Each case is sent from "main" and from "settings" and must get the same answer, which shows that
// neither command is tied to one window.
TEST_F(DataHomeCommandsTest, TheDataHomeAndPlannedTargetsAreShownFromAnyWindow) {
    fs::create_directories(root / "Quorvelle-named" / "Quorvelle");
    struct Case {
        std::string name;
        std::string command;
        Json payload;
        bool ok;
        std::string reply;
    };
    // fs::canonical needs an existing path. The planned target under elsewhere does not exist, so
    // its parent is resolved and the last part appended as text, whereas the second folder was
    // created above and can be resolved whole.
    const Case cases[] = {
        {"the data home", "data_directory", Json::object(), true, home.string()},
        {"a chosen folder gets a Quorvelle folder", "plan_data_home_directory",
         {{"parentDirectory", elsewhere.string()}}, true, fs::canonical(elsewhere).string() + "/Quorvelle"},
        {"a chosen Quorvelle folder is the target itself", "plan_data_home_directory",
         {{"parentDirectory", (root / "Quorvelle-named" / "Quorvelle").string()}}, true,
         fs::canonical(root / "Quorvelle-named" / "Quorvelle").string()},
        {"a folder inside the data home", "plan_data_home_directory",
         {{"parentDirectory", (home / "session-locked").string()}}, false, "新位置不能放在当前数据目录内部"},
        {"a folder that does not exist", "plan_data_home_directory",
         {{"parentDirectory", (root / "missing").string()}}, false, "请选择一个已存在且可写入的文件夹"},
        {"no folder given", "plan_data_home_directory", Json::object(), false,
         "invalid args `parentDirectory` for command `plan_data_home_directory`: command "
         "plan_data_home_directory missing required key parentDirectory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string caller : {"main", "settings"}) {
            auto outcome = call(c.command, c.payload, caller);
            EXPECT_EQ(outcome.ok, c.ok);
            EXPECT_EQ(outcome.value, Json(c.reply));
        }
    }
    // Planning was asked for this target twice, once from each window, and must still only name
    // the folder, not create it.
    EXPECT_FALSE(fs::exists(elsewhere / "Quorvelle"));
}

TEST_F(DataHomeCommandsTest, AMoveMovesTheOpenAccountAndTheNextStartFollowsIt) {
    open_account_with_a_todo();
    // This file lies outside the account's profile, so it arrives only if the move takes the whole
    // home and not just the open data space.
    write_file(home / "logs" / "tivelark.log", "{}\n");

    auto moved = migrate(elsewhere);
    const fs::path target = fs::canonical(elsewhere) / "Quorvelle";
    ASSERT_TRUE(moved.ok) << moved.value;
    EXPECT_EQ(moved.value, Json(target.string()));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)});

    // The account is open again at the new place, with its data and a safety copy made before the move.
    EXPECT_EQ(todo_title(), "搬家前的待办");
    with_slot([&](StoreSlot& slot) {
        EXPECT_EQ(slot.space_id, space);
        EXPECT_EQ(slot.folder, target / "profiles" / space);
    });
    // The shared state has to follow along with the slot. A state that kept the old home would
    // pass the slot checks above and still send later commands to a folder that is gone.
    EXPECT_EQ(state->current_data_dir(), target);
    EXPECT_EQ(state->locked_context_dir(), target / "session-locked");
    EXPECT_TRUE(fs::is_regular_file(target / "session-locked" / "tivelark.db"));
    EXPECT_TRUE(fs::is_regular_file(target / "logs" / "tivelark.log"));
    EXPECT_FALSE(fs::is_empty(target / "profiles" / space / "backups"));
    // Counts from the start of the test, so activation and move together may send only this one
    // event.
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].event, "privacy-changed");
    // The count covers the whole test: the lock was taken once for the activation and once for the
    // move. It must be free again afterwards, or later recordings would stay blocked.
    EXPECT_EQ(recording.taken(), 2);
    EXPECT_FALSE(recording.held());

    // Nothing is left at the old place or beside the app data folder's pointer.
    EXPECT_FALSE(fs::exists(home));
    EXPECT_FALSE(fs::exists(app_data / "relocate-hold-locked"));
    EXPECT_FALSE(fs::exists(app_data / "data-home-move.json"));
    EXPECT_FALSE(fs::exists(elsewhere / ".quorvelle-moving"));
    EXPECT_EQ(call("data_directory").value, Json(target.string()));

    // The same call as in SetUp, given nothing but the app data folder. It can arrive at the
    // target only through what the move wrote there.
    auto next_start = store::prepare_data_home(app_data);
    ASSERT_TRUE(next_start.has_value()) << next_start.error();
    EXPECT_EQ(*next_start, target);
}

// The cases share one fixture and run in order, so the case without an open account has to come
// first. After each refusal the state, the pointer file, the move record, the working folder and
// the recording lock are checked alike.
TEST_F(DataHomeCommandsTest, RefusalsLeaveTheDataWhereItWas) {
    struct Case {
        std::string name;
        std::function<void(DataHomeCommandsTest&)> arrange;
        // A function, not a string, because one of the expected texts is put together from the
        // fixture's paths.
        std::function<std::string(DataHomeCommandsTest&)> refusal;
        bool account_open;
    };
    const Case cases[] = {
        {"no account data space open", [](DataHomeCommandsTest&) {},
         [](DataHomeCommandsTest&) { return std::string(kLockedText); }, false},
        {"a recording under way",
         [](DataHomeCommandsTest& t) {
             t.open_account_with_a_todo();
             t.recording.recording = true;
         },
         [](DataHomeCommandsTest&) { return std::string(kRecordingActiveText); }, true},
        {"another account signed in meanwhile",
         [](DataHomeCommandsTest& t) {
             t.open_account_with_a_todo();
             // Only the signed-in account changes; the store of user-1 stays open in the slot. The
             // command has to notice that the two no longer agree.
             t.account.sign_in("user-2");
         },
         [](DataHomeCommandsTest&) { return std::string(kAccountSwitchedText); }, true},
        {"a target that already holds data",
         [](DataHomeCommandsTest& t) {
             t.open_account_with_a_todo();
             // Even an empty tivelark.db makes the target count as occupied; what matters is that
             // the file exists, not what it contains.
             write_file(t.elsewhere / "Quorvelle" / "tivelark.db", "");
         },
         [](DataHomeCommandsTest& t) {
             return "该位置已有Quorvelle数据：" +
                    util::display_path(fs::canonical(t.elsewhere) / "Quorvelle") + "\n请选择其他文件夹。";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataHomeCommandsTest& t = *this;
        c.arrange(t);
        auto refused = migrate(elsewhere);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, Json(c.refusal(t)));
        EXPECT_EQ(state->current_data_dir(), home);
        EXPECT_EQ(*store::read_home_pointer(app_data), home);
        EXPECT_FALSE(fs::exists(app_data / "data-home-move.json"));
        EXPECT_FALSE(fs::exists(elsewhere / ".quorvelle-moving"));
        EXPECT_FALSE(recording.held());
        if (c.account_open) {
            // Takes back what arrange did to the fakes. A recording left running or the second
            // account left signed in could otherwise cause the next case's refusal.
            recording.recording = false;
            account.sign_in(std::string(kUser));
            EXPECT_EQ(todo_title(), "搬家前的待办");
            with_slot([&](StoreSlot& slot) { EXPECT_EQ(slot.folder, home / "profiles" / space); });
        }
        // Removes the target that a case may have planted, so it cannot decide the outcome of a
        // later one.
        fs::remove_all(elsewhere / "Quorvelle");
    }
}

// The program's own recording lock, not the fake: a recording under way holds the move back, a saved
// one lets it through.
TEST_F(DataHomeCommandsTest, TheRecordingLockRefusesTheMoveWhileARecordingRuns) {
    open_account_with_a_todo();
    auto recorder = recording::new_recording_service();
    // Only the phase is set and no recording is started. The lock below is built on this same
    // recorder, so changing the phase later changes the lock's answer without building a new one.
    recorder->current.phase = "recording";
    recording::RecordingOperationsLock lock(recorder);
    DataHomeServices with_lock{account, lock, journal, file_manager, [](std::chrono::milliseconds) {}};
    // A second dispatcher over the same app, so it finds the state whose account the fixture has
    // opened, but its move command asks the recorder's lock.
    Dispatcher moves{app, pool, {migrate_data_directory_command(with_lock)}};
    const Json payload = {{"parentDirectory", elsewhere.string()}};

    auto refused = call_on(moves, "migrate_data_directory", payload);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, Json(std::string(kRecordingActiveText)));
    EXPECT_EQ(state->current_data_dir(), home);
    EXPECT_FALSE(fs::exists(elsewhere / "Quorvelle"));
    EXPECT_EQ(todo_title(), "搬家前的待办");

    // Dispatcher, payload and lock stay the same and only the phase differs, so the refusal above
    // can be put down to the phase alone.
    recorder->current.phase = "saved";
    auto moved = call_on(moves, "migrate_data_directory", payload);
    ASSERT_TRUE(moved.ok) << moved.value;
    EXPECT_EQ(state->current_data_dir(), fs::canonical(elsewhere) / "Quorvelle");
}

// Success answers with a null value, and the folder passed on is the data home itself. The first
// call comes from the settings window, so opening the folder is not reserved for the main one.
TEST_F(DataHomeCommandsTest, TheFileManagerOpensTheDataHome) {
    auto opened = call("open_data_directory", Json::object(), "settings");
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.value, Json(nullptr));
    EXPECT_EQ(file_manager.opened, std::vector<fs::path>{home});

    // The file manager's own error text is passed on behind a fixed prefix, so the reason reaches
    // the user.
    file_manager.result = std::unexpected(std::string("No such file or directory"));
    auto failed = call("open_data_directory");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, Json("无法打开数据目录：No such file or directory"));
}

}  // namespace
}  // namespace quorvelle::commands
