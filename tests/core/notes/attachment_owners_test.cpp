/*
 * Exercises the rules around attachment owners: which window may act for an owner, whether the
 * owner still exists and is readable, and how editor files are size-checked, sealed, stored and
 * read back. The first tests call plain functions, while the fixture tests share a store seeded
 * with live and trashed rows, a fake privacy layer and a fake protection. Lock state is set
 * straight on the store's privacy state before a call. Refusals are compared as exact strings, so
 * a change of wording in the tested code fails here.
 */
#include "notes/attachment_owners.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_attachment_protection.h"
#include "fakes/fake_privacy.h"
#include "notes/editor_files.h"
#include "store/storage.h"

namespace quorvelle::notes {
namespace {

using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using store::testing::exec;
using store::testing::int_of;
using store::testing::open_ok;

constexpr std::string_view kUnprotectFailed = fakes::kUnprotectFailedText;
using FakeProtection = fakes::FakeAttachmentProtection;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

Owner note(std::string id) { return {Owner::Kind::Note, std::move(id), {}}; }
Owner todo(std::string id, std::string step = {}) { return {Owner::Kind::Todo, std::move(id), std::move(step)}; }

TEST(OwnerWindowTest, EachWindowActsForItsOwnersOnly) {
    // Plays the registry of open note windows: the label "note-a" resolves to note "A" and any
    // other label gets the closed-window text.
    const NoteWindowLookup registry = [](std::string_view label) -> Result<std::string> {
        if (label == "note-a")
            return std::string("A");
        return std::unexpected(std::string("便签窗口已关闭或账号已切换"));
    };
    // Kind and id must both match, so "note-a" is refused for the to-do "A". "note-image-preview"
    // must return the registry's own error, which shows that its label was looked up; "quick-add"
    // and "settings" get a different text.
    const struct {
        std::string label;
        Owner owner;
        std::optional<std::string> refusal;
    } cases[] = {
        {"main", note("B"), std::nullopt},
        {"todo-editor", todo("T", "s"), std::nullopt},
        {"calendar", todo("T"), std::nullopt},
        {"note-a", note("A"), std::nullopt},
        {"note-a", note("B"), "附件不属于当前便签"},
        {"note-a", todo("A"), "附件不属于当前便签"},
        {"note-image-preview", note("A"), "便签窗口已关闭或账号已切换"},
        {"quick-add", note("A"), "请从待办备注或便签打开附件"},
        {"settings", todo("T"), "请从待办备注或便签打开附件"},
    };
    for (const auto& c : cases) {
        auto result = check_owner_window(c.label, c.owner, registry);
        // An unexpected success is compared as the word "accepted", so error() is not read from a
        // result that holds a value.
        if (c.refusal)
            EXPECT_EQ(result ? "accepted" : result.error(), *c.refusal) << c.label;
        else
            EXPECT_TRUE(result.has_value()) << c.label << ": " << result.error();
    }
}

TEST(EditorFileSizeTest, LimitsAndEmptyFiles) {
    EXPECT_TRUE(check_editor_file_size("a.png", 10, 10).has_value());
    // The refusal joins a code, the actual size, the limit and the name with bars. A size equal to
    // the limit passes, and zero has a text of its own although it is below the limit.
    EXPECT_EQ(check_editor_file_size("a.png", 11, 10).error(), "EDITOR_FILE_LIMIT|11|10|a.png");
    EXPECT_EQ(check_editor_file_size("a.exe", 0, 10).error(), "该文件为空，请选择有内容的文件");
}

TEST(PrivateAttachmentTest, MarkerIsSealedOnceAndPlainBytesPassThrough) {
    FakeProtection protection;
    ASSERT_EQ(kPrivateAttachmentMarker.size(), 24u);
    const std::string marker(kPrivateAttachmentMarker.begin(), kPrivateAttachmentMarker.end());
    // The length 24 is passed because the marker starts and ends with a zero byte; without it the
    // string would end at the first one and be empty.
    EXPECT_EQ(marker, std::string("\0ZQ-PRIVATE-ATTACHMENT\x01\0", 24));

    auto sealed = protect_private_attachment(protection, bytes_of("hello"), "id1");
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(std::string(sealed->begin(), sealed->end()), marker + "id1hello");
    // Bytes that already carry the marker come back unchanged, and the count of 1 below proves
    // that the protection was not called again.
    auto again = protect_private_attachment(protection, *sealed, "id1");
    EXPECT_EQ(*again, *sealed);
    EXPECT_EQ(protection.protected_count, 1);

    EXPECT_EQ(*unprotect_private_attachment(protection, *sealed, "id1"), bytes_of("hello"));
    // The id is part of what was sealed ("id1hello" after the marker), so opening under "id2" has
    // to fail.
    EXPECT_EQ(unprotect_private_attachment(protection, *sealed, "id2").error(), kUnprotectFailed);
    // Short data and data with only part of the marker are plain.
    for (const std::string& plain : {std::string("abc"), marker.substr(0, 23), marker.substr(0, 23) + "x"})
        EXPECT_EQ(*unprotect_private_attachment(protection, bytes_of(plain), "id1"), bytes_of(plain));
}

// A note "n1", a trashed note "n2", a group (kind 1) "g", a to-do "t1" with step "s1" in the list "n1",
// and a trashed to-do "t2".
class OwnerStoreTest : public ::testing::Test {
  protected:
    // Also adds "t3", whose steps_json is an object instead of an array, for the malformed case.
    // "t1" has "n1" as its category, so locking that note closes the to-do as well.
    void SetUp() override {
        exec(store_.connection(),
             "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
             "float_width,float_height,is_float_pinned,is_archived,deleted_at) VALUES"
             "('n1','n',0,0,'','t','t',0,1,1,0,0,NULL),('n2','n',0,0,'','t','t',0,1,1,0,0,'t'),"
             "('g','n',1,0,'','t','t',0,1,1,0,0,NULL);"
             "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
             "steps_json,deleted_at) VALUES('t1','t',0,'t',0,'',0,0,'n1','[{\"id\":\"s1\"}]',NULL),"
             "('t2','t',0,'t',0,'',0,0,'','[]','t'),('t3','t',0,'t',0,'',0,0,'','{}',NULL)");
    }

