/*
 * Checks the limits on pictures and files that notes, timeline records and to-do remarks may refer
 * to. Documents are built as prefixed JSON text, put into a real store in a temporary folder, and
 * compared with a proposed new version. The rule throughout is that content may stay or shrink
 * above a limit but may not grow past it. The first fixture covers notes and full snapshot saves,
 * the second covers remark drafts copied from a timeline note to a to-do, including the files they
 * bring along.
 */
#include "snapshot/attachment_limits.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_attachment_protection.h"
#include "fakes/fake_privacy.h"
#include "notes/remark_quota.h"
#include "store/replace_all_import.h"
#include "store/timeline_remarks.h"
#include "snapshot/save_snapshot.h"

namespace quorvelle::snapshot {
namespace {

using store::testing::exec;

// A rich note referencing the pictures "i{first}".."i{first+count-1}".
std::string rich(int first, int count) {
    // A comma goes before each item but the first, so rich(1, 2) lists i1 and i2 and rich(0, 0)
    // still gives valid JSON with an empty array.
    std::string text = R"(zq-rich-note-v1:{"type":"doc","content":[)";
    for (int i = 0; i < count; ++i)
        text += fmt::format(R"({}{{"type":"noteImage","attrs":{{"attachmentId":"i{}"}}}})", i ? "," : "", first + i);
    return text + "]}";
}

std::string timeline(int count) {
    // The 16 characters cut off are the prefix "zq-rich-note-v1:", which leaves the bare JSON
    // object to embed in the single record e1.
    return fmt::format(R"(zq-timeline-v1:{{"entries":[{{"id":"e1","richContent":{}}}]}})", rich(0, count).substr(16));
}

class AttachmentLimitsTest : public ::testing::Test {
  protected:
    // Inserts by plain SQL, bypassing the limit check, so that notes already above the limit can
    // be set up. It adds the row with id "n", so an earlier one must be deleted first.
    void stored(const std::string& content) {
        auto insert = store_.connection().prepare(
            "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
            "float_height,is_float_pinned,is_archived) VALUES('n','n',0,0,?1,'t','t',0,1,1,0,0)");
        ASSERT_TRUE(insert && insert->bind_text(1, content) && insert->step());
    }
    // Checks a proposed version of note "n" against the stored one without saving it, and turns
    // the result into text that the tables can compare.
    std::string check(const std::string& content) {
        model::CategoryRecord note;
        note.id = "n";
        note.kind = 0;
        note.content = content;
        const std::vector<model::CategoryRecord> notes{note};
        auto checked = check_changed_note_attachments(store_, privacy_, notes);
        return checked ? std::string("accepted") : store::store_error_text(checked.error());
    }

