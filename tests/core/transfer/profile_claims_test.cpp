/*
 * Drives the claims that merge another profile's data into the open one: from the test build's
 * folder, from an older profile, and from legacy data at the top of the data home. Commands go
 * through a transfer wrapper whose hooks run around the real export and import, so a test can
 * change the sign-in or kill the process at that point. Results are read from the open store, the
 * marker files, the backups and snapshots of the source folder. SetUp must have opened the profile
 * before a claim is made, and the crash cases run the first claim in a forked child and the second
 * in the parent.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/account_data_claim_commands.h"
#include "core/commands/account_data_fixture.h"
#include "core/transfer/transfer_test_support.h"
#include "fakes/folder_tree.h"
#include "store/account_data_spaces.h"
#include "store/storage.h"
#include "transfer/transfer_file.h"

namespace quorvelle::transfer {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using fakes::read_file;
using fakes::tree_of;
using fakes::write_file;

// The real transfer file; `after_export` runs between the export and the import, as a sign-in change would;
// `before_export` and `after_import` around them.
class WatchedTransfer final : public commands::TransferFiles {
  public:
    // An empty hook is skipped, so a test sets only the one it needs.
    std::function<void()> before_export;
    std::function<void()> after_export;
    std::function<void()> after_import;

    // The hooks are called from const methods, which works because calling a std::function does
    // not need a mutable object.
    std::expected<fs::path, store::StoreError> export_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                           std::string_view owner) const override {
        if (before_export)
            before_export();
        // The result is held while the hook runs and handed on unchanged, so the claim sees the
        // real outcome. The hook runs even when the export failed.
        auto file = transfer_files().export_file(store, privacy, owner);
        if (after_export)
            after_export();
        return file;
    }
    std::expected<void, store::StoreError> import_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                       std::span<const std::uint8_t> bytes,
                                                       const std::vector<std::string>& owners) const override {
        // When after_import runs, the real import has returned but the claim has not yet heard of
        // it, so none of its later steps have been taken.
        auto imported = transfer_files().import_file(store, privacy, bytes, owners);
        if (after_import)
            after_import();
        return imported;
    }
};

// The test-build and recovery claims of an account whose data space is open, in a data home named as this
// program's app data folder, so that the test build's folder lies beside it.
class ProfileClaimsTest : public commands::fixtures::AccountDataFixture {
  public:
    // Members are initialised before this body runs, so data_home and transfer are ready here
    // although they are declared at the end of the class. The state is replaced by one rooted in
    // data_home instead of the bare home.
    ProfileClaimsTest() {
        state = std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>(), data_home);
        services.transfer = &transfer;
        serve({commands::activate_account_data_command(services), commands::claim_qa_account_data_command(services),
               commands::claim_account_recovery_data_command(services),
               commands::claim_legacy_account_data_command(services)});
    }
    void SetUp() override {
        commands::fixtures::AccountDataFixture::SetUp();
        seed_profile(profile(), {"mine"});
        auto opened = call("activate_account_data");
        ASSERT_TRUE(opened.ok) << opened.value;
    }

    fs::path profile() const { return data_home / "profiles" / space; }
    // A profile folder named `id` (".owner" `owner`, by default the name) whose database holds `todos`.
    void seed_profile(const fs::path& folder, std::vector<std::string> todos, std::string owner = {}) {
        fs::create_directories(folder);
        // The owner file normally repeats the folder's name. Passing another owner builds a folder
        // whose name and owner disagree.
        write_file(folder / ".owner", owner.empty() ? folder.filename().string() : owner);
        model::AppSnapshot snapshot = testing::basic_snapshot();
        for (const std::string& id : todos)
            snapshot.todos.push_back(testing::todo(id, "list"));
        store::Store store = store::testing::open_ok(folder, journal);
        if (!todos.empty())
            testing::seed(store, snapshot);
        store::leave_wal_mode(store);
    }
    // Reads through the app's own open store under its lock, so it shows what the running app
    // would see and not what a fresh connection finds.
    std::vector<std::string> todo_ids() {
        auto guard = state->lock_store();
        return store::testing::column_texts(guard->store().connection(), "SELECT id FROM todos ORDER BY id");
    }
    // The manual backups of the open profile: a move makes one before it imports.
    std::size_t backups_of_profile() {
        std::error_code ignored;
        const fs::path folder = profile() / "backups";
        std::size_t count = 0;
        // A profile that has never been backed up has no such folder and counts as 0. Files
        // without the .db extension are not counted.
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                count += entry.path().extension() == ".db";
        return count;
    }
    // Gives a folder name of 64 equal characters, which the claims take as a profile id, unlike
    // "not-an-id" below. Different characters give different profiles.
    static std::string id_of(char digit) { return std::string(64, digit); }

    // Both paths share the parent "share", which is what makes the test build's folder a sibling
    // of the data home.
    const fs::path data_home = home / "share" / "cn.tivelark.desktop";
    const fs::path qa_profiles = home / "share" / "cn.tivelark.desktop.qa" / "profiles";
    const std::string space = commands::profile_space_id(kUser);
    WatchedTransfer transfer;
};

TEST_F(ProfileClaimsTest, TheTestBuildsDataIsMergedOnceAndItsFolderIsOnlyRead) {
    const fs::path source = qa_profiles / id_of('a');
    seed_profile(source, {"qa-1", "qa-2"});
    // Two parents up from the profile is the test build's whole app folder, so the comparisons
    // also catch a file added outside the profile.
    const auto before = tree_of(source.parent_path().parent_path());

    auto offered = call("activate_account_data");
    ASSERT_TRUE(offered.ok) << offered.value;
    EXPECT_EQ(offered.value.at("status"), "qa_migration_required");
    EXPECT_EQ(offered.value.at("todoCount"), 2);
    EXPECT_EQ(tree_of(source.parent_path().parent_path()), before);

    auto claimed = call("claim_qa_account_data");
    ASSERT_TRUE(claimed.ok) << claimed.value;
    EXPECT_EQ(claimed.value.at("status"), "ready");
    EXPECT_EQ(claimed.value.at("todoCount"), 3);
    EXPECT_EQ(todo_ids(), (std::vector<std::string>{"mine", "qa-1", "qa-2"}));
    // The two finished markers point at each other: the profile records which source it took, and
    // the data home records which space took it. The claim marker is gone once both are there.
    EXPECT_EQ(read_file(profile() / ".qa-data-migrated"), id_of('a'));
    EXPECT_EQ(read_file(data_home / ".qa-data-owner"), space);
    EXPECT_FALSE(fs::exists(data_home / ".qa-data-claim"));
    // Kept for the second claim below, where an unchanged number shows that no further import was
    // prepared.
    const std::size_t backups = backups_of_profile();
    EXPECT_GE(backups, 1u);
    EXPECT_EQ(tree_of(source.parent_path().parent_path()), before);
    for (const auto& entry : fs::directory_iterator(data_home / "profiles"))
        EXPECT_EQ(entry.path().filename(), space) << "a scratch copy was left behind";

    auto again = call("claim_qa_account_data");
    ASSERT_TRUE(again.ok) << again.value;
    EXPECT_EQ(again.value.at("status"), "ready");
    EXPECT_EQ(again.value.at("todoCount"), 3);
    EXPECT_EQ(backups_of_profile(), backups) << "nothing was merged again";
}

TEST_F(ProfileClaimsTest, ClaimsWithoutASingleSafeSourceChangeNothing) {
    // The expected text is an owned string, so constants of other string types can be converted
    // into it when the table is built.
    struct Case {
        const char* name;
        const char* command;
        std::function<void()> arrange;
        std::string text;
    };
    // The arrange functions capture by reference and run later, inside the loop, so the folders
    // are made for one case at a time and not while the table is being built.
    const std::vector<Case> cases = {
        {"two test-build profiles", "claim_qa_account_data",
         [&] {
             seed_profile(qa_profiles / id_of('a'), {"qa-1"});
             seed_profile(qa_profiles / id_of('b'), {"qa-2"});
         },
         std::string(commands::kNoQaDataText)},
        {"a test-build profile owned by another id", "claim_qa_account_data",
         [&] { seed_profile(qa_profiles / id_of('a'), {"qa-1"}, id_of('b')); }, std::string(commands::kNoQaDataText)},
        {"two older profiles", "claim_account_recovery_data",
         [&] {
             seed_profile(data_home / "profiles" / id_of('a'), {"old-1"});
             seed_profile(data_home / "profiles" / id_of('b'), {"old-2"});
         },
         std::string(commands::kNoRecoverySourceText)},
        {"older folders that are not candidates", "claim_account_recovery_data",
         [&] {
             // One folder fails by its name, the other by its owner: it is named with c but owned
             // by d.
             seed_profile(data_home / "profiles" / "not-an-id", {"old-1"});
             seed_profile(data_home / "profiles" / id_of('c'), {"old-2"}, id_of('d'));
         },
         std::string(commands::kNoRecoverySourceText)},
        {"an older profile held for recovery", "claim_account_recovery_data",
         [&] {
             seed_profile(data_home / "profiles" / id_of('a'), {"old-1"});
             // This is the only candidate and it has data, so the marker file alone causes the
             // refusal, and it has a text of its own.
             write_file(data_home / "profiles" / id_of('a') / ".recovery-required", "x");
         },
         std::string(store::kRecoveryRecordedText)},
        {"an older profile without data", "claim_account_recovery_data",
         [&] { seed_profile(data_home / "profiles" / id_of('a'), {}); }, std::string(commands::kNoRecoverySourceText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case arranged, apart from the open profile. Without this, a
        // leftover source would add to the next case's candidates and could cause the refusal in
        // its place.
        fs::remove_all(qa_profiles.parent_path());
        for (const auto& entry : fs::directory_iterator(data_home / "profiles"))
            if (entry.path().filename() != space)
                fs::remove_all(entry.path());
        c.arrange();
        // Taken after arranging, so the comparison covers only what the command itself does.
        const auto qa_before = tree_of(qa_profiles);
        auto refused = call(c.command);
        ASSERT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, c.text);
        EXPECT_EQ(todo_ids(), (std::vector<std::string>{"mine"}));
        EXPECT_EQ(tree_of(qa_profiles), qa_before);
        EXPECT_FALSE(fs::exists(data_home / ".qa-data-claim"));
        EXPECT_FALSE(fs::exists(data_home / ".account-data-recovery-claim"));
        // The refusal comes before the backup step, so even the open profile's own folder gains no
        // backup.
        EXPECT_EQ(backups_of_profile(), 0u);
    }
}

TEST_F(ProfileClaimsTest, TheOneOlderProfileIsMergedAndLeftAsItWas) {
    // The source lies in the same profiles folder as the open profile and is told apart from it by
    // its name.
    const fs::path source = data_home / "profiles" / id_of('a');
    seed_profile(source, {"old-1"});
    const auto before = tree_of(source);

    auto claimed = call("claim_account_recovery_data");
    ASSERT_TRUE(claimed.ok) << claimed.value;
    // "mine" and "old-1" make 2.
    EXPECT_EQ(claimed.value.at("todoCount"), 2);
    EXPECT_EQ(todo_ids(), (std::vector<std::string>{"mine", "old-1"}));
    EXPECT_EQ(read_file(profile() / ".account-data-recovered"), id_of('a'));
    EXPECT_FALSE(fs::exists(data_home / ".account-data-recovery-claim"));
    EXPECT_GE(backups_of_profile(), 1u);
    EXPECT_EQ(tree_of(source), before);

    // Merging the same source again keeps each record once.
    auto again = call("claim_account_recovery_data");
    ASSERT_TRUE(again.ok) << again.value;
    EXPECT_EQ(again.value.at("todoCount"), 2);
}

TEST_F(ProfileClaimsTest, ASignInChangeDuringTheMoveImportsNothing) {
    for (const char* command : {"claim_account_recovery_data", "claim_qa_account_data"}) {
        SCOPED_TRACE(command);
        // Both sources are seeded on each pass, a for recovery and b for the test build, so each
        // command has exactly one candidate.
        seed_profile(data_home / "profiles" / id_of('a'), {"old-1"});
        seed_profile(qa_profiles / id_of('b'), {"qa-1"});
        // The export has already succeeded when the slot is switched to user-2's space, so the
        // claim has to notice the change between the export and the import.
        transfer.after_export = [&] { state->lock_store()->slot().space_id = commands::profile_space_id("user-2"); };
        auto refused = call(command);
        // The hook and the slot are put back before the first assertion, so the checks and the
        // next pass work with the original space again.
        transfer.after_export = nullptr;
        state->lock_store()->slot().space_id = space;
        ASSERT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, commands::kSpaceChangedWhileMergingText);
        EXPECT_EQ(todo_ids(), (std::vector<std::string>{"mine"}));
        EXPECT_FALSE(fs::exists(profile() / ".account-data-recovered"));
        EXPECT_FALSE(fs::exists(profile() / ".qa-data-migrated"));
        // No backup shows that the space is compared before the import is even prepared.
        EXPECT_EQ(backups_of_profile(), 0u);
    }
}

// Where the forked claim dies, and which claim it is (the legacy one on its merge road).
struct ClaimKill {
    std::string name;
    std::string command;
    // A pointer to a data member: it names which hook of WatchedTransfer to set without being tied
    // to one object, and is applied as transfer.*kill.hook.
    std::function<void()> WatchedTransfer::*hook;
};

// Takes the seeded and opened profile from the fixture and the kill point from the parameter, so
// SetUp runs anew for each combination.
class ClaimCrashTest : public ProfileClaimsTest, public ::testing::WithParamInterface<ClaimKill> {};

// A claim killed after each of its steps (the claim marker written, the export written, the
// import done): the same account's next claim finishes it, each record once, the source unchanged.
TEST_P(ClaimCrashTest, TheNextClaimOfTheSameAccountFinishesIt) {
    const ClaimKill& kill = GetParam();
    const bool qa = kill.command == "claim_qa_account_data";
    const bool legacy = kill.command == "claim_legacy_account_data";
    // For the legacy claim this path is only a placeholder; nothing is seeded there and
    // source_state reads the data home instead.
    const fs::path source = qa ? qa_profiles / id_of('a') : data_home / "profiles" / id_of('a');
    if (legacy) {
        // The older data at the top of the data home, merged into the open profile. It is opened where it
        // lies and backed up beside it, so its rows are compared, not its files.
        model::AppSnapshot snapshot = testing::basic_snapshot();
        for (const char* id : {"old-1", "old-2"})
            snapshot.todos.push_back(testing::todo(id, "list"));
        store::Store older = store::testing::open_ok(data_home, journal);
        testing::seed(older, snapshot);
        store::leave_wal_mode(older);
    } else {
        seed_profile(source, {"old-1", "old-2"});
    }
    // Both branches must return the same type for the lambda to compile, so tree_of has to yield a
    // set of strings as well. For legacy data an entry is a row such as id, colon, title.
    const auto source_state = [&] {
        if (!legacy)
            return tree_of(source);
        store::Connection connection = store::testing::raw_connection(data_home);
        const auto rows = store::testing::column_texts(connection, "SELECT id || ':' || title FROM todos ORDER BY id");
        return std::set<std::string>(rows.begin(), rows.end());
    };
    const auto before = source_state();

    // The child gets a copy of the fixture's memory but shares the disk, so what its claim writes
    // is there for the parent to find.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The hook is set only in the child's copy, which leaves the parent's later claim without
        // one. SIGKILL cannot be caught and runs no destructors, so files stay just as they were
        // at that step. If the hook is never reached, the child exits with 7 instead.
        transfer.*kill.hook = [] { ::kill(::getpid(), SIGKILL); };
        (void)(qa       ? commands::claim_qa_account_data(*state, services)
               : legacy ? commands::claim_legacy_account_data(*state, services, false)
                        : commands::claim_account_recovery_data(*state, services));
        ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit, such as the 7 above, fails here, so a claim that skipped the hook cannot pass
    // as a crash.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the claim ran past " << kill.name;
    EXPECT_EQ(source_state(), before);

    auto finished = call(kill.command);
    ASSERT_TRUE(finished.ok) << finished.value;
    EXPECT_EQ(finished.value.at("status"), "ready");
    // After a kill at "import done" the rows are already in the profile and are imported a second
    // time; the list still shows each id once.
    EXPECT_EQ(todo_ids(), (std::vector<std::string>{"mine", "old-1", "old-2"}));
    if (legacy) {
        EXPECT_EQ(read_file(profile() / ".claimed-legacy"), "1");
        EXPECT_EQ(read_file(data_home / ".legacy-data-owner"), space);
    } else {
        // These two claims record the source's id, while the legacy marker holds just "1".
        EXPECT_EQ(read_file(profile() / (qa ? ".qa-data-migrated" : ".account-data-recovered")), id_of('a'));
    }
    EXPECT_FALSE(fs::exists(data_home / (qa ? ".qa-data-claim" : legacy ? ".legacy-data-claim" : ".account-data-recovery-claim")));
    EXPECT_EQ(source_state(), before);

    // The killed claim's scratch copy goes with the next start's sweep.
    const auto copies = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(data_home / "profiles"))
            count += entry.path().filename().string().starts_with(".reading-");
        return count;
    };
    // The one copy belongs to the killed child, since a finished claim removes its own. The legacy
    // claim reads its source in place and makes none.
    EXPECT_EQ(copies(), legacy ? 0u : 1u);
    // With the present time passed in, the sweep takes even a copy made moments ago.
    store::sweep_source_copies(data_home, fs::file_time_type::clock::now());
    EXPECT_EQ(copies(), 0u);
}

// Three commands with three hooks each give nine cases, listed in the order in which a claim
// reaches the hooks.
std::vector<ClaimKill> claim_kills() {
    std::vector<ClaimKill> kills;
    for (const char* command : {"claim_qa_account_data", "claim_account_recovery_data", "claim_legacy_account_data"}) {
        kills.push_back({"claim marker written", command, &WatchedTransfer::before_export});
        kills.push_back({"export written", command, &WatchedTransfer::after_export});
        kills.push_back({"import done", command, &WatchedTransfer::after_import});
    }
    return kills;
}

INSTANTIATE_TEST_SUITE_P(EachStep, ClaimCrashTest, ::testing::ValuesIn(claim_kills()),
                         [](const ::testing::TestParamInfo<ClaimKill>& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique. "claim_qa_account_data" with "export written" becomes
                             // claim_qa_account_data_export_written. The cast is needed because
                             // isalnum is undefined for negative char values.
                             std::string name = info.param.command + "_" + info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace quorvelle::transfer
