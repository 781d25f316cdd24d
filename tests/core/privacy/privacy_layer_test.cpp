/*
 * Loads snapshots through StoredPrivacyLayer and checks what of a protected note they show. The
 * tests prepare two inputs, rows written by SQL and the lock state set directly in
 * `store.privacy()`, and `load_data_with_privacy` combines them for a mode. A note that is locked
 * comes back without its content, and an unlocked one is shown according to the mode. Sealed text
 * is accepted while it stays hidden and refused as soon as it would have to be shown.
 */
#include "privacy/privacy_layer.h"
#include "store/stored_privacy_layer.h"

#include <string>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"

namespace quorvelle::privacy {
namespace {

using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using store::testing::exec;
using store::testing::open_ok;

// A store with plain note "a", note "p" listed as protected, note "s" whose content is sealed but not
// listed, and an older-list note "old" sealed by the protection of "p".
class StoredPrivacyLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec(
            store.connection(),
            "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
            "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
            "('a','公开',0,0,'平常内容','c','u',0,300,340,0,0,'[\"t\"]','[]'),"
            "('p','日记',0,1,'我的秘密','c','u',0,300,340,0,0,'[\"t\"]','[{\"kind\":\"todo\"}]'),"
            "('s','旧锁',0,2,'quorvelle-private-v1:AAAA','c','u',0,300,340,0,0,'[]','[]')");
        exec(store.connection(),
             "INSERT INTO legacy_notes VALUES ('old','旧','封存','c','u',0),('free','旧2','留下','c','u',1)");
        // A verifier that is not empty is what makes the status say `configured`.
        store.privacy().config.verifier = "v";
        // The content of "p" is still plain in its row, so whatever hides it later is this list
        // and not the form of the content.
        store.privacy().config.protected_notes = {"p"};
        store.privacy().config.legacy_notes = {{"old", "p"}};
        store.privacy().epoch = 5;
    }

    // Returns a reference into the snapshot, which must outlive it. For an unknown id the test is
    // marked as failed and the first note is returned so the caller can go on; this needs a
    // snapshot with at least one category.
    const model::CategoryRecord& note(const model::AppSnapshot& snapshot, const std::string& id) {
        for (const auto& category : snapshot.categories)
            if (category.id == id)
                return category;
        ADD_FAILURE() << "no note " << id;
        return snapshot.categories.front();
    }

    TempFolder temp;
    FakeRestoreJournal journal;
    store::Store store = open_ok(temp.path(), journal);
    store::StoredPrivacyLayer layer;
};

TEST_F(StoredPrivacyLayerTest, ProtectedNotesLoadLockedAndTheStatusIsSet) {
    // Nothing is unlocked here, so both modes have to give the same result.
    for (const PrivacyMode mode : {PrivacyMode::Normal, PrivacyMode::Export}) {
        auto snapshot = layer.load_data_with_privacy(store, mode);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        const auto& plain = note(*snapshot, "a");
        EXPECT_FALSE(plain.privacy_protected);
        EXPECT_EQ(plain.content, "平常内容");
        EXPECT_EQ(plain.tag_ids, std::vector<std::string>{"t"});
        // "p" is locked because it is listed, "s" because its content carries the sealed prefix.
        // Either reason is enough.
        for (const char* id : {"p", "s"}) {
            const auto& locked = note(*snapshot, id);
            EXPECT_TRUE(locked.privacy_protected) << id;
            EXPECT_TRUE(locked.privacy_locked) << id;
            EXPECT_EQ(locked.content, "") << id;
            // Tags and title references are emptied as well. "p" has both in the fixture, so the
            // check means something for it; "s" has none.
            EXPECT_TRUE(locked.tag_ids.empty()) << id;
            EXPECT_TRUE(locked.title_references.empty()) << id;
            EXPECT_FALSE(locked.privacy_edit_token.has_value()) << id;
        }
        // The title is not hidden, so a locked note can still be found in the list.
        EXPECT_EQ(note(*snapshot, "p").title, "日记");
        // "old" is blanked through its entry in the older-list map, while "free" right after it
        // has none and keeps its text.
        EXPECT_EQ(snapshot->notes[0].content, "");
        EXPECT_EQ(snapshot->notes[1].content, "留下");
        ASSERT_TRUE(snapshot->privacy.has_value());
        EXPECT_EQ((*snapshot->privacy)["configured"], true);
        // The status repeats the configured list, so "s" is missing from it although it is loaded
        // as protected.
        EXPECT_EQ((*snapshot->privacy)["protectedIds"], nlohmann::json::array({"p"}));
        EXPECT_EQ((*snapshot->privacy)["epoch"], 5);
    }
}

TEST_F(StoredPrivacyLayerTest, AnUnlockedNoteIsOpenWithItsTokenOnlyOnThePanels) {
    exec(store.connection(), "UPDATE categories SET content='可见' WHERE id='p'");
    store.privacy().unlocked_notes = {"p"};
    // The token has no closing deadline, which means that it is open.
    store.privacy().edit_tokens["p"] = EditToken{"token-1", std::nullopt};
    auto normal = layer.load_data_with_privacy(store, PrivacyMode::Normal);
    ASSERT_TRUE(normal.has_value()) << normal.error();
    EXPECT_EQ(note(*normal, "p").content, "可见");
    EXPECT_FALSE(note(*normal, "p").privacy_locked);
    EXPECT_EQ(note(*normal, "p").privacy_edit_token, "token-1");

    // An export without a running verification sees it locked; with one, open but without a token.
    auto refused = layer.load_data_with_privacy(store, PrivacyMode::Export);
    ASSERT_TRUE(refused.has_value());
    // The unlock on the panels does not extend to an export, which needs its own verification.
    EXPECT_TRUE(note(*refused, "p").privacy_locked);
    // The verification is a point in time on the steady clock; 60 seconds ahead leaves it running
    // for the rest of the test.
    store.privacy().export_verification = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto exported = layer.load_data_with_privacy(store, PrivacyMode::Export);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(note(*exported, "p").content, "可见");
    EXPECT_FALSE(note(*exported, "p").privacy_edit_token.has_value());
}

TEST_F(StoredPrivacyLayerTest, SealedContentThatWouldHaveToBeShownIsRefused) {
    // The note is listed and unlocked, but its row holds sealed text. In the first test "s" holds
    // such text too and loads without an error, since it stays locked.
    exec(store.connection(), "UPDATE categories SET content='quorvelle-private-v1:QUJD' WHERE id='p'");
    store.privacy().unlocked_notes = {"p"};
    auto snapshot = layer.load_data_with_privacy(store, PrivacyMode::Normal);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error(), "隐私数据格式异常");
}

TEST_F(StoredPrivacyLayerTest, AStoreFailureIsItsText) {
    // The load reads this table too, so dropping it makes a query fail in an otherwise intact
    // store.
    exec(store.connection(), "DROP TABLE saved_filters");
    auto snapshot = layer.load_data_with_privacy(store, PrivacyMode::Normal);
    ASSERT_FALSE(snapshot.has_value());
    // Only the start is compared, since what follows comes from the database.
    EXPECT_TRUE(snapshot.error().starts_with("数据库错误：")) << snapshot.error();
}

}  // namespace
}  // namespace quorvelle::privacy
