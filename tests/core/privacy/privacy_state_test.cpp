/*
 * Exercises the lock state without a store: the configuration as JSON, the status derived from it,
 * the epoch counter and the idle rule. The configuration is read strictly and written in a fixed
 * form, and the status replaces idle values that are not offered. The idle rule takes the state, a
 * time and an input tick, and remembers the last check in the state, so its calls must come in the
 * order of their times. Those times are made up, and no test has to wait.
 */
#include "privacy/privacy_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelle::privacy {
namespace {

using Json = nlohmann::json;

TEST(PrivacyConfigTest, ReadsEveryKeyAndSkipsUnknownOnes) {
    // The repeated "a" in `protected` folds into one entry of the set, and the unknown key `later`
    // is passed over without an error.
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
    // The messages are compared in full, so their wording is part of the behaviour. -1 does not
    // fit an unsigned number, and 300 exceeds the 255 of an 8-bit one. A repeated key has to be
    // noticed during parsing, because a finished JSON object holds just one value per key.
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
    // The message must not begin with the JSON library's own exception tag.
    EXPECT_FALSE(broken.error().starts_with("[json.exception")) << broken.error();
}

TEST(PrivacyConfigTest, TheSerialisedFormHasItsFieldOrderAndLeavesOutAnAbsentIdleSecond) {
    PrivacyConfig config;
    config.protected_notes = {"n"};
    // The text is compared as a whole, so the order of the fields counts. An absent `idleSeconds`
    // is left out here, whereas the status value shows it as null.
    EXPECT_EQ(
        serialize_privacy_config(config),
        R"({"verifier":"","salt":"","allNotes":false,"idleMinutes":0,"protected":["n"],"protectedGroups":[],)"
        R"("inheritedGroups":{},"failures":0,"blockedUntil":0,"legacyNotes":{},"timelineNotes":[]})");
}

TEST(PrivacyStatusTest, ShowsOnlyTheOfferedIdleChoices) {
    // Pairs of stored and shown minutes. 1, 5, 10, 20 and 30 are shown as stored; the others, such
    // as 0, 2 and 31, fall back to 3.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> minutes = {
        {0, 3}, {1, 1}, {2, 3}, {3, 3}, {5, 5}, {10, 10}, {15, 3}, {20, 20}, {30, 30}, {31, 3}};
    for (const auto& [stored, shown] : minutes) {
        PrivacyLockState state;
        state.config.idle_minutes = stored;
        EXPECT_EQ(compute_privacy_status(state).idle_minutes, shown) << stored;
    }
    PrivacyLockState state;
    state.config.idle_seconds = 45;
    // Seconds have no default: 45 is not offered and becomes absent, which leaves the minutes in
    // force.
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
    // Both sides are parsed values, so the key order does not matter here. `idleMinutes` is 3
    // although 0 is stored, and the group "g" appears for the note without being in
    // `protectedGroupIds`.
    EXPECT_EQ(value, Json::parse(R"({"configured":true,"allNotes":false,"idleMinutes":3,"idleSeconds":null,
        "protectedIds":["n1"],"protectedGroupIds":[],"unlockedGroupIds":[],"inheritedGroupByNote":{"n1":"g"},
        "timelineNoteIds":[],"unlockedIds":["n1"],"epoch":7,"blockedUntil":0})"));
    EXPECT_FALSE(
        privacy_status_to_value(compute_privacy_status(empty_privacy_state()))["configured"].get<bool>());
}

TEST(PrivacyEpochTest, EveryTakingIsNewer) {
    const std::uint64_t first = take_privacy_epoch();
    EXPECT_GT(first, 0u);
    // Compares the order and not exact values, since other tests in the same process may have
    // taken epochs before.
    EXPECT_GT(take_privacy_epoch(), first);
}

}  // namespace
}  // namespace quorvelle::privacy

