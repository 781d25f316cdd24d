/*
 * Seals and opens notes in a real store in a temporary folder and compares what is stored before
 * and after. `reencrypt_private_notes` with true turns a note's content, revisions, images, editor
 * files and linked older-list copies into sealed data, and with false turns them back. Each change
 * has to reach both the rows and the lock state in `store.privacy()`, whose configuration is also
 * written to `app_meta`. The key comes from the keyring behind the layer, so a second layer on
 * another keyring stands for a foreign key. Loading and image reading then go through the same
 * layer.
 */
#include "notes/sealing_privacy_layer.h"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_credential_store.h"
#include "notes/editor_files.h"
#include "notes/image_reads.h"
#include "privacy/privacy_state.h"

namespace quorvelle::notes {
namespace {

using fakes::FakeCredentialStore;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using store::testing::column_texts;
using store::testing::exec;
using store::testing::open_ok;
using store::testing::text_of;

// The key store works on the keyring passed in, so the caller decides which layers share a key:
// two layers on separate keyrings cannot open each other's data.
std::shared_ptr<SealingPrivacyLayer> sealing_layer(FakeCredentialStore& keyring) {
    return std::make_shared<SealingPrivacyLayer>(
        std::make_shared<privacy::PrivateCodec>(privacy::secret_service_key_store(keyring)));
}

// Note "n" with an image, two revisions and an editor file; an older-list copy with its id, one with its
// content under another id and one that shares neither; list "list"; note "t" holding a timeline.
class SealingPrivacyLayerTest : public ::testing::Test {
  protected:
    // The rows are written with plain SQL past the layer, so each test starts from unsealed data.
    // Kind 0 marks "n" and "t" as notes and kind 1 makes "list" something that cannot be
    // protected.
    void SetUp() override {
        exec(store.connection(),
             "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
             "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
             "('n','日记',0,0,'我的秘密','c','u',0,300,340,0,0,'[]','[]'),"
             "('t','时间线',0,1,'zq-timeline-v1:{}','c','u',0,300,340,0,0,'[]','[]'),"
             "('list','清单',1,2,'','c','u',0,300,340,0,0,'[]','[]')");
        // The four data bytes agree with the byte_size of 4; the image limits are later tested by
        // changing these columns.
        exec(store.connection(),
             "INSERT INTO note_attachments VALUES ('img','n','a.png','image/png',4,10,10,x'89504e47','c')");
        exec(store.connection(),
             "INSERT INTO note_revisions(category_id,content,saved_at) VALUES ('n','旧版一',1),('n','旧版二',2)");
        exec(store.connection(),
             "INSERT INTO editor_files(id,note_id,file_name,extension,byte_size,data) VALUES "
             "('file','n','a.txt','txt',3,x'616263')");
        exec(store.connection(),
             "INSERT INTO legacy_notes VALUES ('n','旧','旧的正文','c','u',0),('copy','旧2','我的秘密','c','u',1),"
             "('free','旧3','别的','c','u',2)");
    }

    // Everything stored of the fixture, byte for byte.
    std::vector<std::string> stored() {
        std::vector<std::string> all;
        // Hex makes text and blobs comparable byte for byte, and the ORDER BY fixes the row order,
        // which SQLite does not promise without it. Before the first protection the configuration
        // row may be absent; the query then adds nothing to the list.
        for (const char* sql :
             {"SELECT id||':'||hex(content) FROM categories ORDER BY id",
              "SELECT id||':'||hex(data) FROM note_attachments ORDER BY id",
              "SELECT id||':'||hex(content) FROM note_revisions ORDER BY id",
              "SELECT id||':'||hex(data) FROM editor_files ORDER BY id",
              "SELECT id||':'||hex(content) FROM legacy_notes ORDER BY id",
              "SELECT value FROM app_meta WHERE key='privacy-lock-v1'"})
            for (auto& row : column_texts(store.connection(), sql))
                all.push_back(std::move(row));
        return all;
    }

    // Table and id are put into the SQL unescaped, so pass literals from the tests only.
    std::string content(std::string_view table, std::string_view id) {
        return text_of(store.connection(), fmt::format("SELECT content FROM {} WHERE id='{}'", table, id));
    }

