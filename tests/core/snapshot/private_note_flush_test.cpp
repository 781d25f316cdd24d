/*
 * Calls the command that writes back drafts of protected notes and reads the rows straight from
 * the database to see what was stored. The fixtures seed both the note rows and the privacy state,
 * because a draft is written only if it fits the two: its token must be the one held and its time
 * not older than the row's. The first fixture seals into readable text, so that id and content can
 * be compared; the second uses the real codec and has to unseal. Drafts that may not be written
 * are skipped with a successful reply, while a bad source or a sealing failure refuses the call.
 */
#include "snapshot/private_note_flush.h"

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_privacy.h"
#include "notes/sealing_privacy_layer.h"

namespace quorvelle::snapshot {
namespace {

using commands::Json;
using store::testing::exec;
using store::testing::text_of;

// Seals in a form a test can read back; `refusal` makes sealing fail.
class SealingPrivacyLayer : public fakes::FakePrivacyLayer {
  public:
    std::optional<std::string> refusal;
    // The note id goes into the result, so a row also shows which note it was sealed for: "新内容"
    // for "p" becomes "quorvelle-private-v1:p|新内容".
    [[nodiscard]] Result<std::string> protect_private_text(std::string_view text,
                                                           std::string_view note_id) const override {
        if (refusal)
            return std::unexpected(*refusal);
        return fmt::format("{}{}|{}", privacy::kPrivateTextPrefix, note_id, text);
    }
};

// A store with the protected notes "p" and "q" (stored at "2026-03-10T08:00:00") unlocked with the edit
// tokens "tok-p" and "tok-q", and a plain note "n".
class PrivateNoteFlushTest : public commands::fixtures::DataSpaceFixture<SealingPrivacyLayer> {
  protected:
    PrivateNoteFlushTest() { serve({privacy_flush_private_notes_command()}); }
    void SetUp() override {
        // The base opens the data space first; `reset()` needs its store.
        DataSpaceFixture::SetUp();
        reset();
    }

    // Puts rows and privacy state back to the starting point, for set-up and between the rows of a
    // table. It takes the store lock itself, so call it with no guard held.
    void reset() {
        auto guard = state->lock_store();
        store::Store& store = *guard->slot().store;
        // The ids are fixed, so the old rows must go before they can be inserted again.
        exec(store.connection(), "DELETE FROM categories");
        exec(store.connection(),
             "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
             "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
             "('p','日记',0,1,'quorvelle-private-v1:old','c','2026-03-10T08:00:00',0,300,340,0,0,'[]','[]'),"
             "('q','账本',0,2,'quorvelle-private-v1:old','c','2026-03-10T08:00:00',0,300,340,0,0,'[]','[]'),"
             "('n','随手记',0,3,'明文','c','2026-03-10T08:00:00',0,300,340,0,0,'[]','[]')");
        // Starts from an empty state, which also drops a deadline, a removed token or a lifted
        // protection left by the case before.
        store.privacy() = privacy::empty_privacy_state();
        store.privacy().config.protected_notes = {"p", "q"};
        store.privacy().unlocked_notes = {"p", "q"};
        // The second value is the closing deadline; with none set the token does not expire.
        store.privacy().edit_tokens["p"] = {"tok-p", std::nullopt};
        store.privacy().edit_tokens["q"] = {"tok-q", std::nullopt};
    }

  public:
    // A draft of `id` as the main panel sends it: the whole note in its snapshot form.
    static Json draft(std::string_view id, std::string_view token, std::string_view content,
                      std::string_view updated_at = "2026-03-10T09:00:00") {
        // The default time is one hour after the stored 08:00, so a draft counts as newer unless a
        // test passes another one. The function is static and public because the fixture with the
        // real codec builds its drafts here too.
        return Json{{"id", id},
                    {"title", "新标题"},
                    {"kind", 0},
                    {"sortOrder", 1},
                    {"content", content},
                    {"createdAt", "c"},
                    {"updatedAt", updated_at},
                    {"titleReferences", Json::array({Json{{"kind", "todo"}, {"id", "t1"}}})},
                    {"tagIds", Json::array()},
                    {"privacyProtected", true},
                    {"privacyLocked", false},
                    {"privacyEditToken", token}};
    }

  protected:

