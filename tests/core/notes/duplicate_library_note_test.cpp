/*
 * Covers copying a library note: picking a free title, inserting the new note, copying its
 * pictures and files under new ids and pointing the references in the content at them. The title
 * function is called directly, while the other tests send the command to an open data space and
 * read the tables back. The helpers seal text with the note's id and attachments with their own
 * id, so bytes carried over from the source without being sealed again would show. A refused copy
 * must leave rows, privacy state and events as they were.
 */
#include "notes/duplicate_library_note.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "attachments/note_duplicate_command.h"
#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_attachment_protection.h"
#include "notes/note_uploads.h"
#include "privacy/privacy_layer.h"
#include "store/row_loading.h"

namespace quorvelle::notes {
namespace {

using commands::Json;
using store::testing::column_texts;
using store::testing::text_of;

// Seals text by naming the note in front, so that a test sees what was sealed and for which note;
// protected notes load locked unless unlocked, as the privacy lock loads them.
class SealingPrivacyLayer : public privacy::PrivacyLayer {
  public:
    // Loads all rows first and then settles each protected note by its lock state. The privacy
    // mode is ignored. A note that cannot be unsealed fails the whole load, so no half-opened
    // snapshot gets out.
    Result<model::AppSnapshot> load_data_with_privacy(
        store::Store& store, privacy::PrivacyMode,
        privacy::TodoRows todos = privacy::TodoRows::loaded) const override {
        auto snapshot = store::load_all_rows(store, todos);
        if (!snapshot)
            return std::unexpected(store::store_error_text(snapshot.error()));
        // A reference to the store's live state, so ids a test has just added to the sets are seen
        // on the next load.
        const privacy::PrivacyLockState& state = store.privacy();
        for (model::CategoryRecord& category : snapshot->categories) {
            if (!state.config.protected_notes.contains(category.id))
                continue;
            // Set before the lock is looked at, so that a locked note is reported as protected
            // too.
            category.privacy_protected = true;
            // A locked note is masked and skipped; its sealed text is never opened.
            if (!state.unlocked_notes.contains(category.id)) {
                privacy::mask_locked_note(category);
                continue;
            }
            auto opened = unseal_private_text(std::move(category.content), category.id);
            if (!opened)
                return std::unexpected(opened.error());
            category.content = std::move(*opened);
        }
        // The explicit move is needed because *snapshot is not itself a local variable, so a plain
        // return would copy all the rows.
        return std::move(*snapshot);
    }
    Result<std::string> protect_private_text(std::string_view text, std::string_view note_id) const override {
        return sealed(text, note_id);
    }
    // There are three outcomes. Text sealed for this note loses its head, text sealed for another
    // note is an error, and text without the prefix is returned as it is. What sealed("hi", "src")
    // makes opens to "hi" for "src" and fails for "other".
    Result<std::string> unseal_private_text(std::string text, std::string_view note_id) const override {
        // Sealing an empty text gives just the head that belongs to this note.
        const std::string head = sealed("", note_id);
        if (text.starts_with(head))
            return text.substr(head.size());
        if (text.starts_with(privacy::kPrivateTextPrefix))
            return std::unexpected(std::string(privacy::kPrivateDataInvalidText));
        return text;
    }
    // The bar closes the id, so the head for "src" does not match text sealed for "src2".
    static std::string sealed(std::string_view text, std::string_view note_id) {
        return std::string(privacy::kPrivateTextPrefix) + std::string(note_id) + "|" + std::string(text);
    }
};

// Only the eight signature bytes are real PNG; the rest is a pattern that depends on the seed, so
// pictures made with different seeds differ. A size below eight still gives the eight bytes.
std::vector<std::uint8_t> png(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + seed));
    return bytes;
}

// Two upper-case digits per byte, the form that SQLite's hex() returns, so the strings can be
// compared directly.
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    std::string hex;
    for (std::uint8_t byte : bytes)
        hex += fmt::format("{:02X}", byte);
    return hex;
}

