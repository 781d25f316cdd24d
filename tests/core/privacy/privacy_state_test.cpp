#include "privacy/privacy_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelle::privacy {
namespace {

using Json = nlohmann::json;

TEST(PrivacyConfigTest, ReadsEveryKeyAndSkipsUnknownOnes) {
    auto config = read_privacy_config(
        R"({"verifier":"AQID","salt":"2f1e","allNotes":true,"idleMinutes":10,"idleSeconds":30,
            "protected":["b","a","a"],"protectedGroups":["g"],"inheritedGroups":{"a":"g"},"failures":2,
            "blockedUntil":1700000000000,"legacyNotes":{"old":"a"},"timelineNotes":["b"],"later":{"x":1}})");
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->verifier, "AQID");
    EXPECT_EQ(config->salt, "2f1e");
    EXPECT_TRUE(config->all_notes);
    EXPECT_EQ(config->idle_minutes, 10u);
    EXPECT_EQ(config->idle_seconds, 30u);
    EXPECT_EQ(config->protected_notes, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(config->protected_groups, (std::set<std::string>{"g"}));
    EXPECT_EQ(config->inherited_groups, (std::map<std::string, std::string>{{"a", "g"}}));
    EXPECT_EQ(config->failures, 2);
    EXPECT_EQ(config->blocked_until, 1700000000000u);
    EXPECT_EQ(config->legacy_notes, (std::map<std::string, std::string>{{"old", "a"}}));
    EXPECT_EQ(config->timeline_notes, (std::set<std::string>{"b"}));

    // What is written reads back the same.
    auto again = read_privacy_config(serialize_privacy_config(*config));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *config);
}

TEST(PrivacyConfigTest, RefusesWhatIsNotTheConfiguration) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"salt":"a","salt":"b"})", "duplicate field `salt`"},
        {R"({"idleMinutes":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"failures":300})", "invalid value: integer `300`, expected u8"},
        {R"({"protected":"a"})", "invalid type: string \"a\", expected a sequence"},
        {R"({"protected":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"allNotes":1})", "invalid type: integer `1`, expected a boolean"},
        {"[]", "invalid type: sequence, expected struct PrivacyConfig"},
    };
    for (const auto& [text, error] : cases) {
        auto config = read_privacy_config(text);
        ASSERT_FALSE(config.has_value()) << text;
        EXPECT_EQ(config.error(), error) << text;
    }
    auto broken = read_privacy_config("{\"verifier\":");
    ASSERT_FALSE(broken.has_value());
    EXPECT_FALSE(broken.error().starts_with("[json.exception")) << broken.error();
}

TEST(PrivacyConfigTest, TheSerialisedFormHasItsFieldOrderAndLeavesOutAnAbsentIdleSecond) {
    PrivacyConfig config;
    config.protected_notes = {"n"};
    EXPECT_EQ(
        serialize_privacy_config(config),
        R"({"verifier":"","salt":"","allNotes":false,"idleMinutes":0,"protected":["n"],"protectedGroups":[],)"
        R"("inheritedGroups":{},"failures":0,"blockedUntil":0,"legacyNotes":{},"timelineNotes":[]})");
}

TEST(PrivacyStatusTest, ShowsOnlyTheOfferedIdleChoices) {
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> minutes = {
        {0, 3}, {1, 1}, {2, 3}, {3, 3}, {5, 5}, {10, 10}, {15, 3}, {20, 20}, {30, 30}, {31, 3}};
    for (const auto& [stored, shown] : minutes) {
        PrivacyLockState state;
        state.config.idle_minutes = stored;
        EXPECT_EQ(compute_privacy_status(state).idle_minutes, shown) << stored;
    }
    PrivacyLockState state;
    state.config.idle_seconds = 45;
    EXPECT_EQ(compute_privacy_status(state).idle_seconds, std::nullopt);
    state.config.idle_seconds = 30;
    EXPECT_EQ(compute_privacy_status(state).idle_seconds, 30u);
}

TEST(PrivacyStatusTest, TheValueCarriesTheLockState) {
    PrivacyLockState state = empty_privacy_state();
    state.config.verifier = "v";
    state.config.protected_notes = {"n1"};
    state.config.inherited_groups = {{"n1", "g"}};
    state.unlocked_notes = {"n1"};
    state.epoch = 7;
    const Json value = privacy_status_to_value(compute_privacy_status(state));
    EXPECT_EQ(value, Json::parse(R"({"configured":true,"allNotes":false,"idleMinutes":3,"idleSeconds":null,
        "protectedIds":["n1"],"protectedGroupIds":[],"unlockedGroupIds":[],"inheritedGroupByNote":{"n1":"g"},
        "timelineNoteIds":[],"unlockedIds":["n1"],"epoch":7,"blockedUntil":0})"));
    EXPECT_FALSE(
        privacy_status_to_value(compute_privacy_status(empty_privacy_state()))["configured"].get<bool>());
}

TEST(PrivacyEpochTest, EveryTakingIsNewer) {
    const std::uint64_t first = take_privacy_epoch();
    EXPECT_GT(first, 0u);
    EXPECT_GT(take_privacy_epoch(), first);
}

}  // namespace
}  // namespace quorvelle::privacy
