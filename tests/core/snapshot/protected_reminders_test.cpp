/*
 * Drives a reminder scan against a temporary data space and checks what it sends, stores and
 * leaves alone. Each test writes sealed entries for note "t" and a settings row, runs the scanner
 * at a chosen wall-clock instant, then reads back three places: the events on the fake app, the
 * message list in the settings, and the note's content opened again. The fixture owns the wiring,
 * and its scanner reads the fixture's desktop answer through a callback, so a test can change the
 * answer between scans. Settings and entries must be written before the scan that should see them.
 */
#include "snapshot/protected_reminders.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "fakes/temp_folder.h"
#include "notes/sealing_privacy_layer.h"
#include "windows/shared_window_states.h"

namespace quorvelle::snapshot {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using store::testing::exec;
using store::testing::text_of;

// A function-local static is built on the first call and lives until the program ends, so every
// sealer made by a test in this process is given the same keyring.
fakes::FakeCredentialStore& test_keyring() {
    static fakes::FakeCredentialStore keyring;
    return keyring;
}
// Used both as the privacy layer of the app state and directly by the tests, so the content a test
// seals and the content the scan writes back go through one codec.
class RealSealer : public notes::SealingPrivacyLayer {
  public:
    RealSealer()
        : notes::SealingPrivacyLayer(
              std::make_shared<privacy::PrivateCodec>(privacy::secret_service_key_store(test_keyring()))) {}
};

// "YYYY-MM-DDTHH:MM:SS" at `offset` ("+08:00") as a wall-clock instant.
std::chrono::system_clock::time_point at(std::string_view wall, std::string_view offset = "+08:00") {
    // Reads a number from a fixed column, so the text must be zero-padded; std::stoi throws when
    // no digit is found there. Fractions of a second after column 19 are ignored.
    auto n = [&](std::string_view text, std::size_t from, std::size_t count) {
        return std::stoi(std::string(text.substr(from, count)));
    };
    const std::chrono::year_month_day day{std::chrono::year(n(wall, 0, 4)), std::chrono::month(unsigned(n(wall, 5, 2))),
                                          std::chrono::day(unsigned(n(wall, 8, 2)))};
    // Offset in signed minutes: "+08:00" gives 8 * 60 + 0 = 480 and "-05:30" gives -330. Any first
    // character other than '-' counts as plus.
    const auto minutes = (n(offset, 1, 2) * 60 + n(offset, 4, 2)) * (offset[0] == '-' ? -1 : 1);
    // The offset is subtracted because local time is UTC plus offset: 12:00:00 at "+08:00" becomes
    // 04:00:00 UTC.
    return std::chrono::sys_days(day) + std::chrono::hours(n(wall, 11, 2)) + std::chrono::minutes(n(wall, 14, 2)) +
           std::chrono::seconds(n(wall, 17, 2)) - std::chrono::minutes(minutes);
}

// An open data space whose timeline note "t" is protected and locked, its content sealed by the lock's
// own codec, in a main panel that is set up and signed in; local times in `zone`.
class ProtectedRemindersTest : public ::testing::Test {
  protected:
    // Leaves the fixture ready to fire: policy signed in, one row "t" in the open store, and a
    // privacy state that names "t" as protected and as a timeline note while no note is unlocked.
    // Tests start from here and take one condition away.
    void SetUp() override {
        app.registry.manage(state);
        app.registry.manage(policy);
        policy->surface_configured = true;
        policy->login_required = false;
        commands::fixtures::open_data_space(*state, temp.path(), journal);
        with_store([](store::Store& store) {
            exec(store.connection(),
                 "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
                 "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
                 "('t','日记',0,1,'','c','2026-03-10T08:00:00',0,300,340,0,0,'[]','[]')");
            store.privacy() = privacy::empty_privacy_state();
            store.privacy().config.verifier = "set";
            store.privacy().config.protected_notes = {"t"};
            store.privacy().config.timeline_notes = {"t"};
        });
    }

    // Runs `work` with the store locked for just that call. The ASSERT returns only from this
    // helper, so after a failed lock the work is skipped and the calling test carries on; it is
    // also why this returns void and results leave through captures, as in stored().
    template <class Work>
    void with_store(Work work) {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        work(*guard->slot().store);
    }

