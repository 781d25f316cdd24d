/*
 * Calls migrate_data_directory directly, with a host that records each step while the files are
 * really moved on disk. A good move holds the recording lock, checks the account, opens a
 * placeholder, hands the store over, pauses, checks the profile at the target and reopens there,
 * with the lock released last. The other tests make one step fail or prepare unusual data, then
 * look at the reply, the folder that was reopened and the files in both places.
 */
#include "commands/data_home_move_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/data_home_fixtures.h"
#include "store/data_files.h"
#include "store/data_home_startup.h"
#include "util/private_files.h"

namespace quorvelle::commands {
namespace {

namespace fs = std::filesystem;
using namespace store::data_home_fixtures;
using store::MoveOptions;
using store::prepare_data_home;
using store::same_path;
using store::write_home_pointer;
using util::write_text_atomically;

// The running program as the manual move sees it, with every call recorded.
class FakeMoveHost : public DataHomeMoveHost {
  public:
    std::vector<std::string> calls;
    fs::path current;
    fs::path app_data;
    // Has three possible answers: true, false when no account data is open, and an error text when
    // the question itself could not be answered.
    std::expected<bool, std::string> account_open = true;
    // Handed out by hand_over_store. The move passes an id on to the profile check and to the
    // reopen, where the recorded call shows whether one arrived.
    std::optional<std::string> account = kId;
    std::optional<std::string> backup_error;
    std::expected<void, std::string> reopen_result;
    // Stays empty until reopen_at is called, and is set even if the reopen then fails, so a test
    // can see which folder was tried.
    std::optional<fs::path> reopened_at;

    std::expected<RecordingOperationsGuard, std::string> hold_recording_operations() override {
        calls.push_back("hold recording");
        // The guard runs this callback when it lets go, which puts the release into the same list
        // as the other calls and makes its place in the order visible.
        return RecordingOperationsGuard([this] { calls.push_back("release recording"); });
    }
    std::expected<bool, std::string> account_data_space_open() override {
        calls.push_back("check account");
        return account_open;
    }
    fs::path current_data_dir() override { return current; }
    fs::path app_data_dir() override { return app_data; }
    // Creates the folder for real, so tests can see that the move clears it away after a good
    // reopen and leaves it after a failed one.
    std::expected<void, std::string> open_placeholder(const fs::path& hold) override {
        calls.push_back("placeholder " + hold.filename().string());
        fs::create_directories(hold);
        return {};
    }
    std::expected<std::optional<std::string>, HandOverFailure> hand_over_store() override {
        calls.push_back("hand over");
        if (backup_error)
            return std::unexpected(HandOverFailure{*backup_error});
        return account;
    }
    void pause(std::chrono::milliseconds duration) override {
        calls.push_back("pause " + std::to_string(duration.count()));
    }
    // Looks at the disk instead of giving a preset answer: it passes only if the owner file has
    // reached the target. Removing the source's profiles is therefore enough to make the move fail
    // after the hand-over.
    std::expected<void, std::string> check_account_profile(const fs::path& target,
                                                           const std::string& id) override {
        calls.push_back("check profile");
        if (!fs::exists(target / "profiles" / id / ".owner"))
            return std::unexpected(std::string("账号数据归属标识缺失，已停止加载以保护数据"));
        return {};
    }
    std::expected<void, std::string> reopen_at(const fs::path& folder,
                                               const std::optional<std::string>& id) override {
        calls.push_back(std::string("reopen") + (id ? " with account" : ""));
        reopened_at = folder;
        return reopen_result;
    }
    std::expected<void, std::string> after_reopen() override {
        calls.push_back("guard again");
        return {};
    }
};

// The layout comes first because target is built from it. The constructor makes the pointer file
// and the host name the same home, so a move starts from an agreed place.
struct ManualMove {
    Layout layout;
    FakeMoveHost host;
    fs::path target = layout.elsewhere / "Quorvelle";
    ManualMove() {
        make_data_home(layout.default_home);
        (void)write_home_pointer(layout.app_data, layout.default_home);
        host.current = layout.default_home;
        host.app_data = layout.app_data;
    }
};

TEST(MigrateDataDirectory, MovesAndReopensAtTheTarget) {
    ManualMove move;
    auto reply = migrate_data_directory(move.host, move.layout.elsewhere);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, fs::canonical(move.target).string());
    // The recording lock encloses the other steps. The placeholder is opened before the real store
    // is handed over, and the profile is checked at the target before anything is reopened there.
    EXPECT_EQ(move.host.calls,
              (std::vector<std::string>{"hold recording", "check account", "placeholder relocate-hold-locked",
                                        "hand over", "pause 200", "check profile", "reopen with account",
                                        "guard again", "release recording"}));
    EXPECT_EQ(move.host.reopened_at, fs::canonical(move.target));
    EXPECT_FALSE(fs::exists(move.layout.app_data / "relocate-hold-locked"));
    EXPECT_FALSE(fs::exists(move.layout.default_home));
}

// Each block starts from fresh folders. The first two stop at the account check and at the
// hand-over; the third is not a refusal but a request for the place already in use.
TEST(MigrateDataDirectory, RefusalsBeforeTheHandOverChangeNothing) {
    {
        ManualMove move;
        move.host.account_open = false;
        auto reply = migrate_data_directory(move.host, move.layout.elsewhere);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "请先登录");
    }
    {
        ManualMove move;
        // The error text comes from the hand-over, so nothing has been moved yet: reopen_at is not
        // called and the database is still in the old home.
        move.host.backup_error = "数据库错误：disk full";
        auto reply = migrate_data_directory(move.host, move.layout.elsewhere);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "更改位置前安全备份失败：数据库错误：disk full");
        EXPECT_FALSE(move.host.reopened_at.has_value());
        EXPECT_TRUE(fs::exists(move.layout.default_home / "tivelark.db"));
    }
    {
        ManualMove move;
        // Choosing this parent leads back to the current home. The reply is a success that names
        // it, and the call list shows that the store was neither handed over nor reopened.
        auto reply = migrate_data_directory(move.host, move.layout.xdg);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, fs::canonical(move.layout.default_home).string());
        EXPECT_EQ(move.host.calls,
                  (std::vector<std::string>{"hold recording", "check account", "release recording"}));
    }
}