    std::int64_t file_rows() { return int_of(store_.connection(), "SELECT count(*) FROM editor_files"); }

    // Declaration order matters: store_ is opened from temp_ and journal_, so both must be built
    // before it, and it is destroyed before them.
    TempFolder temp_;
    FakeRestoreJournal journal_;
    store::Store store_ = open_ok(temp_.path(), journal_);
    fakes::FakePrivacyLayer privacy_;
    FakeProtection protection_;
};

TEST_F(OwnerStoreTest, OwnerExistence) {
    // allow_deleted admits a trashed row but not an unknown one: "n2" and "t2" pass with it, "zz"
    // does not. The group "g" is refused even then, because its kind is not that of a note. For
    // "t3" the JSON type error comes through instead of the missing-step text.
    const struct {
        Owner owner;
        bool allow_deleted;
        std::optional<std::string> refusal;
    } cases[] = {
        {note("n1"), false, std::nullopt},
        {note("n2"), false, "便签已不存在"},
        {note("n2"), true, std::nullopt},
        {note("g"), true, "便签已不存在"},
        {note("zz"), true, "便签已不存在"},
        {todo("t1"), false, std::nullopt},
        {todo("t1", "s1"), false, std::nullopt},
        {todo("t1", "s9"), false, "子任务已不存在"},
        {todo("t2"), false, "待办已不存在，请重新打开后重试"},
        {todo("t2"), true, std::nullopt},
        {todo("t3", "s1"), false, "invalid type: map, expected a sequence"},
        {todo("zz"), true, "待办已不存在，请重新打开后重试"},
    };
    for (const auto& c : cases) {
        auto result = check_owner_exists(store_, privacy_, c.owner, c.allow_deleted);
        const std::string name = c.owner.id + "/" + c.owner.step_id;
        if (c.refusal)
            EXPECT_EQ(result ? "accepted" : result.error(), *c.refusal) << name;
        else
            EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
    }
}

TEST_F(OwnerStoreTest, LockedNotesAndTheirToDosAreRefused) {
    // An id that is protected but not unlocked counts as locked. "t1" is refused only through its
    // category.
    store_.privacy().config.protected_notes = {"n1"};
    EXPECT_EQ(check_owner_exists(store_, privacy_, note("n1"), false).error(), "便签已锁定，请先输入隐私锁密码");
    EXPECT_EQ(check_owner_exists(store_, privacy_, todo("t1"), false).error(), "便签已锁定，请先输入隐私锁密码");
    // The note stays protected; adding it to the second set is enough to open it.
    store_.privacy().unlocked_notes = {"n1"};
    EXPECT_TRUE(check_owner_exists(store_, privacy_, note("n1"), false).has_value());
}

TEST_F(OwnerStoreTest, FilesAreStoredForTheirOwnerAndReadBackByItOnly) {
    auto stored = store_editor_file(store_, privacy_, protection_, todo("t1", "s1"), "plan.pdf", "pdf",
                                    bytes_of("pdf bytes"));
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->id.size(), 32u);
    EXPECT_EQ(stored->id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The size is the length of "pdf bytes", which is 9.
    EXPECT_EQ(*stored, (EditorFile{stored->id, "plan.pdf", "pdf", 9}));

    auto read = read_editor_file(store_, privacy_, protection_, todo("t1", "s1"), stored->id);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->bytes, bytes_of("pdf bytes"));
    EXPECT_EQ(read->file_name, "plan.pdf");
    // The whole owner has to match: neither the same to-do without its step nor the note it is
    // filed under may read the file.
    for (const Owner& other : {todo("t1"), note("n1")})
        EXPECT_EQ(read_editor_file(store_, privacy_, protection_, other, stored->id).error(),
                  "附件不存在或不属于当前内容");
    // "n1" is not protected here, so the bytes are stored without a call to the protection.
    EXPECT_EQ(protection_.protected_count, 0);
}

TEST_F(OwnerStoreTest, RefusedStoresWriteNothing) {
    // The rows fail on a trashed owner, an unknown step, empty content and size. 10485761 is one
    // byte over the 10 MiB for pictures, and the upper-case "JPG" must still find that limit.
    const struct {
        Owner owner;
        std::string name, extension, content;
        std::string refusal;
    } cases[] = {
        {note("n2"), "a.txt", "txt", "x", "便签已不存在"},
        {todo("t1", "s9"), "a.txt", "txt", "x", "子任务已不存在"},
        {note("n1"), "a.exe", "exe", "", "该文件为空，请选择有内容的文件"},
        {note("n1"), "big.JPG", "JPG", std::string(10485761, 'x'), "EDITOR_FILE_LIMIT|10485761|10485760|big.JPG"},
    };
    for (const auto& c : cases) {
        auto result = store_editor_file(store_, privacy_, protection_, c.owner, c.name, c.extension,
                                        bytes_of(c.content));
        EXPECT_EQ(result ? "stored" : result.error(), c.refusal) << c.name;
    }
    EXPECT_EQ(file_rows(), 0);
}

TEST_F(OwnerStoreTest, PrivateNoteFilesAreSealedAndOpenedOnRead) {
    // Both sets are needed: the first causes the sealing, the second lets the owner check pass.
    store_.privacy().config.protected_notes = {"n1"};
    store_.privacy().unlocked_notes = {"n1"};
    auto stored = store_editor_file(store_, privacy_, protection_, note("n1"), "a.txt", "txt", bytes_of("secret"));
    ASSERT_TRUE(stored.has_value()) << stored.error();
    // The recorded size is that of the plain text, 6 for "secret", although the sealed blob is
    // longer.
    EXPECT_EQ(stored->byte_size, 6u);
    auto data = store::testing::column_texts(
        store_.connection(), "SELECT hex(data) || '/' || byte_size FROM editor_files");
    const std::string marker_hex = "005A512D505249564154452D4154544143484D454E540100";
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0].starts_with(marker_hex)) << data[0];
    EXPECT_TRUE(data[0].ends_with("/6")) << data[0];
    auto read = read_editor_file(store_, privacy_, protection_, note("n1"), stored->id);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->bytes, bytes_of("secret"));
}

TEST_F(OwnerStoreTest, ReadsCheckTheStoredLength) {
    // Rows are inserted directly so that a read meets lengths the storing function would not
    // write: "short" claims 5 bytes and holds 2.
    exec(store_.connection(),
         "INSERT INTO editor_files(id,note_id,file_name,extension,byte_size,data) VALUES"
         "('short','n2','a.txt','txt',5,x'0102'),('zero','n1','a.txt','txt',0,x''),"
         "('plain','n1','a.txt','txt',3,x'414243')");
    // "n2" is in the trash, yet the answer is about the length, so a read gets past a trashed
    // owner. An entry of size zero is reported as missing.
    EXPECT_EQ(read_editor_file(store_, privacy_, protection_, note("n2"), "short").error(), "附件文件不完整");
    EXPECT_EQ(read_editor_file(store_, privacy_, protection_, note("n1"), "zero").error(),
              "附件不存在或不属于当前内容");
    auto plain = read_editor_file(store_, privacy_, protection_, note("n1"), "plain");
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(plain->bytes, bytes_of("ABC"));
}

}  // namespace
}  // namespace quorvelle::notes
