#include "snapshot/attachment_limits.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_privacy.h"
#include "snapshot/save_snapshot.h"

namespace quorvelle::snapshot {
namespace {

using store::testing::exec;

// A rich note referencing the pictures "i{first}".."i{first+count-1}".
std::string rich(int first, int count) {
    std::string text = R"(zq-rich-note-v1:{"type":"doc","content":[)";
    for (int i = 0; i < count; ++i)
        text += fmt::format(R"({}{{"type":"noteImage","attrs":{{"attachmentId":"i{}"}}}})", i ? "," : "", first + i);
    return text + "]}";
}

std::string timeline(int count) {
    return fmt::format(R"(zq-timeline-v1:{{"entries":[{{"id":"e1","richContent":{}}}]}})", rich(0, count).substr(16));
}

class AttachmentLimitsTest : public ::testing::Test {
  protected:
    void stored(const std::string& content) {
        auto insert = store_.connection().prepare(
            "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
            "float_height,is_float_pinned,is_archived) VALUES('n','n',0,0,?1,'t','t',0,1,1,0,0)");
        ASSERT_TRUE(insert && insert->bind_text(1, content) && insert->step());
    }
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
    exec(store_.connection(),
         "INSERT INTO note_attachments VALUES('i0','n','a','image/png',209715200,1,1,X'00','t'),"
         "('i1','n','a','image/png',1,1,1,X'00','t')");
    EXPECT_EQ(check(rich(0, 2)), "导入数据无效：ATTACHMENT_TOTAL|便签|209715200");
    EXPECT_EQ(check(rich(0, 1) + " "), "accepted");
}

TEST(TimelineDocumentTest, UnitsByRecordIdOrIndex) {
    const auto units = read_timeline_document(
        R"(zq-timeline-v1:{"entries":[{"id":"a","text":"zq-rich-note-v1:{\"type\":\"noteImage\",\"attrs\":{\"attachmentId\":\"x\"}}"},)"
        R"({"richContent":{"type":"editorFile","attrs":{"fileId":"f"}}}]})");
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units.at("a").image_ids.contains("x"));
    EXPECT_TRUE(units.at("1").file_ids.contains("f"));
    EXPECT_EQ(read_timeline_document("plain").size(), 1u);
}

}  // namespace
}  // namespace quorvelle::snapshot