TEST(MigrateDataDirectory, ReportsAFailedReopenAfterEitherOutcome) {
    {
        ManualMove move;
        move.host.reopen_result = std::unexpected(std::string("ACCOUNT_DATA_LOCKED: 数据存储暂时不可用"));
        auto reply = migrate_data_directory(move.host, move.layout.elsewhere);
        ASSERT_FALSE(reply.has_value());
        // The part before "数据存储暂时不可用" in the host's error, "ACCOUNT_DATA_LOCKED: ", does not
        // appear in the reply. The sentence still names the new place, because the files have
        // already moved and only the reopen failed.
        EXPECT_EQ(reply.error(), "保存位置已改为 " + fs::canonical(move.target).string() +
                                     "，但重新打开数据失败，请重启Quorvelle。数据存储暂时不可用");
        EXPECT_TRUE(fs::exists(move.layout.app_data / "relocate-hold-locked"));
    }
    {
        ManualMove move;
        // With no owner file to bring along, the profile check at the target fails. The move then
        // falls back to the old home, and the reopen there fails too, so the reply has to report
        // both errors.
        fs::remove_all(move.layout.default_home / "profiles");
        move.host.reopen_result = std::unexpected(std::string("打不开"));
        auto reply = migrate_data_directory(move.host, move.layout.elsewhere);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(),
                  "更改保存位置失败，仍使用原目录：账号数据归属标识缺失，已停止加载以保护数据。已尝试继续使用"
                  "原位置，但未能重新打开数据：打不开");
        EXPECT_EQ(move.host.reopened_at, fs::canonical(move.layout.default_home));
        EXPECT_TRUE(fs::exists(move.layout.default_home / "tivelark.db"));
    }
}

TEST(MigrateDataDirectory, AProfileThatIsNotOpenArrivesWithTheCommitsOnlyInItsWal) {
    ManualMove move;
    const std::string other(64, 'e');
    // A second profile, which is not the account the host hands over, so its database reaches the
    // move just as its last writer left it.
    make_tree(move.layout.default_home, {"profiles/" + other + "/.owner=" + other});
    // The rows are in the write-ahead log beside the database and not yet in the .db file. A move
    // that took only the .db file would lose them.
    commit_then_die(move.layout.default_home / "profiles" / other / "tivelark.db", kNotes);
    auto reply = migrate_data_directory(move.host, move.layout.elsewhere);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(notes_in(move.target / "profiles" / other / "tivelark.db"), kNotes);
    EXPECT_FALSE(fs::exists(move.layout.default_home));
}

// The pointer names the target and cannot be put back: the program goes on at the target, whose copy
// is whole and checked, the record stays, and the next start-up completes the move.
TEST(MigrateDataDirectory, APointerThatCannotBePutBackKeepsTheTargetAndTheRecord) {
    ManualMove move;
    // Taken before the move and compared later with both folders, which must each hold the
    // complete data for as long as the move is unfinished.
    const Tree data = data_of(move.layout.default_home);
    const std::string full = "No space left on device (os error 28)";
    int pointer_writes = 0;
    MoveOptions options;
    options.write_text = [&](const fs::path& path,
                             std::string_view text) -> std::expected<void, std::string> {
        // The first pointer write names the target and goes through. The second, which would name
        // the old home again, fails.
        if (path.filename() == "data-home.txt" && ++pointer_writes > 1)
            return std::unexpected(full);
        // Makes the move fail just after the pointer has changed, when the record should be marked
        // as switched. This failure sets off the attempt to put the pointer back.
        if (path.filename() == "data-home-move.json" && text.find("switched") != std::string_view::npos)
            return std::unexpected(full);
        return write_text_atomically(path, text);
    };
    auto reply = migrate_data_directory(move.host, move.layout.elsewhere, options);
    ASSERT_FALSE(reply.has_value());
    const fs::path target = fs::canonical(move.target);
    // The same disk text appears twice, first for the record that could not be updated and then
    // for the pointer that could not be restored.
    EXPECT_EQ(reply.error(), "更改保存位置未完成：" + full + "；未能改回原保存位置：" + full +
                                 "。数据已在新位置 " + target.string() + "，下次启动Quorvelle时完成更改");
    EXPECT_EQ(move.host.reopened_at, target);
    EXPECT_TRUE(same_path(move.layout.pointer(), target));
    EXPECT_TRUE(fs::exists(move.layout.app_data / "data-home-move.json"));
    EXPECT_EQ(data_of(move.target), data);
    EXPECT_EQ(data_of(move.layout.default_home), data);

    // The failing writer belongs to options, which start-up is not given, so its writes go
    // through. It keeps the target and clears away the old home and the record.
    auto home = prepare_data_home(move.layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_TRUE(same_path(*home, target));
    EXPECT_EQ(data_of(move.target), data);
    EXPECT_FALSE(fs::exists(move.layout.default_home));
    EXPECT_FALSE(fs::exists(move.layout.app_data / "data-home-move.json"));
}

}  // namespace
}  // namespace quorvelle::commands
