#include "store/cloud_sync_state.h"

#include <string>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"

namespace quorvelle::store {
namespace {

using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using testing::exec;
using testing::open_ok;

TEST(CloudSyncStateTest, NoRecordGivesTheDefaults) {
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
    auto state = load_cloud_sync_state(store);
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(*state, CloudSyncConfig{});
    EXPECT_EQ(state->revision, 0);
    EXPECT_EQ(state->control, std::nullopt);
}

struct RecordCase {
    std::string name;
    std::string json;
    bool valid;
};

class CloudSyncRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CloudSyncRecordTest, ReadsTheStoredRecordAsStored) {
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
    auto insert = store.connection().prepare("INSERT INTO cloud_meta(id,json) VALUES (1,?1)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_text(1, GetParam().json).has_value());
    ASSERT_TRUE(insert->step().has_value());

    auto state = load_cloud_sync_state(store);
    EXPECT_EQ(state.has_value(), GetParam().valid) << (state ? "read" : state.error());
    if (!GetParam().valid) {
        EXPECT_EQ(state.error(), "同步状态异常");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, CloudSyncRecordTest,
    ::testing::Values(
        RecordCase{"EmptyObject", "{}", true},
        RecordCase{
            "Full",
            R"({"enabled":true,"accountPolicy":{"enabled":true,"revision":"r1","updatedAt":"t"},"epoch":"e",
                       "cursor":5,"revision":42,"deviceId":"d","lastSyncAt":null,"localRevision":1,
                       "confirmedRevision":2,"remoteHead":3,"bootstrapId":"b","retentionRebase":false,
                       "reminderInboxLoaded":true,"control":{"revision":"7","allNotes":true},
                       "documentBases":{"a":1},"documentHeads":null,"remoteUpdates":{}})",
            true},
        RecordCase{"UnknownKeys", R"({"revision":3,"future":{"x":[1,2]}})", true},
        RecordCase{"HeadsEmpty", R"({"documentHeads":{}})", true},
        RecordCase{"HeadsNull", R"({"documentHeads":null})", true},
        RecordCase{"MapKeyRepeated", R"({"documentHeads":{"a":1,"a":2}})", true},
        RecordCase{"PolicyWithoutRevision", R"({"accountPolicy":{"enabled":true}})", false},
        RecordCase{"PolicyWithoutEnabled", R"({"accountPolicy":{"revision":"r"}})", false},
        RecordCase{"KeyGivenTwice", R"({"revision":1,"revision":2})", false},
        RecordCase{"ControlKeyGivenTwice", R"({"control":{"noteId":"a","noteId":"b"}})", false},
        RecordCase{"WrongType", R"({"revision":"3"})", false},
        RecordCase{"NullText", R"({"epoch":null})", false},
        RecordCase{"FloatRevision", R"({"revision":1.5})", false}, RecordCase{"NotAnObject", "[1]", false},
        RecordCase{"Malformed", "{\"revision\":", false},
        RecordCase{"TextAfterNul", std::string("{\"revision\":1}\0{{{garbage", 25), false}),
    [](const auto& info) { return info.param.name; });

TEST(CloudSyncStateTest, ReadsEveryField) {
    auto state = read_cloud_sync_config(
        R"({"revision":42,"cursor":-1,"accountPolicy":{"enabled":true,"revision":"p"},"control":{"noteId":"n"},
            "documentBases":{"b":2,"a":1},"lastSyncAt":"2025-01-01T00:00:00+08:00"})");
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(state->revision, 42);
    EXPECT_EQ(state->cursor, -1);
    EXPECT_EQ(state->account_policy, (AccountSyncPolicy{true, "p", ""}));
    ASSERT_TRUE(state->control.has_value());
    EXPECT_EQ(state->control->revision, "0");
    EXPECT_EQ(state->control->note_id, "n");
    EXPECT_EQ(state->document_bases, (std::map<std::string, std::int64_t>{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(state->last_sync_at, "2025-01-01T00:00:00+08:00");
}

TEST(CloudSyncStateTest, AFailedQueryIsTheStorageText) {
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
    exec(store.connection(), "DROP TABLE cloud_meta");
    auto state = load_cloud_sync_state(store);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "同步数据存储失败，请检查数据目录权限和可用空间");
}

}  // namespace
}  // namespace quorvelle::store
