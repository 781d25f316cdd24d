/*
 * Calls the privacy actions directly on a store and a sealing layer, without a dispatcher or
 * windows. The fixture fills the store and sets the lock up; tests then use act() when an action
 * should succeed and refusal() when its error text matters. Results are judged on both sides that
 * must agree, the rows in the database and the configuration in memory. The last test stands apart
 * and covers how the window policy numbers its surface tokens.
 */
#include "snapshot/privacy_commands.h"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_credential_store.h"
#include "notes/sealing_privacy_layer.h"
#include "privacy/privacy_state.h"
#include "windows/privacy_surfaces.h"

namespace quorvelle::snapshot {
namespace {

using fakes::FakeCredentialStore;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using store::testing::column_texts;
using store::testing::exec;
using store::testing::open_ok;
using store::testing::text_of;

// Four characters, the shortest password the rule accepts.
constexpr const char* kPassword = "1234";

// Notes "a" and "b" in library group "g", note "c" on its own, list "list"; a lock with password 1234.
class PrivacyActionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec(store.connection(),
             "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
             "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
             "('a','甲',0,0,'甲的秘密','c','u',0,300,340,0,0,'[]','[]'),"
             "('b','乙',0,1,'乙的秘密','c','u',0,300,340,0,0,'[]','[]'),"
             "('c','丙',0,2,'丙的秘密','c','u',0,300,340,0,0,'[]','[]'),"
             "('list','清单',1,3,'','c','u',0,300,340,0,0,'[]','[]')");
        // The four-byte picture belongs to note "a", so sealing that note has to cover its
        // attachment too.
        exec(store.connection(),
             "INSERT INTO note_attachments VALUES ('img','a','a.png','image/png',4,10,10,x'89504e47','c')");
        exec(store.connection(),
             R"(INSERT OR REPLACE INTO app_settings(id,json) VALUES(1,'{"noteLibraryData":{"groups":[{"id":"g"}],)"
             R"("notes":[{"id":"a","groupId":"g"},{"id":"b","groupId":"g"}]}}'))");
        // Comes last, so the rows exist before there is a lock, and they stay plain until a test
        // protects them.
        ASSERT_TRUE(act("setup", "", kPassword));
    }

    // The second argument is a note id or a group id, depending on the action. The default
    // password lets a test name only what it is about.
    Result<> act(std::string action, std::string note = "", std::string password = kPassword,
                 std::optional<std::int64_t> minutes = std::nullopt) {
        return run_privacy_action(store, *layer, {std::move(action), std::move(note), std::move(password), minutes});
    }
    // An action that unexpectedly succeeds yields "<accepted>", so the comparison fails with a
    // readable text.
    std::string refusal(std::string action, std::string note = "", std::string password = kPassword,
                        std::optional<std::int64_t> minutes = std::nullopt) {
        auto done = act(std::move(action), std::move(note), std::move(password), minutes);
        return done ? std::string("<accepted>") : done.error();
    }
    std::string content(std::string_view id) {
        return text_of(store.connection(), fmt::format("SELECT content FROM categories WHERE id='{}'", id));
    }
    // The database and the configuration in memory, to show that a refusal changed neither.
    std::vector<std::string> everything() {
        // Sealed and plain values both go through hex, so binary pictures and text compare alike.
        // The app_meta rows include the stored lock configuration.
        auto rows = column_texts(store.connection(),
                                 "SELECT id||hex(content) FROM categories UNION ALL SELECT id||hex(data) FROM "
                                 "note_attachments UNION ALL SELECT key||value FROM app_meta");
        // Added separately because a failed action could restore the database and still leave the
        // copy in memory changed.
        rows.push_back(privacy::serialize_privacy_config(store.privacy().config));
        return rows;
    }
    privacy::PrivacyConfig& config() { return store.privacy().config; }

    TempFolder temp;
    FakeRestoreJournal journal;
    store::Store store = open_ok(temp.path(), journal);
    FakeCredentialStore keyring;
    std::shared_ptr<notes::SealingPrivacyLayer> layer = std::make_shared<notes::SealingPrivacyLayer>(
        std::make_shared<privacy::PrivateCodec>(privacy::secret_service_key_store(keyring)));
};