    TempFolder temp;
    FakeRestoreJournal journal;
    // Members are built in this order and destroyed in reverse: folder and journal exist before
    // the store opens on them, and the store is gone before they are.
    store::Store store = open_ok(temp.path(), journal);
    FakeCredentialStore keyring;
    std::shared_ptr<SealingPrivacyLayer> layer = sealing_layer(keyring);
};

TEST_F(SealingPrivacyLayerTest, ProtectingSealsEverythingOfTheNoteAndUnprotectingGivesItBack) {
    const auto before = stored();
    // Unlock and edit token are set first so that their removal by the protection can be seen
    // below.
    store.privacy().unlocked_notes = {"n"};
    store.privacy().edit_tokens["n"] = {"tok", std::nullopt};
    const auto epoch = store.privacy().epoch;
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "n", true));

    const auto& codec = layer->codec();
    EXPECT_TRUE(content("categories", "n").starts_with("quorvelle-private-v1:"));
    // Text is opened with the id of its own row: "n" here, but "copy" for the older-list copy
    // further down, even though that one is sealed on behalf of "n".
    EXPECT_EQ(codec.unseal_private_text(content("categories", "n"), "n").value(), "我的秘密");
    // The query has no filter, so a revision added while the content was being replaced is checked
    // along with the two of the fixture.
    for (const auto& revision : column_texts(store.connection(), "SELECT content FROM note_revisions"))
        EXPECT_TRUE(codec.unseal_private_text(revision, "n").has_value() && revision.starts_with("quorvelle-"));
    // Images carry a binary mark instead of the text prefix. `substr` on a blob counts bytes, so
    // 19 bytes are compared as 38 hex digits.
    EXPECT_TRUE(text_of(store.connection(), "SELECT hex(substr(data,1,19)) FROM note_attachments") ==
                "51564C2D505249564154452D494D4147452D31");
    EXPECT_NE(text_of(store.connection(), "SELECT hex(data) FROM editor_files"), "616263");
    EXPECT_EQ(codec.unseal_private_text(content("legacy_notes", "copy"), "copy").value(), "我的秘密");
    EXPECT_EQ(codec.unseal_private_text(content("legacy_notes", "n"), "n").value(), "旧的正文");
    EXPECT_EQ(content("legacy_notes", "free"), "别的");

    const auto& state = store.privacy();
    EXPECT_TRUE(state.config.protected_notes.contains("n"));
    // Maps a sealed older-list row to the note whose protection covers it: "copy" is in it for its
    // equal content, "n" for its equal id, and "free" is left out.
    EXPECT_EQ(state.config.legacy_notes, (std::map<std::string, std::string>{{"copy", "n"}, {"n", "n"}}));
    EXPECT_FALSE(state.unlocked_notes.contains("n"));
    EXPECT_FALSE(state.edit_tokens.contains("n"));
    // The epoch has to move with the lock state, so that a value taken before the change can be
    // told from the present one.
    EXPECT_NE(state.epoch, epoch);
    // The stored row and the configuration in memory must agree; otherwise a reopened store would
    // work from another list of protected notes.
    EXPECT_EQ(text_of(store.connection(), "SELECT value FROM app_meta WHERE key='privacy-lock-v1'"),
              privacy::serialize_privacy_config(state.config));

    // A second protection changes nothing stored.
    const auto once = stored();
    // Sealing what is already sealed would wrap it twice, and one unprotect would then no longer
    // give the text back. Equal bytes show that sealed rows are skipped.
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "n", true));
    EXPECT_EQ(stored(), once);

    // Opening again restores every original byte; the revision the content update kept is opened too.
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "n", false));
    auto after = stored();
    for (const auto& revision : column_texts(store.connection(), "SELECT content FROM note_revisions"))
        EXPECT_FALSE(revision.starts_with("quorvelle-private-v1:"));
    EXPECT_EQ(content("categories", "n"), "我的秘密");
    EXPECT_EQ(text_of(store.connection(), "SELECT hex(data) FROM note_attachments"), "89504E47");
    EXPECT_EQ(text_of(store.connection(), "SELECT hex(data) FROM editor_files"), "616263");
    EXPECT_EQ(content("legacy_notes", "copy"), "我的秘密");
    EXPECT_EQ(content("legacy_notes", "n"), "旧的正文");
    // The records go with the sealing. A leftover entry would keep treating opened rows as
    // protected.
    EXPECT_TRUE(store.privacy().config.protected_notes.empty());
    EXPECT_TRUE(store.privacy().config.legacy_notes.empty());
    (void)before;
}

TEST_F(SealingPrivacyLayerTest, TimelineNotesAreRecordedWhileProtected) {
    // A timeline is recognised by the start of its content, which is unreadable once sealed, so
    // the configuration remembers the id for as long as the protection lasts.
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "t", true));
    EXPECT_TRUE(store.privacy().config.timeline_notes.contains("t"));
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "t", false));
    EXPECT_FALSE(store.privacy().config.timeline_notes.contains("t"));
    // An outdated entry is planted for "n", whose content is no timeline. Protecting the note must
    // correct the record, not just add to it.
    store.privacy().config.timeline_notes.insert("n");
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "n", true));
    EXPECT_FALSE(store.privacy().config.timeline_notes.contains("n"));
}