// Adds the prefix that marks a text as a rich note; without it the references inside would not be
// collected.
std::string rich(const Json& content) {
    return "zq-rich-note-v1:" + Json{{"type", "doc"}, {"content", content}}.dump();
}
Json image_node(const std::string& id) { return {{"type", "image"}, {"attrs", {{"attachmentId", id}, {"src", ""}}}}; }
// Carries a file name beside the id, so a test can see that rewriting the id leaves the other
// attributes alone.
Json file_node(const std::string& id) {
    return {{"type", "editorFile"}, {"attrs", {{"fileId", id}, {"fileName", "plan.pdf"}}}};
}

// An open account data space with the note "src" titled 会议记录 (its content set per test) and whatever
// categories a test adds.
class DuplicateLibraryNoteTest : public commands::fixtures::DataSpaceFixture<SealingPrivacyLayer> {
  protected:
    // Members are built before the constructor body runs, so `protection` already exists when the
    // command receives it.
    DuplicateLibraryNoteTest() { serve({attachments::duplicate_library_note_command(protection)}); }
    void SetUp() override {
        // Has to come first, because the insert below needs the open data space.
        DataSpaceFixture::SetUp();
        // The source is archived, floating, pinned and has a position, so that a test can see
        // which of these the copy drops. "other" has the lowest sort order, -4, which sets the
        // place of a new first note.
        run("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_left,"
            "float_top,float_width,float_height,is_float_pinned,is_archived,archived_at,rail_pin_order,deleted_at,"
            "tag_ids_json) VALUES('src','会议记录',0,3,'plain','t','t',1,10,20,333,444,1,1,'t',2,NULL,'[\"tag-a\"]'),"
            "('other','别的便签',0,-4,'','t','t',0,NULL,NULL,1,1,0,0,NULL,0,NULL,'[]')");
    }

    std::vector<std::string> texts(std::string_view sql) {
        std::vector<std::string> values;
        with_store([&](store::Store& store) { values = column_texts(store.connection(), sql); });
        return values;
    }
    std::string text(std::string_view sql) {
        std::string value;
        with_store([&](store::Store& store) { value = text_of(store.connection(), sql); });
        return value;
    }
    // The content is bound as a parameter, so quotes inside it cannot end the SQL string.
    void set_content(const std::string& content) {
        with_store([&](store::Store& store) {
            auto update = store.connection().prepare("UPDATE categories SET content=?1 WHERE id='src'");
            ASSERT_TRUE(update.has_value());
            ASSERT_TRUE(update->bind_text(1, content).has_value());
            ASSERT_TRUE(update->step().has_value());
        });
    }
    // A picture of `note`, sealed as the uploads seal a protected note's.
    void add_image(const std::string& id, const std::string& note, const std::vector<std::uint8_t>& bytes,
                   bool sealed = false) {
        std::vector<std::uint8_t> data = bytes;
        // A sealed picture is kPrivateImageForm followed by the bytes protected under the
        // picture's id. The recorded size stays that of the plain picture.
        if (sealed) {
            data.assign(kPrivateImageForm.begin(), kPrivateImageForm.end());
            auto closed = protection.protect(bytes, id);
            data.insert(data.end(), closed->begin(), closed->end());
        }
        insert_stored(
            "INSERT INTO note_attachments(id,category_id,file_name,mime_type,byte_size,width,height,data,created_at) "
            "VALUES(?1,?2,'shot.png','image/png',?3,30,40,?4,'t')",
            id, note, bytes.size(), data);
    }
    void add_file(const std::string& id, const std::string& note, const std::string& content, bool sealed = false) {
        const std::vector<std::uint8_t> bytes(content.begin(), content.end());
        std::vector<std::uint8_t> data = bytes;
        // Files use another sealed form than pictures, made by the same function that stores
        // editor files.
        if (sealed)
            data = *protect_private_attachment(protection, bytes, id);
        insert_stored(
            "INSERT INTO editor_files(id,note_id,todo_id,step_id,file_name,extension,byte_size,data) "
            "VALUES(?1,?2,NULL,'','plan.pdf','pdf',?3,?4)",
            id, note, bytes.size(), data);
    }
    // An attachment row of `note`: its id, owner, plain size and stored bytes.
    void insert_stored(std::string_view sql, const std::string& id, const std::string& note, std::size_t size,
                       const std::vector<std::uint8_t>& data) {
        with_store([&](store::Store& store) {
            auto insert = store.connection().prepare(sql);
            ASSERT_TRUE(insert.has_value());
            ASSERT_TRUE(insert->bind_text(1, id).has_value());
            ASSERT_TRUE(insert->bind_text(2, note).has_value());
            ASSERT_TRUE(insert->bind_int64(3, static_cast<std::int64_t>(size)).has_value());
            ASSERT_TRUE(insert->bind_blob(4, data).has_value());
            ASSERT_TRUE(insert->step().has_value());
        });
    }
    // Changes the state in memory only. It neither seals the stored content nor saves the
    // configuration, so a test must set sealed content itself. Passing false leaves an earlier
    // unlock in place.
    void protect_source(bool unlocked) {
        with_store([&](store::Store& store) {
            store.privacy().config.protected_notes.insert("src");
            if (unlocked)
                store.privacy().unlocked_notes.insert("src");
        });
    }