    fakes::TempFolder temp_;
    fakes::FakeRestoreJournal journal_;
    store::Store store_ = store::testing::open_ok(temp_.path(), journal_);
    fakes::FakePrivacyLayer privacy_;
};

// The refusal text ends with the limit and the count already stored, not the new count: going from
// 120 to 121 gives 100|120. Timeline records are limited to 20 each and counted by record, so
// replacing a plain note of 5 pictures with a record of 21 reports 0 stored for that record.
TEST_F(AttachmentLimitsTest, OnlyGrowthPastTheLimitIsRefused) {
    const struct {
        std::optional<std::string> stored;
        std::string saved;
        std::string result;
    } cases[] = {
        {rich(0, 99), rich(0, 100), "accepted"},
        {rich(0, 100), rich(0, 101), "导入数据无效：ATTACHMENT_COUNT|便签|100|100"},
        // Older data above the limit: unchanged, kept or shrunk it saves; grown it does not.
        {rich(0, 120), rich(0, 120), "accepted"},
        {rich(0, 120), rich(1, 120), "accepted"},
        {rich(0, 120), rich(0, 110), "accepted"},
        {rich(0, 120), rich(0, 121), "导入数据无效：ATTACHMENT_COUNT|便签|100|120"},
        // A note not stored yet is not checked.
        {std::nullopt, rich(0, 150), "accepted"},
        {timeline(20), timeline(20) + " ", "accepted"},
        {timeline(19), timeline(21), "导入数据无效：ATTACHMENT_COUNT|记录|20|19"},
        {rich(0, 5), timeline(21), "导入数据无效：ATTACHMENT_COUNT|记录|20|0"},
    };
    for (const auto& c : cases) {
        exec(store_.connection(), "DELETE FROM categories");
        if (c.stored)
            stored(*c.stored);
        EXPECT_EQ(check(c.saved), c.result) << (c.stored ? c.stored->size() : 0) << " -> " << c.saved.size();
    }
}

TEST_F(AttachmentLimitsTest, StoredBytesCountAgainstTheNoteLimit) {
    stored(rich(0, 1));
    // Here i0 alone fills the limit of 209715200 bytes and i1 adds one more. The blobs hold a
    // single byte, so the total must come from the size column, not from the data.
    exec(store_.connection(),
         "INSERT INTO note_attachments VALUES('i0','n','a','image/png',209715200,1,1,X'00','t'),"
         "('i1','n','a','image/png',1,1,1,X'00','t')");
    EXPECT_EQ(check(rich(0, 2)), "导入数据无效：ATTACHMENT_TOTAL|便签|209715200");
    // The added space makes the content differ from the stored text, so the note counts as
    // changed; a total exactly at the limit is still accepted.
    EXPECT_EQ(check(rich(0, 1) + " "), "accepted");
}

TEST_F(AttachmentLimitsTest, TheSaveRefusesAChangedNoteGrowingPastItsLimitAndWritesNothing) {
    model::AppSnapshot snapshot;
    model::CategoryRecord note;
    note.id = "n";
    note.kind = 0;
    note.content = rich(0, 120);
    snapshot.categories = {note};
    snapshot.settings = nlohmann::json::object();
    // The first save may bring in 120 pictures because the note is not stored yet; from then on
    // 120 is the count that later saves are measured against.
    auto first = apply_snapshot(store_, privacy_, snapshot, {});
    ASSERT_TRUE(first.has_value()) << store::store_error_text(first.error());
    snapshot.categories[0].content = rich(0, 121);
    auto grown = apply_snapshot(store_, privacy_, snapshot, {});
    ASSERT_FALSE(grown.has_value());
    EXPECT_EQ(store::store_error_text(grown.error()), "导入数据无效：ATTACHMENT_COUNT|便签|100|120");
    EXPECT_EQ(store::testing::text_of(store_.connection(), "SELECT content FROM categories"), rich(0, 120));
    // The new set runs from i5 to i114. It is still above 100 but smaller than the stored 120, so
    // it saves.
    snapshot.categories[0].content = rich(5, 110);
    EXPECT_TRUE(apply_snapshot(store_, privacy_, snapshot, {}).has_value());
}

TEST(TimelineDocumentTest, UnitsByRecordIdOrIndex) {
    // The first record hides its picture in a prefixed rich note inside a JSON string, which has
    // to be parsed a second time. The second has no id and is keyed by its position, "1".
    const auto units = read_timeline_document(
        R"(zq-timeline-v1:{"entries":[{"id":"a","text":"zq-rich-note-v1:{\"type\":\"noteImage\",\"attrs\":{\"attachmentId\":\"x\"}}"},)"
        R"({"richContent":{"type":"editorFile","attrs":{"fileId":"f"}}}]})");
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units.at("a").image_ids.contains("x"));
    EXPECT_TRUE(units.at("1").file_ids.contains("f"));
    // Text without the timeline prefix still yields one unit.
    EXPECT_EQ(read_timeline_document("plain").size(), 1u);
}

// A rich document referencing the given pictures and files.
std::string document(const std::vector<std::string>& images, const std::vector<std::string>& files = {}) {
    // Starts as an explicit array so that a document without pictures and files has [] as its
    // content rather than null.
    nlohmann::json content = nlohmann::json::array();
    for (const std::string& id : images)
        content.push_back({{"type", "noteImage"}, {"attrs", {{"attachmentId", id}}}});
    for (const std::string& id : files)
        content.push_back({{"type", "editorFile"}, {"attrs", {{"fileId", id}}}});
    return "zq-rich-note-v1:" + nlohmann::json{{"type", "doc"}, {"content", content}}.dump();
}

std::vector<std::string> ids(const std::string& prefix, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        list.push_back(prefix + std::to_string(i));
    return list;
}

// A to-do "t" of the list "list", made from a record of the timeline note "note", with the step "s1".
class RemarkDraftRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model::CategoryRecord list;
        list.id = "list";
        model::CategoryRecord note;
        note.id = "note";
        note.kind = 0;
        snapshot_.categories = {list, note};
        snapshot_.settings = nlohmann::json::object();
        model::TodoRecord todo;
        todo.id = "t";
        todo.category_id = "list";
        todo.source_timeline_record = model::TimelineRecordSource{"note", "e1"};
        snapshot_.todos = {todo};
        auto done = store::import_snapshot_rows(store_.connection(), snapshot_);
        ASSERT_TRUE(done.has_value()) << store::store_error_text(done.error());
        // Makes s1 the to-do's one known step. Remarks stored under another step id do not count
        // towards its limit.
        exec(store_.connection(), "UPDATE todos SET steps_json='[{\"id\":\"s1\"}]'");
    }
    // Without rules an empty set is passed, which shows how the store treats the same draft when
    // it has no means to open protected files.
    std::string draft(const std::string& content, bool with_rules = true) {
        const auto rules = with_rules ? attachment_rules(privacy_, protection_) : store::AttachmentRules{};
        auto done = store::store_timeline_remark_drafts(store_, privacy_, snapshot_, {{"t", content}}, rules);
        return done ? std::string("accepted") : store::store_error_text(done.error());
    }
    // The extension also forms the name, so a png is called a.png in error texts. The data
    // argument goes in as an SQL expression, which allows both X'..' literals and zeroblob().
    void file(const std::string& id, const std::string& extension, std::int64_t size, const std::string& data_sql) {
        exec(store_.connection(),
             fmt::format("INSERT INTO editor_files(id,note_id,step_id,file_name,extension,byte_size,data) "
                         "VALUES('{}','note','','a.{}','{}',{},{})",
                         id, extension, extension, size, data_sql));
    }

    fakes::TempFolder temp_;
    fakes::FakeRestoreJournal journal_;
    store::Store store_ = store::testing::open_ok(temp_.path(), journal_);
    fakes::FakePrivacyLayer privacy_;
    fakes::FakeAttachmentProtection protection_;
    model::AppSnapshot snapshot_;
};