    // Passes `notes` on as it is, so a test can also send something that is not a list.
    commands::Outcome call(Json notes, const std::string& caller = "main") {
        return DataSpaceFixture::call("privacy_flush_private_notes", Json{{"notes", std::move(notes)}}, caller);
    }

    // The default columns are joined into one string, so a single comparison shows whether
    // content, title or time changed.
    std::string row(std::string_view id, std::string_view columns = "content||'/'||title||'/'||updated_at") {
        auto guard = state->lock_store();
        return text_of(guard->slot().store->connection(),
                       fmt::format("SELECT {} FROM categories WHERE id='{}'", columns, id));
    }
    // The lock is released on return, before the command under test needs it.
    void with_privacy(const std::function<void(privacy::PrivacyLockState&)>& change) {
        auto guard = state->lock_store();
        change(guard->slot().store->privacy());
    }

    // What `row("p")` gives for the seeded note; an equal value means that neither content, title
    // nor time was touched.
    static constexpr std::string_view kUnchanged = "quorvelle-private-v1:old/日记/2026-03-10T08:00:00";

};

TEST_F(PrivateNoteFlushTest, ADraftSentAsAListIsWrittenBackSealedWithItsTitleAndReferences) {
    const auto outcome = call(Json::array({draft("p", "tok-p", "新内容")}));
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, Json(nullptr));
    EXPECT_EQ(row("p"), "quorvelle-private-v1:p|新内容/新标题/2026-03-10T09:00:00");
    // Compared as parsed JSON, so key order and spacing in the column do not matter.
    EXPECT_EQ(Json::parse(row("p", "title_references_json")), Json::parse(R"([{"kind":"todo","id":"t1"}])"));
}

TEST_F(PrivateNoteFlushTest, DraftsThatMayNotBeWrittenAreSkippedAndTheOthersStillWritten) {
    struct Case {
        std::string name;
        Json draft;
        std::function<void(privacy::PrivacyLockState&)> privacy;
    };
    // The deadlines are set around the real steady clock, as these tests hand the command no
    // clock. One second back is surely past, and five minutes ahead outlasts the test.
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    Json locked = draft("p", "tok-p", "新内容");
    locked["privacyLocked"] = true;
    Json without_token = draft("p", "tok-p", "新内容");
    without_token.erase("privacyEditToken");
    // Each row spoils one condition and leaves the others intact, so a skip can only come from
    // that one. "Another token" uses the token of "q", which is valid but held for a different
    // note. The older draft is one second behind the stored 08:00:00, and the long content is one
    // byte over the limit.
    const std::vector<Case> cases = {
        {"a locked draft", locked, {}},
        {"a draft without a token", without_token, {}},
        {"another token", draft("p", "tok-q", "新内容"), {}},
        {"a token that expired a moment ago", draft("p", "tok-p", "新内容"),
         [past](auto& s) { s.edit_tokens["p"].closing_deadline = past; }},
        {"no token held", draft("p", "tok-p", "新内容"), [](auto& s) { s.edit_tokens.erase("p"); }},
        {"a note no longer protected", draft("p", "tok-p", "新内容"),
         [](auto& s) { s.config.protected_notes.erase("p"); }},
        {"a draft older than the stored note", draft("p", "tok-p", "新内容", "2026-03-10T07:59:59"), {}},
        {"content over 8 MiB", draft("p", "tok-p", std::string(kPrivateDraftContentLimit + 1, 'a')), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // An empty function means the seeded privacy state is used unchanged.
        if (c.privacy)
            with_privacy(c.privacy);
        // The bad draft comes first and a good one for "q" follows, so a skip that ended the loop
        // would leave "q" unwritten.
        const auto outcome = call(Json::array({c.draft, draft("q", "tok-q", "另一条")}));
        ASSERT_TRUE(outcome.ok) << outcome.value;
        EXPECT_EQ(row("p"), kUnchanged);
        EXPECT_EQ(row("q"), "quorvelle-private-v1:q|另一条/新标题/2026-03-10T09:00:00");
    }
    // Still writable: a token whose deadline lies ahead, and a draft as old as the stored note.
    reset();
    // Having a deadline is not enough to lose the right to write; it must have passed. The draft
    // below has the same time as the row, so only a strictly older one is skipped.
    with_privacy([later](auto& s) { s.edit_tokens["p"].closing_deadline = later; });
    ASSERT_TRUE(call(Json::array({draft("p", "tok-p", "新内容", "2026-03-10T08:00:00")})).ok);
    EXPECT_EQ(row("p"), "quorvelle-private-v1:p|新内容/新标题/2026-03-10T08:00:00");
}

TEST_F(PrivateNoteFlushTest, RefusalsWriteNothing) {
    Json many = Json::array();
    // `<=` makes one draft more than the limit, 501 in all. They are valid one by one, so only
    // their number can cause the refusal.
    for (std::size_t i = 0; i <= kPrivateDraftLimit; ++i)
        many.push_back(draft("p", "tok-p", "新内容"));
    struct Case {
        std::string name;
        Json notes;
        std::string caller;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"501 drafts", many, "main", "隐私草稿来源无效"},
        {"a note window calling directly", Json::array({draft("p", "tok-p", "新内容")}), "note-p", "隐私草稿来源无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = call(c.notes, c.caller);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(c.error));
        // Checked without a `reset()` between the rows, as a refused call must leave the seeded
        // row alone.
        EXPECT_EQ(row("p"), kUnchanged);
    }
    // One note alone is not the list the command takes.
    const auto single = call(draft("p", "tok-p", "新内容"));
    EXPECT_FALSE(single.ok);
    EXPECT_EQ(row("p"), kUnchanged);
}

TEST_F(PrivateNoteFlushTest, ASealingFailureStopsWithTheCodecsTextAfterTheDraftsBeforeIt) {
    // "n" is not protected and is skipped; "q" is written; sealing then fails for "p".
    const auto first = call(Json::array({draft("n", "x", "不写"), draft("q", "tok-q", "另一条")}));
    ASSERT_TRUE(first.ok) << first.value;
    // The fixture's layer is the one the command seals with, so this takes effect from the next
    // call.
    privacy->refusal = "隐私数据格式异常";
    const auto outcome = call(Json::array({draft("p", "tok-p", "新内容")}));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("隐私数据格式异常"));
    // Sealing comes before the write, so a failure leaves the old text, title and time in place.
    EXPECT_EQ(row("p"), kUnchanged);
    EXPECT_EQ(row("n", "content"), "明文");
    // The earlier call's write stays; the later failure does not undo it.
    EXPECT_EQ(row("q"), "quorvelle-private-v1:q|另一条/新标题/2026-03-10T09:00:00");
}

// The lock's own sealer over a keyring of the test: what the flush writes must open only with the key.
fakes::FakeCredentialStore& test_keyring() {
    // One keyring for the whole test program, reached through a function because `RealSealer` is
    // built without arguments.
    static fakes::FakeCredentialStore keyring;
    return keyring;
}
// The production sealing layer with only its key store replaced, so the texts it writes are truly
// sealed.
class RealSealer : public notes::SealingPrivacyLayer {
  public:
    RealSealer()
        : notes::SealingPrivacyLayer(
              std::make_shared<privacy::PrivateCodec>(privacy::secret_service_key_store(test_keyring()))) {}
};

class PrivateNoteFlushSealedTest : public commands::fixtures::DataSpaceFixture<RealSealer> {
  protected:
    PrivateNoteFlushSealedTest() { serve({privacy_flush_private_notes_command()}); }
    void SetUp() override {
        DataSpaceFixture::SetUp();
        auto guard = state->lock_store();
        store::Store& store = *guard->slot().store;
        // The row starts with text sealed for "p" by the same codec, and `stored` keeps it to
        // compare with later.
        auto sealed = privacy->sealing_codec()->protect_private_text("旧的秘密", "p");
        ASSERT_TRUE(sealed.has_value());
        stored = *sealed;
        exec(store.connection(),
             fmt::format("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
                         "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) "
                         "VALUES ('p','日记',0,1,'{}','c','2026-03-10T08:00:00',0,300,340,0,0,'[]','[]')",
                         stored));
        store.privacy() = privacy::empty_privacy_state();
        store.privacy().config.protected_notes = {"p"};
        store.privacy().unlocked_notes = {"p"};
        store.privacy().edit_tokens["p"] = {"tok-p", std::nullopt};
    }
    // Takes the store lock for the read, so it must be called before a test takes a guard of its
    // own.
    std::string content() {
        auto guard = state->lock_store();
        return text_of(guard->slot().store->connection(), "SELECT content FROM categories WHERE id='p'");
    }
    // The note id is part of what unseals a text, so this opens only what was sealed for "p".
    Result<std::string> opened(const std::string& text) { return privacy->sealing_codec()->unseal_private_text(text, "p"); }