    commands::Outcome duplicate(const std::string& source = "src") {
        return call("duplicate_library_note", Json{{"sourceId", source}});
    }
    // The copy's reply, which must succeed.
    Json copy_of(const std::string& source = "src") {
        // A failure is recorded here, and the empty object returned then makes at("note") throw,
        // which ends the test.
        auto outcome = duplicate(source);
        EXPECT_TRUE(outcome.ok) << outcome.value;
        return outcome.ok ? outcome.value : Json::object();
    }
    // Reads the column itself, so a protected note gives its sealed text and not the masked
    // content of a reply.
    std::string stored_content(const std::string& id) {
        return text("SELECT content FROM categories WHERE id='" + id + "'");
    }
    // Every row that a copy could touch, in a fixed order.
    std::vector<std::string> dump() {
        // Blobs are taken as hex, so changed bytes show up as well as changed rows. app_meta is
        // included because the saved privacy configuration lives there. Without ORDER BY, two
        // equal states could compare as different.
        std::vector<std::string> rows;
        for (std::string_view sql :
             {"SELECT id||'|'||title||'|'||kind||'|'||sort_order||'|'||content||'|'||tag_ids_json FROM categories "
              "ORDER BY id",
              "SELECT id||'|'||category_id||'|'||hex(data) FROM note_attachments ORDER BY id",
              "SELECT id||'|'||note_id||'|'||hex(data) FROM editor_files ORDER BY id",
              "SELECT key||'|'||value FROM app_meta ORDER BY key"})
            for (std::string& row : texts(sql))
                rows.push_back(std::move(row));
        return rows;
    }

    // Shared by the command and the helpers, so the command can open what a test sealed, and
    // expected bytes are made the same way as stored ones.
    fakes::FakeAttachmentProtection protection;
};