    // Replaces the whole document, which also drops any "reminderFired" mark an earlier scan left
    // in it.
    void entries(Json list) {
        // The stored form is a text prefix followed by the JSON; document() cuts the same prefix
        // off before parsing.
        const auto text = fmt::format("zq-timeline-v1:{}", Json{{"version", 1}, {"entries", std::move(list)}}.dump());
        auto sealed = privacy->sealing_codec()->protect_private_text(text, "t");
        ASSERT_TRUE(sealed.has_value());
        with_store([&](store::Store& store) {
            exec(store.connection(), fmt::format("UPDATE categories SET content='{}' WHERE id='t'", *sealed));
        });
    }
    void settings(const std::string& json) {
        with_store([&](store::Store& store) {
            // Tests may call this repeatedly and the row always has id 1, so the old row goes
            // first. Any reminder messages listed by earlier scans go with it. The JSON is placed
            // between single quotes in the statement and must therefore contain none.
            exec(store.connection(), "DELETE FROM app_settings");
            exec(store.connection(), fmt::format("INSERT INTO app_settings(id,json) VALUES(1,'{}')", json));
        });
    }
    std::string stored(std::string_view sql) {
        std::string text;
        with_store([&](store::Store& store) { text = text_of(store.connection(), sql); });
        return text;
    }
    // The note's document as stored, opened with the lock's codec.
    Json document() {
        const std::string content = stored("SELECT content FROM categories WHERE id='t'");
        EXPECT_TRUE(content.starts_with(privacy::kPrivateTextPrefix));
        auto opened = privacy->sealing_codec()->unseal_private_text(content, "t");
        EXPECT_TRUE(opened.has_value());
        // A failed unseal yields a null value after the recorded failure, and a later at() on it
        // throws instead of reading stale data.
        return opened ? Json::parse(opened->substr(std::string_view("zq-timeline-v1:").size())) : Json();
    }
    // Parsing throws when the stored settings are not JSON, so a test with unreadable settings has
    // to compare the raw text from stored(). A missing list reads as an empty one.
    Json listed() {
        const Json value = Json::parse(stored("SELECT json FROM app_settings WHERE id=1"));
        return value.value("timelineReminderMessages", Json::array());
    }

