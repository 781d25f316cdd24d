/*
 * Covers copying the data home's legacy database into an account profile, and the marker file that
 * ties that data to one account. SetUp leaves a closed legacy store with 200 to-dos; the tests run
 * the copy on it, once with a copy step that damages the file, and try the marker by itself.
 */
#include "store/account_data_claims.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "store/account_data_spaces.h"
#include "store/data_files.h"
#include "store/user_data_counts.h"
#include "util/private_files.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kOtherId = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

class AccountDataClaimsTest : public ::testing::Test {
  public:
    void SetUp() override {
        Store legacy = testing::open_ok(home.path(), journal);
        // 200 titles of 300 characters make 60,000 bytes, far more than the 4096 that
        // damaging_copy leaves intact, so the damage hits pages in use.
        for (int row = 0; row < 200; ++row)
            testing::exec(legacy.connection(),
                          "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,"
                          "priority,category_id) VALUES ('t" +
                              std::to_string(row) + "','" + std::string(300, 'x') + "',0,'c',0,'',0,0,'l')");
        // Comes before the store is dropped: in WAL mode rows may still lie in the -wal file,
        // which a copy of the database file alone would miss.
        leave_wal_mode(legacy);
        drop_store(std::move(legacy));
    }
    fs::path profile() const { return home / "profiles" / std::string(kId); }

    TempFolder home;
    fakes::FakeRestoreJournal journal;
};

// A copy whose pages after the first are garbage: the header still opens, the tables do not.
std::expected<void, std::string> damaging_copy(const fs::path& from, const fs::path& to) {
    if (auto copied = util::copy_file_atomically(from, to); !copied)
        return copied;
    std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    // Exactly fills the rest of the file, so its size stays the same.
    const std::string garbage(fs::file_size(to) - 4096, '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    return {};
}

TEST_F(AccountDataClaimsTest, ADamagedCopyIsRefusedAndTheClaimCanBeTriedAgain) {
    auto damaged = copy_legacy_into_profile(home.path(), profile(), kId, journal, damaging_copy);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_TRUE(damaged.error().starts_with("数据库快速检查失败：")) << damaged.error();
    EXPECT_FALSE(fs::exists(profile()));
    // No half-built folder may stay under "profiles" either.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "profiles"), fs::directory_iterator()), 0);
    // The claim outlives the failed copy, and the same account can go on with it.
    EXPECT_EQ(read_file(home / ".legacy-data-claim"), kId);

    ASSERT_TRUE(copy_legacy_into_profile(home.path(), profile(), kId, journal).has_value());
    auto opened = check_recovery_required(profile(), journal);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(count_user_data(opened->store)->todos, 200);
    EXPECT_EQ(read_file(profile() / ".owner"), kId);
    EXPECT_EQ(read_file(profile() / ".claimed-legacy"), "1");
}

TEST_F(AccountDataClaimsTest, TheClaimMarkerBelongsToTheFirstAccount) {
    const fs::path marker = home / ".legacy-data-claim";
    ASSERT_TRUE(claim_legacy_marker(marker, kId).has_value());
    // A repeated claim by the holder succeeds; only another account is turned away.
    EXPECT_TRUE(claim_legacy_marker(marker, kId).has_value());
    auto other = claim_legacy_marker(marker, kOtherId);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error(), kLegacyClaimedElsewhereText);
    EXPECT_EQ(read_file(marker), kId);
}

}  // namespace
}  // namespace quorvelle::store