TEST_F(PrivacyActionTest, ThePasswordRuleIsCheckedFirstAndNotCounted) {
    EXPECT_FALSE(config().verifier.empty());
    EXPECT_EQ(text_of(store.connection(), "SELECT value FROM app_meta WHERE key='privacy-lock-v1'"),
              privacy::serialize_privacy_config(config()));
    // The values are too short, too long, spaced with an ASCII blank, spaced with the full-width
    // blank U+3000, and empty. "123 45" has an allowed length, so the blank alone refuses it.
    for (const std::string bad : {"123", "123456789", "123 45", "123\u300045", ""}) {
        EXPECT_EQ(refusal("unlock", "a", bad), "隐私锁密码为4–8位，不能包含空格") << bad;
        EXPECT_EQ(config().failures, 0);
    }
    // The new password is itself valid, so the refusal comes from the lock that already exists.
    EXPECT_EQ(refusal("setup", "", "新的密码"), "已有隐私锁密码，请使用重设入口");

    // Chinese characters count one each.
    ASSERT_TRUE(act("off"));
    // Nine characters are refused and eight accepted, although those eight take 24 bytes in UTF-8,
    // so the limit cannot be a byte count.
    EXPECT_EQ(refusal("setup", "", "一二三四五六七八九"), "隐私锁密码为4–8位，不能包含空格");
    ASSERT_TRUE(act("setup", "", "一二三四五六七八"));
    ASSERT_TRUE(act("protect", "a", "一二三四五六七八"));
}

TEST_F(PrivacyActionTest, ThreeWrongPasswordsBlockChecksForAMinute) {
    ASSERT_TRUE(act("protect", "c"));
    EXPECT_EQ(refusal("unlock", "c", "wrong"), "隐私锁密码不正确");
    EXPECT_EQ(refusal("unlock", "c", "wrong"), "隐私锁密码不正确");
    EXPECT_EQ(config().failures, 2);
    EXPECT_EQ(refusal("unlock", "c", "wrong"), "连续输错3次，请一分钟后重试");
    // The third failure turns the count into a block and starts it again from zero.
    EXPECT_EQ(config().failures, 0);
    EXPECT_GT(config().blocked_until, 0u);
    const auto blocked = config().blocked_until;
    // Even the right password is refused during the block, with a text that differs from the one
    // for the third failure.
    EXPECT_EQ(refusal("unlock", "c"), "密码错误次数过多，请一分钟后重试");
    EXPECT_EQ(refusal("unlock", "c", "wrong"), "密码错误次数过多，请一分钟后重试");
    EXPECT_EQ(config().blocked_until, blocked) << "a wrong password during the block does not extend it";
    EXPECT_NE(text_of(store.connection(), "SELECT value FROM app_meta WHERE key='privacy-lock-v1'")
                  .find(fmt::format("\"blockedUntil\":{}", blocked)),
              std::string::npos)
        << "the block is stored";

    // Only the configuration in memory is changed, so the check must read the block from there.
    config().blocked_until = 1;  // the minute is over
    // The first wrong password after the block gets the ordinary text, which shows that counting
    // began anew; the correct one then clears that single failure.
    EXPECT_EQ(refusal("unlock", "c", "wrong"), "隐私锁密码不正确");
    ASSERT_TRUE(act("unlock", "c"));
    EXPECT_EQ(config().failures, 0);
    EXPECT_TRUE(store.privacy().unlocked_notes.contains("c"));
}