TEST_F(RemarkDraftRulesTest, APrivateNotesFileIsCopiedOpened) {
    // Builds a protected blob: the marker followed by "f1hello", which the fake opens to "hello".
    // The row declares 5 bytes, the length of the opened text and not of the blob.
    std::string sealed(notes::kPrivateAttachmentMarker.begin(), notes::kPrivateAttachmentMarker.end());
    sealed += "f1hello";
    std::string hex;
    // Iterating as unsigned char keeps bytes above 0x7F from being formatted as negative numbers.
    for (unsigned char c : sealed)
        hex += fmt::format("{:02X}", c);
    file("f1", "txt", 5, "X'" + hex + "'");
    EXPECT_EQ(draft(document({}, {"f1"}), false), "导入数据无效：记录中的附件不完整");
    EXPECT_EQ(draft(document({}, {"f1"})), "accepted");
    EXPECT_EQ(store::testing::text_of(store_.connection(), "SELECT CAST(data AS TEXT) FROM editor_files WHERE todo_id='t'"),
              "hello");
}

TEST_F(RemarkDraftRulesTest, CopiedFilesKeepTheirSizeLimit) {
    // One byte more than 10 MiB, 10485760. The refusal names the size, the limit and the file, and
    // no copy may remain for the to-do.
    file("big", "png", 10485761, "zeroblob(10485761)");
    EXPECT_EQ(draft(document({}, {"big"})), "导入数据无效：EDITOR_FILE_LIMIT|10485761|10485760|a.png");
    EXPECT_EQ(store::testing::int_of(store_.connection(), "SELECT count(*) FROM editor_files WHERE todo_id='t'"), 0);
}

TEST_F(RemarkDraftRulesTest, ADraftMayNotTakeItsToDoPastTheLimit) {
    auto insert = store_.connection().prepare(
        "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES('t','s1',?1)");
    // The step's remark already uses all 100 places. The draft's one file makes 101, which shows
    // that files and pictures share one count across the to-do's own remark and its steps.
    ASSERT_TRUE(insert && insert->bind_text(1, document(ids("x", 100))) && insert->step());
    file("f1", "txt", 1, "X'41'");
    EXPECT_EQ(draft(document({}, {"f1"})), "导入数据无效：ATTACHMENT_COUNT|待办|100|100");
    EXPECT_EQ(store::testing::int_of(store_.connection(), "SELECT count(*) FROM todo_local_remark_documents WHERE step_id=''"), 0);
}

TEST_F(RemarkDraftRulesTest, TheWholeToDoCountsWithTheRemarkReplaced) {
    const auto put = [&](const std::string& step, const std::string& content) {
        auto insert = store_.connection().prepare(
            "INSERT OR REPLACE INTO todo_local_remark_documents(todo_id,step_id,content) VALUES('t',?1,?2)");
        ASSERT_TRUE(insert && insert->bind_text(1, step) && insert->bind_text(2, content) && insert->step());
    };
    put("", document(ids("a", 3)));
    put("s1", document(ids("b", 97)));
    // With 3 and 97 the to-do stands at exactly 100. These 50 belong to a step that is not in
    // steps_json, so they are left out.
    put("gone", document(ids("c", 50)));
    const struct {
        std::string step;
        std::string content;
        std::string result;
    } cases[] = {
        {"", document(ids("d", 3)), "accepted"},
        {"", document(ids("d", 4)), "ATTACHMENT_COUNT|待办|100|100"},
        {"s1", document(ids("b", 90)), "accepted"},
        {"s1", document(ids("e", 98)), "ATTACHMENT_COUNT|待办|100|100"},
    };
    for (const auto& c : cases) {
        auto checked = notes::check_todo_remark_quota(store_, "t", c.step, c.content);
        EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.result) << c.step << " " << c.content.size();
    }
    // Older data above the limit may keep what it has.
    put("", document(ids("a", 10)));
    // The stored total is now 10 + 97, or 107. Submitting the same ten pictures again does not
    // raise it, so it is accepted.
    auto kept = notes::check_todo_remark_quota(store_, "t", "", document(ids("a", 10)));
    EXPECT_TRUE(kept.has_value());
}

}  // namespace
}  // namespace quorvelle::snapshot