TEST(DuplicateTitleTest, TakesTheFirstFreeCandidateWithinTwentyCharacters) {
    // A title has room for 20 characters. The suffix " 副本" takes three of them, so a full-length
    // source is cut to 17. Characters are counted here, not bytes: each of these takes three bytes
    // in UTF-8.
    const std::string twenty = "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸";
    const std::string seventeen = "一二三四五六七八九十甲乙丙丁戊己庚";
    std::set<std::string> first_nine;
    first_nine.insert(seventeen + " 副本");
    // From 2 to 9 the suffix is four characters long, which leaves 16 of the source. With all nine
    // titles taken, the next candidate is number 10, with 15 characters left.
    for (int n = 2; n <= 9; ++n)
        first_nine.insert("一二三四五六七八九十甲乙丙丁戊己 副本" + std::to_string(n));
    // The plain suffix is tried first, so a taken "副本2" alone does not matter. An empty source
    // gives just the suffix with its leading space.
    const struct {
        std::string source;
        std::set<std::string> taken;
        std::string title;
    } cases[] = {
        {"会议记录", {}, "会议记录 副本"},
        {"会议记录", {"会议记录 副本"}, "会议记录 副本2"},
        {"会议记录", {"会议记录 副本", "会议记录 副本2"}, "会议记录 副本3"},
        {"会议记录", {"会议记录 副本2"}, "会议记录 副本"},
        {seventeen, {}, seventeen + " 副本"},
        {twenty, {}, seventeen + " 副本"},
        {twenty, {seventeen + " 副本"}, "一二三四五六七八九十甲乙丙丁戊己 副本2"},
        // The tenth suffix is five characters long.
        {twenty, first_nine, "一二三四五六七八九十甲乙丙丁戊 副本10"},
        {"", {}, " 副本"},
        {"abcdefghijklmnopqrstuvwxyz", {}, "abcdefghijklmnopq 副本"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(duplicate_title(c.source, [&](const std::string& t) { return c.taken.contains(t); }), c.title)
            << c.source << " with " << c.taken.size() << " taken";
}

TEST_F(DuplicateLibraryNoteTest, TheTitleAvoidsEveryLiveCategoryButNotTheTrash) {
    // An archived note and a list (kind 1) both block a title, whereas a trashed note frees it.
    const struct {
        std::string rows;  // further categories: (id, title, kind, deleted_at, is_archived)
        std::string title;
    } cases[] = {
        {"", "会议记录 副本"},
        {"('c1','会议记录 副本',0,NULL,0)", "会议记录 副本2"},
        {"('c1','会议记录 副本',0,'t',0)", "会议记录 副本"},
        {"('c1','会议记录 副本',1,NULL,0)", "会议记录 副本2"},
        {"('c1','会议记录 副本',0,NULL,1),('c2','会议记录 副本2',1,NULL,0)", "会议记录 副本3"},
    };
    for (const auto& c : cases) {
        // Also removes the copy made in the round before. Left in place, it would hold the first
        // title and push the next result on by one.
        run("DELETE FROM categories WHERE id NOT IN ('src','other')");
        if (!c.rows.empty())
            run("INSERT INTO categories(id,title,kind,deleted_at,is_archived,sort_order,content,created_at,updated_at,"
                "is_floating,float_width,float_height,is_float_pinned) SELECT column1,column2,column3,column4,"
                "column5,0,'','t','t',0,1,1,0 FROM (VALUES " + c.rows + ")");
        const Json reply = copy_of();
        EXPECT_EQ(reply["note"]["title"], c.title) << c.rows;
    }
}

TEST_F(DuplicateLibraryNoteTest, TheCopyIsANewFirstLiveNoteWithTheSourcesSizeAndTags) {
    const Json reply = copy_of();
    const Json& note = reply.at("note");
    const std::string id = note.at("id");
    // This is the usual text form of a UUID, 36 characters with a dash at index 8.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(note.at("kind"), 0);
    // One below the -4 of "other", the lowest order in the table, and not derived from the
    // source's own 3.
    EXPECT_EQ(note.at("sortOrder"), -5);
    EXPECT_EQ(note.at("content"), "plain");
    EXPECT_EQ(note.at("tagIds"), Json::array({"tag-a"}));
    // The window size is carried over, while floating, pinning, archiving and the place in the
    // rail are reset.
    EXPECT_EQ(note.at("floatWidth"), 333.0);
    EXPECT_EQ(note.at("floatHeight"), 444.0);
    EXPECT_EQ(note.at("isFloating"), false);
    EXPECT_EQ(note.at("isFloatPinned"), false);
    EXPECT_EQ(note.at("isArchived"), false);
    EXPECT_EQ(note.at("railPinOrder"), 0);
    EXPECT_EQ(note.at("createdAt"), note.at("updatedAt"));
    // The seeded rows have "t" as their time, so this shows that the copy got a time of its own.
    EXPECT_NE(note.at("createdAt"), "t");
    // Read from the table, where the source has a position and an archive time and the copy must
    // have NULL.
    EXPECT_EQ(number("SELECT COUNT(*) FROM categories WHERE id='" + id +
                     "' AND float_left IS NULL AND archived_at IS NULL AND deleted_at IS NULL"),
              1);
    EXPECT_EQ(stored_content("src"), "plain");
    EXPECT_EQ(reply.at("privacy").at("protectedIds"), Json::array());
    const auto events = app.emitted();
    // One event is sent although nothing is protected here, and it carries the same privacy state
    // as the reply.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "privacy-changed");
    EXPECT_EQ(events[0].payload, reply.at("privacy"));
}

TEST_F(DuplicateLibraryNoteTest, ATimelineGetsNewEntryIdsAndItsRemindersFollowThem) {
    const Json timeline = {
        {"entries",
         {{{"id", "e1"},
           {"text", "第一条"},
           {"advancedReminders", {{{"id", "r1"}, {"todoId", "e1"}, {"at", "09:00"}}, {{"id", "r2"}, {"todoId", "e1"}}}}},
          {{"id", "e2"}, {"text", "第二条"}}}},
        {"view", {{"zoom", 2}}}};
    set_content("zq-timeline-v1:" + timeline.dump());
    const std::string id = copy_of().at("note").at("id");
    const std::string stored = stored_content(id);
    ASSERT_TRUE(stored.starts_with("zq-timeline-v1:")) << stored;
    // 15 is the length of the prefix "zq-timeline-v1:"; the JSON starts right after it.
    const Json copy = Json::parse(stored.substr(15));
    const Json& entries = copy.at("entries");
    ASSERT_EQ(entries.size(), 2u);
    std::set<std::string> ids;
    for (const Json& entry : entries)
        ids.insert(entry.at("id").get<std::string>());
    // Two different values in the set mean that the entries did not receive one shared id.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_FALSE(ids.contains("e1") || ids.contains("e2"));
    const Json& reminders = entries[0].at("advancedReminders");
    ASSERT_EQ(reminders.size(), 2u);
    for (const Json& reminder : reminders) {
        // Each reminder has to follow its own entry to the new id, and must get a new id itself.
        EXPECT_EQ(reminder.at("todoId"), entries[0].at("id"));
        EXPECT_NE(reminder.at("id"), "r1");
        EXPECT_NE(reminder.at("id"), "r2");
    }
    EXPECT_NE(reminders[0].at("id"), reminders[1].at("id"));
    // From here on, what is not an id must come through unchanged: the time, the entry text and
    // the view.
    EXPECT_EQ(reminders[0].at("at"), "09:00");
    EXPECT_EQ(entries[1].at("text"), "第二条");
    EXPECT_EQ(copy.at("view"), timeline.at("view"));
    // The source is compared as parsed JSON with the original value, to show that rewriting worked
    // on the copy alone.
    EXPECT_EQ(Json::parse(stored_content("src").substr(15)), timeline);
}

TEST_F(DuplicateLibraryNoteTest, PicturesAndFilesReferencedTwiceAreCopiedOnceAndBothReferencesFollow) {
    const auto picture = png(300, 1);
    add_image("img1", "src", picture);
    add_file("file1", "src", "report body");
    // The second references sit in a timeline entry's nested rich text.
    const Json entry_content = rich({image_node("img1"), file_node("file1")});
    // Two entries with the same two references make four references to two attachments.
    const Json timeline = {
        {"entries", {{{"id", "e1"}, {"content", rich({image_node("img1"), file_node("file1")})}},
                     {{"id", "e2"}, {"content", entry_content}}}}};
    set_content("zq-timeline-v1:" + timeline.dump());
    const std::string id = copy_of().at("note").at("id");

    const auto images = texts("SELECT id FROM note_attachments WHERE category_id='" + id + "'");
    const auto files = texts("SELECT id FROM editor_files WHERE note_id='" + id + "'");
    // A single row for each kind shows that a second reference reuses the first copy. The later
    // lines index these lists, so a wrong size has to stop the test.
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(images[0], "img1");
    EXPECT_NE(files[0], "file1");
    // Neither note is protected, so the stored bytes of the two pictures must be equal, along with
    // name, dimensions and size.
    EXPECT_EQ(text("SELECT hex(data)||'|'||file_name||'|'||width||'|'||height||'|'||byte_size FROM note_attachments "
                   "WHERE id='" + images[0] + "'"),
              text("SELECT hex(data)||'|'||file_name||'|'||width||'|'||height||'|'||byte_size FROM note_attachments "
                   "WHERE id='img1'"));
    EXPECT_EQ(text("SELECT CAST(data AS TEXT)||'|'||file_name FROM editor_files WHERE id='" + files[0] + "'"),
              "report body|plan.pdf");

    const std::string stored = stored_content(id);
    // Searching the whole text catches an old id left at any depth, including inside the nested
    // strings.
    EXPECT_EQ(stored.find("img1"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("file1"), std::string::npos) << stored;
    const Json copy = Json::parse(stored.substr(15));
    for (const Json& entry : copy.at("entries")) {
        const std::string nested = entry.at("content");
        ASSERT_TRUE(nested.starts_with("zq-rich-note-v1:")) << nested;
        // The entry's content is itself a string holding JSON, so it needs a second parse after
        // its 16-character prefix.
        const Json document = Json::parse(nested.substr(16));
        EXPECT_EQ(document.at("content")[0].at("attrs").at("attachmentId"), images[0]);
        EXPECT_EQ(document.at("content")[1].at("attrs").at("fileId"), files[0]);
        EXPECT_EQ(document.at("content")[1].at("attrs").at("fileName"), "plan.pdf");
    }
    // The source must keep its own rows: attachments are copied, not moved to the new note.
    EXPECT_EQ(number("SELECT COUNT(*) FROM note_attachments WHERE category_id='src'"), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM editor_files WHERE note_id='src'"), 1);
}

TEST_F(DuplicateLibraryNoteTest, AProtectedUnlockedNoteGivesASealedCopyThatStartsLocked) {
    const auto picture = png(200, 3);
    // Pictures, file and content are all sealed for the source here, so the copy has to open each
    // of them and seal it again under new ids.
    add_image("img1", "src", picture, true);
    add_file("file1", "src", "secret plan", true);
    const std::string content = rich({image_node("img1"), file_node("file1"), image_node("img1")});
    set_content(SealingPrivacyLayer::sealed(content, "src"));
    protect_source(true);
    std::uint64_t epoch_before = 0;
    // Taken after the source was protected and before the copy, so a later increase can only come
    // from the command.
    with_store([&](store::Store& store) { epoch_before = store.privacy().epoch; });

    const Json reply = copy_of();
    const Json& note = reply.at("note");
    const std::string id = note.at("id");
    // The copy starts locked although its source is open. The reply therefore shows the title but
    // no content.
    EXPECT_EQ(note.at("privacyProtected"), true);
    EXPECT_EQ(note.at("privacyLocked"), true);
    EXPECT_EQ(note.at("content"), "");
    EXPECT_EQ(note.at("title"), "会议记录 副本");

    const std::string image = text("SELECT id FROM note_attachments WHERE category_id='" + id + "'");
    const std::string file = text("SELECT id FROM editor_files WHERE note_id='" + id + "'");
    // The expected text repeats the picture in third place, so both of its references must carry
    // the same new id.
    const std::string plain = rich({image_node(image), file_node(file), image_node(image)});
    // The text has to be sealed with the copy's own id; sealed for "src", it could not be opened
    // as this note.
    EXPECT_EQ(stored_content(id), SealingPrivacyLayer::sealed(plain, id));
    with_store([&](store::Store& store) {
        auto stored = column_texts(store.connection(), "SELECT hex(data) FROM note_attachments WHERE id='" + image + "'");
        ASSERT_EQ(stored.size(), 1u);
        std::vector<std::uint8_t> expected(kPrivateImageForm.begin(), kPrivateImageForm.end());
        // The expected bytes are sealed under the new picture's id, so a blob taken over from
        // "img1" would not match.
        auto sealed = protection.protect(picture, image);
        expected.insert(expected.end(), sealed->begin(), sealed->end());
        EXPECT_EQ(stored[0], hex_of(expected));

        const privacy::PrivacyLockState& now = store.privacy();
        EXPECT_TRUE(now.config.protected_notes.contains(id));
        // Unlocking does not pass to the copy, while the source stays open, as the next check
        // shows.
        EXPECT_FALSE(now.unlocked_notes.contains(id));
        EXPECT_TRUE(now.unlocked_notes.contains("src"));
        EXPECT_GT(now.epoch, epoch_before);
    });
    const std::string body = "secret plan";
    auto sealed_file = protect_private_attachment(protection, std::vector<std::uint8_t>(body.begin(), body.end()), file);
    ASSERT_TRUE(sealed_file.has_value());
    EXPECT_EQ(text("SELECT hex(data) FROM editor_files WHERE id='" + file + "'"), hex_of(*sealed_file));
    // The id must also be in the saved configuration; the set in memory alone would be lost when
    // the store is closed.
    auto config = privacy::read_privacy_config(text("SELECT value FROM app_meta WHERE key='privacy-lock-v1'"));
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->protected_notes.contains(id));
    const Json protected_ids = reply.at("privacy").at("protectedIds");
    EXPECT_NE(std::find(protected_ids.begin(), protected_ids.end(), Json(id)), protected_ids.end());
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].payload, reply.at("privacy"));
}

TEST_F(DuplicateLibraryNoteTest, RefusalsLeaveTheStoreAndThePrivacyStateAsTheyWere) {
    // "mine" belongs to the source and stands before the foreign reference in the contents below.
    // The refusal then comes after a valid picture, when a partial copy could already have been
    // written.
    add_image("mine", "src", png(100, 5));
    add_image("theirs", "other", png(100, 6));
    add_file("their-file", "other", "not ours");
    run("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
        "float_height,is_float_pinned,is_archived,deleted_at) VALUES('gone','旧便签',0,0,'','t','t',0,1,1,0,0,'t'),"
        "('list','清单',1,0,'','t','t',0,1,1,0,0,NULL)");
    // The content is always written to "src", even where another note is asked for. Protected
    // cases that get past the lock need sealed content, or the references in it could not be read
    // from a private note.
    const struct {
        std::string name;
        std::string source;
        bool protect;
        bool unlocked;
        std::string content;
        std::string error;
    } cases[] = {
        {"locked", "src", true, false, "plain", "便签已锁定，请先输入隐私锁密码"},
        {"another note's picture", "src", false, false, rich({image_node("mine"), image_node("theirs")}),
         "便签图片归属异常，已停止复制"},
        {"another note's picture, private", "src", true, true,
         SealingPrivacyLayer::sealed(rich({image_node("mine"), image_node("theirs")}), "src"),
         "便签图片归属异常，已停止复制"},
        {"a picture without a row", "src", false, false, rich({image_node("nowhere")}), "图片不存在"},
        {"a file the note does not own", "src", true, true,
         SealingPrivacyLayer::sealed(rich({image_node("mine"), file_node("their-file")}), "src"),
         std::string(kAttachmentMissing)},
        {"unknown", "nothing", false, false, "plain", "便签不存在或已删除"},
        {"trashed", "gone", false, false, "plain", "便签不存在或已删除"},
        {"a to-do list", "list", false, false, "plain", "便签不存在或已删除"},
    };
    for (const auto& c : cases) {
        set_content(c.content);
        // Clears the locks of the round before, so that each case starts from an unprotected
        // source.
        with_store([&](store::Store& store) {
            store.privacy().config.protected_notes.clear();
            store.privacy().unlocked_notes.clear();
        });
        if (c.protect)
            protect_source(c.unlocked);
        // A copy and not a reference, since a reference would change along with the store and
        // compare equal to itself.
        privacy::PrivacyLockState before;
        with_store([&](store::Store& store) { before = store.privacy(); });
        // Taken after the content and locks are set, so the setup of the case itself does not
        // count as a difference.
        const auto rows = dump();

        auto outcome = duplicate(c.source);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.value, c.error) << c.name;
        // Covers notes, both attachment tables and the saved configuration; the block below covers
        // the state in memory.
        EXPECT_EQ(dump(), rows) << c.name;
        with_store([&](store::Store& store) {
            EXPECT_EQ(store.privacy().config, before.config) << c.name;
            EXPECT_EQ(store.privacy().unlocked_notes, before.unlocked_notes) << c.name;
            EXPECT_EQ(store.privacy().epoch, before.epoch) << c.name;
        });
    }
    // Checked once after the loop, so an event sent by any of the refused copies would show here.
    EXPECT_TRUE(app.emitted().empty());
    // The store lock is not left broken: a good copy goes through afterwards.
    set_content("plain");
    // The last case left nothing protected, so with plain content this copy has no reason to be
    // refused.
    EXPECT_TRUE(duplicate().ok);
}

}  // namespace
}  // namespace quorvelle::notes
