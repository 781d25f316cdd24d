/*
 * Runs the legacy claim against real folders on disk: older data at the top of the home and a
 * profile that already has data of its own. The fixture serves the claim command with the real
 * transfer file, and the tests seed both databases before calling it. They then read the databases
 * and marker files directly, so the reply is checked against what lies on disk. One test follows a
 * merge to its end and repeats it; the other has the import refused halfway.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/account_data_claim_commands.h"
#include "core/commands/account_data_fixture.h"
#include "core/transfer/transfer_test_support.h"
#include "store/storage.h"
#include "transfer/transfer_file.h"

namespace quorvelle::transfer {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using fakes::read_file;
using fakes::write_file;

// The legacy claim of an account that already has a data space, with the transfer file in the set-up.
class LegacyMergeTest : public commands::fixtures::AccountDataFixture {
  public:
    LegacyMergeTest() {
        services.transfer = &transfer_files();
        serve({commands::claim_legacy_account_data_command(services)});
    }
    fs::path profile() const { return home / "profiles" / space; }
    std::vector<std::string> todo_ids(const fs::path& folder) {
        store::Connection connection = store::testing::raw_connection(folder);
        return store::testing::column_texts(connection, "SELECT id FROM todos ORDER BY id");
    }
    // Seeds and then leaves WAL mode before the store closes, so the rows lie in the database file
    // itself when the claim or a raw connection opens it.
    void seed_folder(const fs::path& folder, model::AppSnapshot snapshot) {
        store::Store store = store::testing::open_ok(folder, journal);
        testing::seed(store, snapshot);
        store::leave_wal_mode(store);
    }

    const std::string space = commands::profile_space_id(kUser);
};

TEST_F(LegacyMergeTest, TheLegacyDataIsMergedIntoTheExistingProfileAndOnlyOnce) {
    model::AppSnapshot legacy = testing::basic_snapshot();
    legacy.todos = {testing::todo("legacy-a", "list"), testing::todo("shared", "list")};
    seed_folder(home.path(), legacy);
    model::AppSnapshot own = testing::basic_snapshot();
    own.categories = {testing::list("own-list"), testing::note("own-note", "mine")};
    // "shared" exists on both sides with different titles and lists, which makes it the record
    // that shows which side wins.
    own.todos = {testing::todo("mine", "own-list"), testing::todo("shared", "own-list")};
    own.todos.back().title = "kept title";
    fs::create_directories(profile());
    write_file(profile() / ".owner", space);
    seed_folder(profile(), own);

    auto claimed = call("claim_legacy_account_data");
    ASSERT_TRUE(claimed.ok) << claimed.value;
    EXPECT_EQ(claimed.value.at("status"), "ready");
    EXPECT_EQ(claimed.value.at("todoCount"), 3);
    EXPECT_EQ(open_space(), space);
    EXPECT_EQ(todo_ids(profile()), (std::vector<std::string>{"legacy-a", "mine", "shared"}));
    {
        // The inner block ends this connection's life before the claim is called again.
        store::Connection connection = store::testing::raw_connection(profile());
        EXPECT_EQ(store::testing::text_of(connection, "SELECT title FROM todos WHERE id='shared'"), "kept title");
        // "legacy-a" was seeded in "list", which the profile does not have, so a count of 0 shows
        // that the merged row was not left pointing there.
        EXPECT_EQ(store::testing::int_of(connection, "SELECT COUNT(*) FROM todos WHERE category_id<>'own-list'"), 0);
    }
    EXPECT_EQ(read_file(profile() / ".claimed-legacy"), "1");
    EXPECT_EQ(read_file(home / ".legacy-data-owner"), space);
    EXPECT_FALSE(fs::exists(home / ".legacy-data-claim"));
    // Holds both when the exports folder is missing and when it is there but empty; only a
    // leftover export fails it.
    EXPECT_FALSE(fs::is_directory(home / "exports") && !fs::is_empty(home / "exports"));
    EXPECT_TRUE(fs::is_directory(home / "backups"));
    EXPECT_TRUE(fs::is_directory(profile() / "backups"));
    // The source keeps its own two rows: the claim copies from it and does not move them out.
    EXPECT_EQ(todo_ids(home.path()), (std::vector<std::string>{"legacy-a", "shared"}));

    auto again = call("claim_legacy_account_data");
    ASSERT_TRUE(again.ok) << again.value;
    EXPECT_EQ(again.value.at("todoCount"), 3);
}

TEST_F(LegacyMergeTest, ARefusedImportLeavesTheProfileAndTheClaimUnfinished) {
    model::AppSnapshot legacy = testing::basic_snapshot();
    legacy.todos = {testing::todo("legacy-a", "list")};
    // Ids run from preset-0 to preset-12, which is 13 presets and one over the limit of 12 named
    // in the refusal.
    for (int i = 0; i < 13; ++i) {
        model::QuickAddPreset preset;
        preset.id = "preset-" + std::to_string(i);
        preset.name = "p";
        legacy.quick_add_presets.push_back(preset);
    }
    seed_folder(home.path(), legacy);
    fs::create_directories(profile());
    write_file(profile() / ".owner", space);
    model::AppSnapshot own = testing::basic_snapshot();
    own.todos = {testing::todo("mine", "list")};
    seed_folder(profile(), own);

    auto refused = call("claim_legacy_account_data");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "导入数据无效：快速添加预设不能超过 12 个");
    EXPECT_EQ(todo_ids(profile()), (std::vector<std::string>{"mine"}));
    EXPECT_FALSE(fs::exists(profile() / ".claimed-legacy"));
    EXPECT_FALSE(fs::exists(home / ".legacy-data-owner"));
    // The claim marker stays and still names this space, while neither finished marker is written,
    // so the claim is on record as begun but not done.
    EXPECT_EQ(read_file(home / ".legacy-data-claim"), space);
}

}  // namespace
}  // namespace quorvelle::transfer