TEST_F(SealingPrivacyLayerTest, AFailedImageWriteChangesNothingStoredOrInMemory) {
    // The trigger lets other tables be written and stops the image update alone. Equal dumps
    // afterwards therefore mean that writes made before the failure were rolled back too.
    exec(store.connection(),
         "CREATE TRIGGER no_image_write BEFORE UPDATE OF data ON note_attachments "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const auto before = stored();
    // `auto` makes a copy here; a reference would compare the configuration with itself.
    const auto config = store.privacy().config;
    store.privacy().unlocked_notes = {"n"};
    auto done = layer->reencrypt_private_notes(store, "n", true);
    ASSERT_FALSE(done);
    // The caller gets the fixed message for the failed step, not the trigger's own "disk full".
    EXPECT_EQ(done.error(), "保存便签图片失败");
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(store.privacy().config, config);
    EXPECT_TRUE(store.privacy().unlocked_notes.contains("n"));
}

TEST_F(SealingPrivacyLayerTest, OnlyNotesCanBeProtected) {
    // "list" exists but is of another kind, and "missing" has no row; both get the same answer.
    for (const char* id : {"list", "missing"}) {
        auto done = layer->reencrypt_private_notes(store, id, true);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), "便签不存在");
    }
}

TEST_F(SealingPrivacyLayerTest, ContentSealedUnderAnotherKeyIsNeverRewritten) {
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "n", true));
    const auto sealed = stored();
    // A separate keyring gives the second layer its own key, while the store and its lock state
    // are shared with the first.
    FakeCredentialStore other_keyring;
    auto other = sealing_layer(other_keyring);
    auto opened = other->reencrypt_private_notes(store, "n", false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), privacy::kProtectionFailedText);
    EXPECT_EQ(stored(), sealed);

    // Protecting removed the unlock, so it is set by hand. Now a load has to open the content in
    // order to show it.
    store.privacy().unlocked_notes = {"n"};
    // The whole load fails. Showing the note as empty would be indistinguishable from a note
    // without content.
    auto loaded = other->load_data_with_privacy(store, privacy::PrivacyMode::Normal);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), privacy::kProtectionFailedText);
    // The same store and lock state load with the right key, so the failure above came from the
    // key alone.
    auto mine = layer->load_data_with_privacy(store, privacy::PrivacyMode::Normal);
    ASSERT_TRUE(mine);
    for (const auto& note : mine->categories) {
        if (note.id == "n") {
            EXPECT_EQ(note.content, "我的秘密");
        }
    }
}

TEST_F(SealingPrivacyLayerTest, ImageLimitsHoldForSealedImages) {
    ASSERT_TRUE(layer->reencrypt_private_notes(store, "n", true));
    struct Case {
        std::string mime;
        std::int64_t bytes, width, height;
        bool read;
    };
    // The limits are inclusive: 12000 x 2000 is 24000000 pixels and is read, and one row more is
    // not; 10485760 bytes pass and one more does not. A size of 0 and the type image/gif are
    // refused.
    const Case cases[] = {{"image/png", 4, 12000, 2000, true},     {"image/webp", 10485760, 1, 1, true},
                          {"image/png", 4, 12000, 2001, false},    {"image/png", 0, 10, 10, false},
                          {"image/png", 10485761, 10, 10, false},  {"image/gif", 4, 10, 10, false}};
    for (const Case& c : cases) {
        // Only the describing columns change and the sealed data stays. The case with 10485760
        // bytes still returns the four real ones, so the limits go by the columns and not by the
        // length of the data.
        exec(store.connection(), fmt::format("UPDATE note_attachments SET mime_type='{}',byte_size={},width={},"
                                             "height={} WHERE id='img'",
                                             c.mime, c.bytes, c.width, c.height));
        auto image = read_note_image_data({store, *layer, layer->protection()}, "img");
        ASSERT_EQ(image.has_value(), c.read) << c.mime << " " << c.width << "x" << c.height << " " << c.bytes;
        if (c.read)
            EXPECT_EQ(image->bytes, (std::vector<std::uint8_t>{0x89, 0x50, 0x4e, 0x47}));
        else
            EXPECT_EQ(image.error(), "图片不存在或超出读取限制");
    }
}

}  // namespace
}  // namespace quorvelle::notes