TEST_F(PrivacyActionTest, RefusalsChangeNothing) {
    ASSERT_TRUE(act("protect-group", "g"));
    ASSERT_TRUE(act("protect", "c"));
    // Taken with "a" and "b" protected through the group and "c" on its own, so each refused case
    // has sealed rows and a filled configuration it could damage.
    const auto before = everything();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"nonsense"}, "隐私锁操作无效"},
        {{"remove", "a"}, "该便签由分组保护，请先移出分组或取消分组隐私锁"},
        {{"idle", "7"}, "闲置时间无效"},
        {{"protect", "list"}, "便签不存在"},
        {{"protect", "missing"}, "便签不存在"},
        {{"protect-group", "nope"}, "分组已不存在"},
        {{"unlock-group", "nope"}, "分组已不存在"},
    };
    for (const auto& [call, text] : cases) {
        // For "idle" the second entry is a number of minutes, 7 here, not an id. A case with one
        // entry passes an empty id.
        auto done = call[0] == "idle" ? act("idle", "", kPassword, std::stoll(call[1]))
                                      : act(call[0], call.size() > 1 ? call[1] : "");
        ASSERT_FALSE(done) << call[0];
        EXPECT_EQ(done.error(), text) << call[0];
        EXPECT_EQ(everything(), before) << call[0];
    }
    // A wrong password still counts before the note is looked at.
    EXPECT_EQ(refusal("unlock", "b", "wrong"), "隐私锁密码不正确");
    // The note is refused for having no lock, yet the right password has already cleared the
    // failure counted just before: the password is checked first, the note second.
    EXPECT_EQ(refusal("unlock", "list"), "该便签未设置隐私锁");
    EXPECT_EQ(config().failures, 0);
}

TEST_F(PrivacyActionTest, TheIdleChoices) {
    // Changing the idle time needs no password. Zero stands for the 30-second choice, which is
    // kept in its own field while the minutes read 3.
    ASSERT_TRUE(act("idle", "", "", 0));
    auto status = privacy::compute_privacy_status(store.privacy());
    EXPECT_EQ(status.idle_seconds, 30u);
    EXPECT_EQ(status.idle_minutes, 3u);
    ASSERT_TRUE(act("idle", "", "", 10));
    EXPECT_EQ(config().idle_minutes, 10u);
    // Choosing minutes must clear the seconds, or the earlier 30-second choice would remain beside
    // it.
    EXPECT_FALSE(config().idle_seconds.has_value());
    // Without a number the setting returns to 3 minutes.
    ASSERT_TRUE(act("idle", "", ""));
    EXPECT_EQ(config().idle_minutes, 3u);
}

TEST_F(PrivacyActionTest, GroupsProtectTheirNotesAndANoteProtectedAgainKeepsItsProtection) {
    ASSERT_TRUE(act("protect-group", "g"));
    EXPECT_TRUE(content("a").starts_with("quorvelle-private-v1:"));
    EXPECT_TRUE(content("b").starts_with("quorvelle-private-v1:"));
    // Each inherited note maps to the group that protects it, which is how removing the group
    // finds the notes to open.
    EXPECT_EQ(config().inherited_groups, (std::map<std::string, std::string>{{"a", "g"}, {"b", "g"}}));
    ASSERT_TRUE(act("unlock-group", "g"));
    EXPECT_EQ(store.privacy().unlocked_notes, (std::set<std::string>{"a", "b"}));
    // Protecting "a" on its own takes it out of the group's care.
    ASSERT_TRUE(act("protect", "a"));
    EXPECT_FALSE(config().inherited_groups.contains("a"));
    // By now only "b" is still inherited, so it alone becomes plain, while "a" stays sealed by its
    // own protection.
    ASSERT_TRUE(act("remove-group", "g"));
    EXPECT_TRUE(content("a").starts_with("quorvelle-private-v1:"));
    EXPECT_EQ(content("b"), "乙的秘密");
    EXPECT_EQ(config().protected_notes, std::set<std::string>{"a"});
    EXPECT_TRUE(config().protected_groups.empty());
}