namespace quorvelle::privacy {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A state with note "n" unlocked (edit token open) and a check at `start` that saw input tick 1.
struct IdleFixture {
    MonotonicInstant start = MonotonicInstant{} + std::chrono::hours(1);
    PrivacyLockState state;
    IdleFixture(std::optional<std::uint64_t> idle_seconds, std::uint64_t idle_minutes) {
        state.config.idle_seconds = idle_seconds;
        state.config.idle_minutes = idle_minutes;
        state.config.protected_notes = {"n"};
        state.unlocked_notes = {"n"};
        state.edit_tokens["n"] = {"tok", std::nullopt};
        // The first check sets the starting point for time and input tick. It must not relock, or
        // the seconds counted later would have no base.
        EXPECT_FALSE(apply_privacy_idle_rule(state, start, 1u));
    }
    // Checks once a second without new input up to `until`; the first relock's second, if any.
    std::optional<int> relock_second(int until) {
        // Steps of one second stay below the gap that relocks by itself, so a relock found here
        // comes from the idle limit.
        for (int s = 1; s <= until; ++s)
            if (apply_privacy_idle_rule(state, start + seconds(s), 1u))
                return s;
        return std::nullopt;
    }
};

TEST(PrivacyIdleRuleTest, TheLimitCountsFromTheLastInputSeen) {
    struct Case {
        std::optional<std::uint64_t> idle_seconds;
        std::uint64_t idle_minutes;
        int relocks_at;
    };
    // 45 seconds is not an offered choice: the minutes (here the default 3) hold.
    for (const Case& c : {Case{30, 3, 30}, Case{45, 0, 180}, Case{std::nullopt, 1, 60}}) {
        IdleFixture idle(c.idle_seconds, c.idle_minutes);
        // 200 seconds reach past the longest of the three limits, 180.
        EXPECT_EQ(idle.relock_second(200), c.relocks_at);
        EXPECT_TRUE(idle.state.unlocked_notes.empty());
        ASSERT_TRUE(idle.state.edit_tokens.at("n").closing_deadline.has_value());
        // Relocking does not remove the edit token at once but gives it two more seconds: with a
        // relock at second 30 it closes at second 32.
        EXPECT_EQ(*idle.state.edit_tokens.at("n").closing_deadline, idle.start + seconds(c.relocks_at) + seconds(2));
    }

    // New input restarts the count.
    IdleFixture typing(30, 3);
    // The tick goes from 1 to 2 at second 4, so the limit of 30 seconds now ends at second 34.
    EXPECT_FALSE(apply_privacy_idle_rule(typing.state, typing.start + seconds(4), 2u));
    EXPECT_FALSE(apply_privacy_idle_rule(typing.state, typing.start + seconds(8), 2u));
    // The checks are 4 seconds apart to avoid the gap rule. The last one, at second 32, is 28
    // seconds after the input.
    for (int s = 12; s < 34; s += 4)
        EXPECT_FALSE(apply_privacy_idle_rule(typing.state, typing.start + seconds(s), 2u)) << s;
    EXPECT_TRUE(apply_privacy_idle_rule(typing.state, typing.start + seconds(34), 2u));
}

TEST(PrivacyIdleRuleTest, AGapBetweenChecksRelocksEvenAfterInput) {
    IdleFixture slept(std::nullopt, 30);
    // The tick changed from 1 to 7 and the limit is 30 minutes, so just the gap of 5.5 seconds can
    // cause this relock. The 4.9 seconds below are still accepted.
    EXPECT_TRUE(apply_privacy_idle_rule(slept.state, slept.start + milliseconds(5500), 7u));
    IdleFixture awake(std::nullopt, 30);
    EXPECT_FALSE(apply_privacy_idle_rule(awake.state, awake.start + milliseconds(4900), 7u));
    EXPECT_TRUE(awake.state.unlocked_notes.contains("n"));
}

TEST(PrivacyIdleRuleTest, NothingOpenKeepsTheEpochAndAForcedLockAlwaysRelocks) {
    IdleFixture idle(30, 3);
    idle.state.unlocked_notes.clear();
    idle.state.epoch = 42;
    // 40 seconds pass the limit of 30, but with nothing unlocked there is nothing to lock. The
    // check that follows has a 20-second gap and must stay quiet as well.
    EXPECT_EQ(idle.relock_second(40), std::nullopt);
    EXPECT_FALSE(apply_privacy_idle_rule(idle.state, idle.start + seconds(60), 1u));
    // An unchanged epoch keeps an idle program from reporting a new lock state when none came
    // about.
    EXPECT_EQ(idle.state.epoch, 42u);

    // The request takes no state; the next check finds it and relocks even though no note is open.
    force_privacy_lock();
    EXPECT_TRUE(apply_privacy_idle_rule(idle.state, idle.start + seconds(61), 1u));
    EXPECT_NE(idle.state.epoch, 42u);
    // The request is used up by one check. Were it to remain, each later check would relock again.
    EXPECT_FALSE(apply_privacy_idle_rule(idle.state, idle.start + seconds(62), 1u)) << "the flag is cleared";
}

}  // namespace
}  // namespace quorvelle::privacy