    // One scan; each is a second after the last, so none is skipped for coming too soon.
    Result<> scan(std::chrono::system_clock::time_point now) {
        // Only the monotonic clock has to move forward. The wall-clock instant is passed
        // separately and may jump back between scans, as it does in the quiet-hours cases.
        monotonic += 1s;
        return scanner.run(app, *state, now, monotonic);
    }
    // The messages sent to the panel since event `from`, all events checked to be "privacy-note-reminder" to "main".
    std::vector<Json> sent() {
        std::vector<Json> messages;
        const auto all = app.emitted();
        // A test raises `from` to leave out events it has already looked at; with the initial 0
        // every event since the fixture was built is included.
        for (std::size_t i = from; i < all.size(); ++i) {
            const auto& emitted = all[i];
            EXPECT_EQ(emitted.target, "main");
            EXPECT_EQ(emitted.event, "privacy-note-reminder");
            EXPECT_EQ(emitted.payload.at("categoryId"), "t");
            EXPECT_EQ(emitted.payload.at("count"), emitted.payload.at("messages").size());
            for (const Json& message : emitted.payload.at("messages"))
                messages.push_back(message);
        }
        return messages;
    }
    std::vector<std::string> scheduled() {
        std::vector<std::string> times;
        for (const Json& message : sent())
            times.push_back(message.at("scheduledAt").get<std::string>());
        return times;
    }

    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    // Must stay declared before `state`, whose initializer takes this pointer; members are
    // initialized in declaration order.
    std::shared_ptr<RealSealer> privacy = std::make_shared<RealSealer>();
    std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>(privacy);
    std::shared_ptr<windows::WindowPolicy> policy = std::make_shared<windows::WindowPolicy>();
    fakes::FakeApp app;
    std::size_t from = 0;
    // Returned anew on each desktop check: true lets reminders fire, false holds them back, and an
    // error holds them back and is logged.
    Result<bool> desktop = true;
    int desktop_checks = 0;
    std::vector<std::string> logged;
    // Declared before `scanner`, which is constructed with it. Times without an offset in the
    // entries are read in this zone.
    std::string zone = "Asia/Shanghai";
    ProtectedReminderScan scanner{[this] {
                                      ++desktop_checks;
                                      return desktop;
                                  },
                                  [this](std::string_view line) { logged.emplace_back(line); }, zone};
    privacy::MonotonicInstant monotonic = std::chrono::steady_clock::now();
};

// `remind_at` is JSON rather than a string so that a test can pass null for an entry without a
// time. No "reminderFired" key is written, so its presence after a scan shows that the scan marked
// the entry.
Json entry(std::string id, Json remind_at, Json reminders = Json::array()) {
    return Json{{"id", std::move(id)}, {"text", "写周记"}, {"remindAt", std::move(remind_at)},
                {"advancedReminders", std::move(reminders)}};
}
Json follow_up(std::string id, std::string remind_at, std::int64_t remaining, std::int64_t interval,
               std::optional<std::string> mode) {
    Json reminder{{"id", std::move(id)},          {"kind", "follow_up"},         {"status", "scheduled"},
                  {"remindAt", std::move(remind_at)}, {"repeatRemaining", remaining}, {"repeatIntervalMinutes", interval},
                  {"firedAt", nullptr}};
    // Without a mode the key is left out entirely, which is what makes the follow-up a plain one
    // that is re-armed from now rather than a cycle with fixed turns.
    if (mode)
        reminder["cycleMode"] = *mode;
    return reminder;
}

// The start minute is quiet and the end minute is not. A window whose start is later than its end
// wraps over midnight: with 22:00 to 07:00, 06:59:59 is cut to "06:59", still before "07:00", so
// it stays quiet, while 07:00:00 fires. Equal start and end make an empty window.
TEST_F(ProtectedRemindersTest, QuietHoursCompareTheLocalMinuteAsText) {
    struct Case {
        std::string quiet;  // the settings' quiet-hour keys
        std::string now;
        bool fires;
    };
    const std::vector<Case> cases{
        {R"("quietHoursEnabled":true,"quietHoursStart":"22:00","quietHoursEnd":"07:00")", "2026-03-10T23:30:00", false},
        {R"("quietHoursEnabled":true,"quietHoursStart":"22:00","quietHoursEnd":"07:00")", "2026-03-10T06:59:59", false},
        {R"("quietHoursEnabled":true,"quietHoursStart":"22:00","quietHoursEnd":"07:00")", "2026-03-10T07:00:00", true},
        {R"("quietHoursEnabled":true)", "2026-03-10T23:30:00", false},  // the defaults
        {R"("quietHoursEnabled":true,"quietHoursStart":"09:00","quietHoursEnd":"17:00")", "2026-03-10T12:00:00", false},
        {R"("quietHoursEnabled":true,"quietHoursStart":"09:00","quietHoursEnd":"17:00")", "2026-03-10T17:00:00", true},
        {R"("quietHoursEnabled":true,"quietHoursStart":"08:00","quietHoursEnd":"08:00")", "2026-03-10T08:00:00", true},
        {R"("quietHoursEnabled":false,"quietHoursStart":"22:00","quietHoursEnd":"07:00")", "2026-03-10T23:30:00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quiet + " at " + c.now);
        // Taken before the scan so that scheduled() counts this case's messages alone.
        from = app.emitted().size();
        entries(Json::array({entry("e1", "2026-03-09T12:00:00")}));
        // Needed in every round, not just for the quiet-hour keys: each case uses the same entry
        // and time and so the same message id, and a message still listed from an earlier firing
        // case would not be sent again.
        settings("{" + c.quiet + "}");
        ASSERT_TRUE(scan(at(c.now)).has_value());
        EXPECT_EQ(scheduled().size(), c.fires ? 1u : 0u);
        // A reminder held back by quiet hours stays unmarked, so a later scan can still fire it.
        EXPECT_EQ(document().at("entries")[0].contains("reminderFired"), c.fires);
    }
}

// The cutoff itself is excluded: 09:00:00 does not fire but 09:00:00.001 does. "ahead" is one
// second after the first scan, and an unreadable or null time never comes due.
TEST_F(ProtectedRemindersTest, AnEntryReminderFiresOnceAndOnlyAfterTheCutoff) {
    settings(R"({"migrationReminderCutoff":"2026-03-10T09:00:00"})");
    entries(Json::array({entry("at-cutoff", "2026-03-10T09:00:00"), entry("just-after", "2026-03-10T09:00:00.001"),
                         entry("later", "2026-03-10T11:00:00+08:00"), entry("ahead", "2026-03-10T12:00:01"),
                         entry("unreadable", "10 March"), entry("skipped", nullptr)}));
    ASSERT_TRUE(scan(at("2026-03-10T12:00:00")).has_value());
    // Both due entries travel in one event, in the order of the note's entries.
    ASSERT_EQ(app.emitted().size(), 1u);
    std::vector<std::string> fired;
    for (const Json& message : sent())
        fired.push_back(message.at("entryId").get<std::string>());
    EXPECT_EQ(fired, (std::vector<std::string>{"just-after", "later"}));
    const Json message = sent()[0];
    // The last part of the id is the scheduled time in milliseconds since the epoch: 09:00:00.001
    // at +08:00 is 01:00:00.001 UTC, or 1773104400001. An entry's own reminder has an empty third
    // part and a null source id.
    EXPECT_EQ(message, (Json{{"id", R"(timeline|["t","just-after","",1773104400001])"},
                             {"noteId", "t"},
                             {"entryId", "just-after"},
                             {"sourceReminderId", nullptr},
                             {"kind", "base"},
                             {"scheduledAt", "2026-03-10T09:00:00.001+08:00"},
                             {"firedAt", "2026-03-10T12:00:00+08:00"},
                             {"status", "pending"}}));
    EXPECT_EQ(listed(), Json(sent()));
    const Json doc = document();
    EXPECT_FALSE(doc.at("entries")[0].contains("reminderFired"));
    EXPECT_EQ(doc.at("entries")[1].at("reminderFired"), true);
    EXPECT_EQ(doc.at("entries")[1].at("text"), "写周记");  // keys it does not use survive
    // Each fires once: the next scan sends only the one that came due since.
    ASSERT_TRUE(scan(at("2026-03-10T12:00:02")).has_value());
    // Skips the first scan's event, leaving what the second scan sent.
    from = 1;
    EXPECT_EQ(scheduled(), std::vector<std::string>{"2026-03-10T12:00:01+08:00"});
}

// A cycle keeps turns at fixed distances from its first time and counts down by the turns passed,
// while a plain follow-up is set to now plus its interval and counts down by one. In both, a
// reminder that cannot move on becomes "fired" and keeps its old time and count.
TEST_F(ProtectedRemindersTest, FollowUpsCycleOrReArmByTheirModeAndCounts) {
    struct Case {
        std::string name;
        Json reminder;
        std::vector<std::string> scheduled;
        Json after;  // the reminder's keys after the scan
    };
    const std::string now_text = "2026-03-10T12:00:00+08:00";
    // With 30-minute turns from 10:00, noon is turn 4, so the next one after now is turn 5 at
    // 12:30. A count of 2 does not reach it; a count of 9 does and leaves 9 - 5 = 4. The plain one
    // goes to 12:00 + 15 minutes with 3 - 1 = 2 left. 1500 minutes is no multiple of 1440, and
    // 20000 exceeds the 10080 of a week. The two cases due yesterday with count 0 fire only
    // because they are plain: as cycles they would have run out, like the last case.
    const std::vector<Case> cases{
        {"an interval cycle whose next turn is past its count",
         follow_up("f", "2026-03-10T10:00:00", 2, 30, "interval"),
         {"2026-03-10T10:00:00+08:00"},
         {{"status", "fired"}, {"remindAt", "2026-03-10T10:00:00"}, {"repeatRemaining", 2}, {"firedAt", now_text}}},
        {"an interval cycle with turns left moves to the one after now",
         follow_up("f", "2026-03-10T10:00:00", 9, 30, "interval"),
         {"2026-03-10T10:00:00+08:00"},
         {{"status", "scheduled"}, {"remindAt", "2026-03-10T12:30:00+08:00"}, {"repeatRemaining", 4}, {"firedAt", nullptr}}},
        {"calendar days that are not whole are plain",
         follow_up("f", "2026-03-09T08:00:00", 0, 1500, "calendar"),
         {"2026-03-09T08:00:00+08:00"},
         {{"status", "fired"}, {"remindAt", "2026-03-09T08:00:00"}, {"repeatRemaining", 0}}},
        {"an interval under five minutes is plain",
         follow_up("f", "2026-03-09T08:00:00", 0, 4, "interval"),
         {"2026-03-09T08:00:00+08:00"},
         {{"status", "fired"}, {"remindAt", "2026-03-09T08:00:00"}, {"repeatRemaining", 0}}},
        {"a plain follow-up is re-armed after now",
         follow_up("f", "2026-03-10T11:00:00", 3, 15, std::nullopt),
         {"2026-03-10T11:00:00+08:00"},
         {{"status", "scheduled"}, {"remindAt", "2026-03-10T12:15:00+08:00"}, {"repeatRemaining", 2}, {"firedAt", nullptr}}},
        {"a plain follow-up over a week apart stays fired",
         follow_up("f", "2026-03-10T11:00:00", 3, 20000, std::nullopt),
         {"2026-03-10T11:00:00+08:00"},
         {{"status", "fired"}, {"remindAt", "2026-03-10T11:00:00"}, {"repeatRemaining", 3}, {"firedAt", now_text}}},
        {"a cycle whose turns ran out before today fires nothing",
         follow_up("f", "2026-03-09T10:00:00", 2, 30, "interval"),
         {},
         {{"status", "scheduled"}, {"remindAt", "2026-03-09T10:00:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        from = app.emitted().size();
        // Clears the message list, since the first two cases share entry, reminder and time.
        settings("{}");
        entries(Json::array({Json{{"id", "e"}, {"advancedReminders", Json::array({c.reminder})}}}));
        ASSERT_TRUE(scan(at("2026-03-10T12:00:00")).has_value());
        EXPECT_EQ(scheduled(), c.scheduled);
        const Json reminder = document().at("entries")[0].at("advancedReminders")[0];
        // Only the keys named in the case are compared; others may change unnoticed.
        for (const auto& [key, value] : c.after.items())
            EXPECT_EQ(reminder.at(key), value) << key;
        // The last case sends nothing, so there is no first message to look at.
        if (!c.scheduled.empty()) {
            EXPECT_EQ(sent()[0].at("kind"), "follow_up");
            EXPECT_EQ(sent()[0].at("sourceReminderId"), "f");
        }
    }
}

TEST_F(ProtectedRemindersTest, AnAlreadyListedMessageIsRecordedInTheNoteButNotListedOrSentAgain) {
    // The id is the one the scan builds for "e1" at 09:00 (+08:00), and it alone makes the match:
    // the listed message has no "entryId", and being dismissed does not let it be sent again. The
    // list must come back unchanged, so its status is not reset to pending.
    const Json listed_before = Json::array({Json{{"id", R"(timeline|["t","e1","",1773104400000])"}, {"noteId", "t"},
                                                 {"status", "dismissed"}}});
    settings(Json{{"theme", "dark"}, {"timelineReminderMessages", listed_before}}.dump());
    entries(Json::array({entry("e1", "2026-03-10T09:00:00")}));
    ASSERT_TRUE(scan(at("2026-03-10T12:00:00")).has_value());
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(listed(), listed_before);
    EXPECT_EQ(document().at("entries")[0].at("reminderFired"), true);
}

TEST_F(ProtectedRemindersTest, OpenNotesAndNotesLockedUnderTwoSecondsAgoAreTheWebSidesToFire) {
    settings("{}");
    entries(Json::array({entry("e1", "2026-03-10T09:00:00")}));
    const std::string sealed = stored("SELECT content FROM categories WHERE id='t'");
    // An unlocked note is left alone however long its reminder has been due.
    with_store([](store::Store& store) { store.privacy().unlocked_notes = {"t"}; });
    ASSERT_TRUE(scan(at("2026-03-10T12:00:00")).has_value());
    with_store([&](store::Store& store) {
        store.privacy().unlocked_notes.clear();
        // The token ends 1.5 s after the first scan. scan() advances one second each time, so the
        // second scan comes 0.5 s before that end and the third 0.5 s after it.
        store.privacy().edit_tokens["t"] = {"tok", monotonic + 1500ms};
    });
    ASSERT_TRUE(scan(at("2026-03-10T12:00:01")).has_value());
    EXPECT_TRUE(app.emitted().empty());
    // Comparing the sealed text itself shows that the note was not marked either, so the reminder
    // is still there to fire.
    EXPECT_EQ(stored("SELECT content FROM categories WHERE id='t'"), sealed);
    // The two seconds over, the thread fires it.
    ASSERT_TRUE(scan(at("2026-03-10T12:00:02")).has_value());
    EXPECT_EQ(scheduled(), std::vector<std::string>{"2026-03-10T09:00:00+08:00"});
}

// A reminder nobody could see must not be used up: the note stays as it was through three scans
// and fires on the fourth, once the desktop answers true.
TEST_F(ProtectedRemindersTest, ADesktopThatCannotShowRemindersLeavesThemUnmarkedAndAnErrorIsLoggedOnce) {
    settings("{}");
    entries(Json::array({entry("e1", "2026-03-10T09:00:00")}));
    const std::string sealed = stored("SELECT content FROM categories WHERE id='t'");
    desktop = false;
    ASSERT_TRUE(scan(at("2026-03-10T12:00:00")).has_value());
    desktop = std::unexpected(std::string("登录管理器没有回应"));
    ASSERT_TRUE(scan(at("2026-03-10T12:00:01")).has_value());
    ASSERT_TRUE(scan(at("2026-03-10T12:00:02")).has_value());
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(stored("SELECT content FROM categories WHERE id='t'"), sealed);
    // Two scans in a row met the error but one line was logged, and the plain false before them
    // logged nothing.
    EXPECT_EQ(logged, std::vector<std::string>{"protected reminder desktop state: 登录管理器没有回应"});
    desktop = true;
    ASSERT_TRUE(scan(at("2026-03-10T12:00:03")).has_value());
    EXPECT_EQ(scheduled(), std::vector<std::string>{"2026-03-10T09:00:00+08:00"});
    // One check for each of the four scans, so a failed answer is not kept for the next one.
    EXPECT_EQ(desktop_checks, 4);
}

TEST_F(ProtectedRemindersTest, NothingIsScannedBeforeThePanelIsSignedInNorMoreThanOnceASecond) {
    settings("{}");
    entries(Json::array({entry("e1", "2026-03-10T09:00:00")}));
    policy->login_required = true;
    ASSERT_TRUE(scan(at("2026-03-10T12:00:00")).has_value());
    policy->login_required = false;
    // Calls the scanner directly because scan() would advance the clock. Passing at the same
    // monotonic instant as the refused scan shows that a scan stopped by the sign-in does not
    // count towards the once-a-second limit.
    ASSERT_TRUE(scanner.run(app, *state, at("2026-03-10T12:00:00"), monotonic).has_value());
    EXPECT_EQ(app.emitted().size(), 1u);
    // The time of the last scan lives in the store's privacy state; clearing it allows another
    // scan at the very same instant.
    with_store([](store::Store& store) { store.privacy().last_reminder_scan.reset(); });
    // A new entry id gives a new message id, so the list from the earlier scan cannot be what
    // holds a message back here or for "e3".
    entries(Json::array({entry("e2", "2026-03-10T09:00:00")}));
    ASSERT_TRUE(scanner.run(app, *state, at("2026-03-10T12:00:00"), monotonic).has_value());
    // Within the same second of that scan, nothing more.
    entries(Json::array({entry("e3", "2026-03-10T09:00:00")}));
    ASSERT_TRUE(scanner.run(app, *state, at("2026-03-10T12:00:00"), monotonic + 999ms).has_value());
    EXPECT_EQ(app.emitted().size(), 2u);
}

// The reminder still fires and is marked in the note, but the message cannot be added to the list
// without replacing text the scan could not read, so that text stays exactly as it was.
TEST_F(ProtectedRemindersTest, SettingsThatDoNotReadAreNotWrittenOver) {
    settings("not json");
    entries(Json::array({entry("e1", "2026-03-10T09:00:00")}));
    ASSERT_TRUE(scan(at("2026-03-10T12:00:00")).has_value());
    EXPECT_EQ(scheduled().size(), 1u);
    EXPECT_EQ(stored("SELECT json FROM app_settings WHERE id=1"), "not json");
    EXPECT_EQ(document().at("entries")[0].at("reminderFired"), true);
}

class BerlinRemindersTest : public ProtectedRemindersTest {
  protected:
    // The base has already built its scanner for Asia/Shanghai, so it is replaced here. The new
    // one always gets true from the desktop and has no log, which means `desktop`,
    // `desktop_checks` and `logged` play no part in these tests.
    BerlinRemindersTest() { scanner = ProtectedReminderScan([] { return Result<bool>(true); }, nullptr, "Europe/Berlin"); }
};

// On 25 October 02:30 happens first at +02:00 and again at +01:00; the first, 00:30 UTC, is taken.
// On 29 March clocks go from 02:00 to 03:00, so 02:30 does not exist and that entry neither fires
// nor is marked.
TEST_F(BerlinRemindersTest, ATimeTheClockPassesTwiceIsTheEarlierAndOneItSkipsIsNoTime) {
    settings("{}");
    entries(Json::array({entry("twice", "2026-10-25T02:30:00"), entry("skipped", "2026-03-29T02:30:00")}));
    ASSERT_TRUE(scan(at("2026-10-25T12:00:00", "+01:00")).has_value());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].at("entryId"), "twice");
    EXPECT_EQ(sent()[0].at("scheduledAt"), "2026-10-25T02:30:00+02:00");
    EXPECT_EQ(sent()[0].at("firedAt"), "2026-10-25T12:00:00+01:00");
    // The id counts milliseconds while the system clock may tick finer, hence the cast before
    // comparing.
    const auto earlier = std::chrono::duration_cast<std::chrono::milliseconds>(
        at("2026-10-25T02:30:00", "+02:00").time_since_epoch());
    EXPECT_EQ(sent()[0].at("id"), fmt::format(R"(timeline|["t","twice","",{}])", earlier.count()));
    EXPECT_FALSE(document().at("entries")[1].contains("reminderFired"));
}

// The turns fall at 09:00 on 28, 29, 30 and 31 March. The scan on the 30th sends that day's turn
// alone, not the missed ones, and moves on to the 31st, turn 3, leaving 5 - 3 = 2. Adding 2 * 1440
// elapsed minutes to 09:00+01:00 on the 28th would give 10:00+02:00 on the 30th instead, so
// calendar turns have to be counted in local days.
TEST_F(BerlinRemindersTest, ADailyCycleKeepsItsWallClockTimeOverTheSpringChange) {
    settings("{}");
    entries(Json::array({Json{{"id", "e"}, {"advancedReminders",
                                            Json::array({follow_up("daily", "2026-03-28T09:00:00", 5, 1440, "calendar")})}}}));
    ASSERT_TRUE(scan(at("2026-03-30T10:00:00", "+02:00")).has_value());
    EXPECT_EQ(scheduled(), std::vector<std::string>{"2026-03-30T09:00:00+02:00"});
    const Json reminder = document().at("entries")[0].at("advancedReminders")[0];
    EXPECT_EQ(reminder.at("remindAt"), "2026-03-31T09:00:00+02:00");
    EXPECT_EQ(reminder.at("repeatRemaining"), 2);
    EXPECT_EQ(reminder.at("status"), "scheduled");
}

}  // namespace
}  // namespace quorvelle::snapshot