    std::string stored;
};

TEST_F(PrivateNoteFlushSealedTest, WrittenDraftsAreSealedForTheirNoteAndSkippedOrRefusedOnesLeaveTheSealedText) {
    struct Case {
        std::string name;
        Json notes;
        std::string caller;
        std::function<void(privacy::PrivacyLockState&)> privacy;
        Json reply;  // null: accepted
    };
    Json locked = PrivateNoteFlushTest::draft("p", "tok-p", "新的秘密");
    locked["privacyLocked"] = true;
    Json many = Json::array();
    for (std::size_t i = 0; i <= kPrivateDraftLimit; ++i)
        many.push_back(PrivateNoteFlushTest::draft("p", "tok-p", "新的秘密"));
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // A null reply means the call succeeds although its draft is skipped; a text means the whole
    // call is refused. The stored text must survive both.
    const std::vector<Case> skipped_or_refused = {
        {"an expired token", Json::array({PrivateNoteFlushTest::draft("p", "tok-p", "新的秘密")}), "main",
         [past](auto& s) { s.edit_tokens["p"].closing_deadline = past; }, nullptr},
        {"an older draft", Json::array({PrivateNoteFlushTest::draft("p", "tok-p", "新的秘密", "2026-03-10T07:00:00")}),
         "main", {}, nullptr},
        {"a locked draft", Json::array({locked}), "main", {}, nullptr},
        {"over 8388608 bytes",
         Json::array({PrivateNoteFlushTest::draft("p", "tok-p", std::string(kPrivateDraftContentLimit + 1, 'a'))}),
         "main", {}, nullptr},
        {"501 drafts", many, "main", {}, "隐私草稿来源无效"},
        {"a note window", Json::array({PrivateNoteFlushTest::draft("p", "tok-p", "新的秘密")}), "note-p", {},
         "隐私草稿来源无效"},
    };
    for (const Case& c : skipped_or_refused) {
        SCOPED_TRACE(c.name);
        if (c.privacy) {
            // The inner block ends the guard before the call, which needs the store lock itself.
            auto guard = state->lock_store();
            c.privacy(guard->slot().store->privacy());
        }
        const auto outcome = call("privacy_flush_private_notes", Json{{"notes", c.notes}}, c.caller);
        EXPECT_EQ(outcome.ok, c.reply.is_null());
        // Covers both kinds of row, since an accepted call replies with null, the same value as
        // the table holds for it.
        EXPECT_EQ(outcome.value, c.reply);
        EXPECT_EQ(content(), stored);
        // Gives "p" a token without a deadline again. Otherwise the expired one of the first row
        // would make the later drafts be skipped for the wrong reason.
        auto guard = state->lock_store();
        guard->slot().store->privacy().edit_tokens["p"] = {"tok-p", std::nullopt};
    }

    // The same draft that was skipped under an expired token is written now that the token holds.
    const auto written = call("privacy_flush_private_notes",
                              Json{{"notes", Json::array({PrivateNoteFlushTest::draft("p", "tok-p", "新的秘密")})}});
    ASSERT_TRUE(written.ok) << written.value;
    EXPECT_EQ(written.value, Json(nullptr));
    const std::string now_stored = content();
    EXPECT_TRUE(now_stored.starts_with(privacy::kPrivateTextPrefix));
    // The prefix alone would not prove sealing, so the plain text must also be absent from the
    // column.
    EXPECT_EQ(now_stored.find("新的秘密"), std::string::npos);
    EXPECT_EQ(opened(now_stored), Result<std::string>("新的秘密"));
    // Sealed for this note: another note's context does not open it.
    EXPECT_FALSE(privacy->sealing_codec()->unseal_private_text(now_stored, "q").has_value());
}

}  // namespace
}  // namespace quorvelle::snapshot