TEST_F(PrivacyActionTest, AFailedGroupChangeLeavesEverythingAsItWas) {
    // "b" cannot be written: the group change stops there and "a" goes back to plain.
    exec(store.connection(),
         "CREATE TRIGGER no_b BEFORE UPDATE OF content ON categories WHEN OLD.id='b' "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const auto before = everything();
    // The caller sees the general save error, not the 'disk full' text raised by the trigger.
    EXPECT_EQ(refusal("protect-group", "g"), "保存便签失败");
    EXPECT_EQ(everything(), before);
    // "all" runs into the same failing row, so notes, picture and configuration must be restored
    // for the wider action as well.
    EXPECT_EQ(refusal("all"), "保存便签失败");
    EXPECT_EQ(everything(), before);
}

TEST_F(PrivacyActionTest, AllSealsEveryNoteAndOffOpensThemAndRemovesTheLock) {
    ASSERT_TRUE(act("all"));
    for (const char* id : {"a", "b", "c"})
        EXPECT_TRUE(content(id).starts_with("quorvelle-private-v1:")) << id;
    // The first five bytes differ from the 89504E47 that was inserted, so the picture was sealed
    // with its note.
    EXPECT_EQ(text_of(store.connection(), "SELECT hex(substr(data,1,5)) FROM note_attachments"), "51564C2D50");
    // One note cannot be left out while the lock covers all of them; "selected" has to narrow the
    // scope first.
    EXPECT_EQ(refusal("remove", "c"), "请先将保护范围改为指定便签");
    ASSERT_TRUE(act("selected"));
    // The change of scope clears the flag and opens nothing, so the notes go on being protected
    // one by one.
    EXPECT_FALSE(config().all_notes);
    EXPECT_TRUE(content("c").starts_with("quorvelle-private-v1:")) << "selected keeps every seal";

    ASSERT_TRUE(act("off"));
    EXPECT_EQ(content("a"), "甲的秘密");
    EXPECT_EQ(content("c"), "丙的秘密");
    EXPECT_EQ(text_of(store.connection(), "SELECT hex(data) FROM note_attachments"), "89504E47");
    EXPECT_FALSE(privacy::compute_privacy_status(store.privacy()).configured);
    // After "off" there is no password to compare with, so even the old one gets the request to
    // set one up.
    EXPECT_EQ(refusal("unlock", "a"), "请先设置隐私锁密码");
}

TEST_F(PrivacyActionTest, UnlockAndLockNote) {
    ASSERT_TRUE(act("protect", "c"));
    // Unlocking must change the epoch, so a value remembered from before can be told from the
    // current one.
    const auto epoch = store.privacy().epoch;
    ASSERT_TRUE(act("unlock", "c"));
    EXPECT_NE(store.privacy().epoch, epoch);
    ASSERT_TRUE(store.privacy().edit_tokens.contains("c"));
    auto loaded = layer->load_data_with_privacy(store, privacy::PrivacyMode::Normal);
    ASSERT_TRUE(loaded);
    for (const auto& note : loaded->categories) {
        if (note.id == "c") {
            EXPECT_EQ(note.content, "丙的秘密");
            // The loaded note must carry the token the state holds, not a new one made for this
            // load.
            EXPECT_EQ(note.privacy_edit_token, store.privacy().edit_tokens.at("c").token);
        }
    }
    // Locking works with an empty password. The edit token is not dropped at once but gets a
    // closing deadline, while the note already counts as locked.
    ASSERT_TRUE(act("lock-note", "c", ""));
    EXPECT_FALSE(store.privacy().unlocked_notes.contains("c"));
    EXPECT_TRUE(store.privacy().edit_tokens.at("c").closing_deadline.has_value());
}

TEST(PrivacySurfaceTokenTest, BumpsAreOddAndGrowOnlyOnTheSetUpMainSurface) {
    windows::WindowPolicy policy;
    EXPECT_EQ(windows::bump_privacy_surface_token(policy), std::nullopt) << "not set up";
    policy.surface_configured = true;
    policy.login_required = true;
    EXPECT_EQ(windows::bump_privacy_surface_token(policy), std::nullopt) << "the login is shown";
    policy.login_required = false;
    // Read after the two refused bumps, so the later difference of 2 counts just the two that
    // succeeded.
    const auto generation = policy.surface_generation.load();
    EXPECT_EQ(windows::bump_privacy_surface_token(policy), 3u);
    EXPECT_EQ(windows::bump_privacy_surface_token(policy), 5u);
    EXPECT_EQ(policy.surface_generation.load(), generation + 2);
    policy.privacy_surface_token = 4;  // acknowledged
    // From the even, acknowledged 4 the next token is 7, not 5. The value 5 was already handed out
    // above, so a late answer to it cannot match the new token.
    EXPECT_EQ(windows::bump_privacy_surface_token(policy), 7u);
}

}  // namespace
}  // namespace quorvelle::snapshot
