#include "store/timeline_remarks.h"

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "store/replace_all_import.h"
#include "store/stored_privacy_layer.h"

namespace quorvelle::store {
namespace {

using model::Json;
using testing::column_texts;
using testing::exec;
using testing::int_of;
using testing::text_of;

// Shared state for both groups of tests. add_todo changes only the snapshot, so write_rows has to
// run after the to-dos are set up and before any SQL or call that relies on their rows.
class TimelineRemarksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model::CategoryRecord list;
        list.id = "list";
        model::CategoryRecord note;
        note.id = "note";
        note.kind = 0;
        snapshot.categories = {list, note};
        snapshot.settings = Json::object();
    }
    // The reference points into the snapshot's vector and may dangle after the next add_todo, so
    // finish one to-do before adding another.
    model::TodoRecord& add_todo(std::string id) {
        model::TodoRecord todo;
        todo.id = std::move(id);
        todo.category_id = "list";
        snapshot.todos.push_back(todo);
        return snapshot.todos.back();
    }
    void write_rows() {
        auto done = import_snapshot_rows(store.connection(), snapshot);
        ASSERT_TRUE(done.has_value()) << store_error_text(done.error());
    }
    std::expected<void, StoreError> drafts(std::vector<model::TimelineRemarkDraft> list) {
        return store_timeline_remark_drafts(store, layer, snapshot, list);
    }
    std::string remark(std::string_view todo, std::string_view step = "") {
        return text_of(store.connection(), "SELECT content FROM todo_local_remark_documents WHERE todo_id='" +
                                               std::string(todo) + "' AND step_id='" + std::string(step) +
                                               "'");
    }
    // Builds a prefixed rich note with the given number of references to one image id, so a test
    // can check that repeated references share a copy.
    static std::string image_doc(std::string_view id, int times = 1) {
        Json content = Json::array();
        for (int i = 0; i < times; ++i)
            content.push_back({{"type", "noteImage"}, {"attrs", {{"attachmentId", id}}}});
        return std::string(kRichNotePrefix) + Json{{"type", "doc"}, {"content", content}}.dump();
    }

    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    // Must stay below temp and journal: members are built in declaration order, and the reverse
    // order destroys the store before the folder object.
    Store store = testing::open_ok(temp.path(), journal);
    store::StoredPrivacyLayer layer;
    model::AppSnapshot snapshot;
};

TEST_F(TimelineRemarksTest, ADraftNeverReplacesAStoredRemark) {
    add_todo("a");
    write_rows();
    exec(store.connection(), "INSERT INTO todo_local_remark_documents VALUES ('a','','mine')");
    ASSERT_TRUE(drafts({{"a", R"(zq-rich-note-v1:{"type":"doc"})"}}).has_value());
    EXPECT_EQ(remark("a"), "mine");
}

TEST_F(TimelineRemarksTest, TheDraftSizeLimitIncludesThePrefix) {
    add_todo("a");
    add_todo("b");
    write_rows();
    const std::string head = std::string(kRichNotePrefix) + R"({"type":"doc","x":")";
    // Subtracting 2 leaves room for the closing quote and brace, so prefix, JSON and filler add up
    // to exactly the limit. Subtracting 1 below gives one byte more and is refused.
    const std::string exact = head + std::string(kMaxRemarkDraftBytes - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(exact.size(), kMaxRemarkDraftBytes);
    ASSERT_TRUE(drafts({{"a", exact}}).has_value());
    const std::string over = head + std::string(kMaxRemarkDraftBytes - head.size() - 1, 'x') + "\"}";
    EXPECT_EQ(drafts({{"b", over}}).error(), StoreError::invalid_import("详情备注格式不正确或过大"));
    // Well-formed JSON whose root type is not doc gets the format message without the mention of
    // size.
    EXPECT_EQ(drafts({{"b", R"(zq-rich-note-v1:{"type":"para"})"}}).error(),
              StoreError::invalid_import("详情备注格式不正确"));
}

TEST_F(TimelineRemarksTest, PlainDraftsMayHoldTextButNoUnsavedImagesOrFiles) {
    add_todo("a");
    write_rows();
    EXPECT_EQ(drafts({{"a", image_doc("i")}}).error(), StoreError::invalid_import("草稿中的图片尚未保存"));
    EXPECT_EQ(
        drafts(
            {{"a",
              R"(zq-rich-note-v1:{"type":"doc","content":[{"type":"editorFile","attrs":{"fileId":"f"}}]})"}})
            .error(),
        StoreError::invalid_import("草稿中的附件尚未保存"));
    ASSERT_TRUE(drafts({{"a", R"(zq-rich-note-v1:{"type":"doc","content":[{"type":"text","text":"好"}]})"}})
                    .has_value());
    // The remark is stored re-serialised, not byte for byte: object keys come out in alphabetical
    // order, so content precedes type.
    EXPECT_EQ(remark("a"), R"(zq-rich-note-v1:{"content":[{"text":"好","type":"text"}],"type":"doc"})");
}

TEST_F(TimelineRemarksTest, AnImageReferencedTwiceIsCopiedOnceFromTheSourceNote) {
    add_todo("a").source_timeline_record = model::TimelineRecordSource{"note", "e1"};
    write_rows();
    exec(store.connection(),
         "INSERT INTO note_attachments VALUES ('img','note','a.png','image/png',3,2,2,X'010203','c')");
    ASSERT_TRUE(drafts({{"a", image_doc("img", 2)}}).has_value());
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM todo_local_images WHERE todo_id='a'"), 1);
    const std::string copy = text_of(store.connection(), "SELECT id FROM todo_local_images");
    const Json document = Json::parse(remark("a").substr(kRichNotePrefix.size()));
    EXPECT_EQ(document["content"][0]["attrs"]["attachmentId"], copy);
    EXPECT_EQ(document["content"][1]["attrs"]["attachmentId"], copy);
    EXPECT_EQ(drafts({{"missing", image_doc("img")}}).error(), StoreError::invalid_import("待办已失效"));
}

TEST_F(TimelineRemarksTest, OccurrencesTakeTheHeadsRemarkOncePerContentVersion) {
    auto& head = add_todo("head");
    head.repeat_series_id = "s";
    head.repeat_content_version = "v1";
    head.repeat_occurrence_date = "2025-01-01";
    auto& next = add_todo("next");
    next.repeat_series_id = "s";
    next.repeat_content_version = "v1";
    next.repeat_occurrence_date = "2025-01-02";
    write_rows();
    exec(store.connection(),
         "INSERT INTO todo_local_images VALUES ('img','head','','a.png','image/png',1,1,1,X'01','c');"
         "INSERT INTO todo_local_remark_documents VALUES ('head','','" +
             image_doc("img") + "')");
    ASSERT_TRUE(propagate_repeat_remarks(store.connection(), snapshot).has_value());
    const std::string first = remark("next");
    EXPECT_NE(first, "<no row>");
    // The occurrence's remark must not name the head's image id; it refers to a copy of its own.
    EXPECT_EQ(first.find("\"img\""), std::string::npos);

    // Same version: the occurrence keeps its own remark although the head's changed.
    exec(store.connection(),
         "UPDATE todo_local_remark_documents SET content='" + image_doc("img", 2) + "' WHERE todo_id='head'");
    ASSERT_TRUE(propagate_repeat_remarks(store.connection(), snapshot).has_value());
    EXPECT_EQ(remark("next"), first);

    // A new version copies the head's remark over, finding the earlier image copy.
    snapshot.todos[0].repeat_content_version = "v2";
    // Only the snapshot moves to v2 while the to-do rows keep v1, so propagation has to take the
    // version from the snapshot it is given.
    snapshot.todos[1].repeat_content_version = "v2";
    ASSERT_TRUE(propagate_repeat_remarks(store.connection(), snapshot).has_value());
    EXPECT_NE(remark("next"), first);
    // Still one image, although the remark has been copied over twice and the newer text refers to
    // the image twice.
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM todo_local_images WHERE todo_id='next'"), 1);
    EXPECT_EQ(
        text_of(store.connection(), "SELECT version FROM todo_local_remark_versions WHERE todo_id='next'"),
        "v2");
}

TEST_F(TimelineRemarksTest, AParentChainThatLoopsIsVisitedOnce) {
    // a and b name each other as parent, so a walk up the chain that did not remember where it had
    // been would not end. The remark on a still has to reach b.
    add_todo("a").repeat_parent_id = "b";
    add_todo("b").repeat_parent_id = "a";
    write_rows();
    exec(store.connection(),
         "INSERT INTO todo_local_remark_documents VALUES ('a','','zq-rich-note-v1:{\"type\":\"doc\"}')");
    ASSERT_TRUE(propagate_repeat_remarks(store.connection(), snapshot).has_value());
    EXPECT_EQ(remark("b"), R"(zq-rich-note-v1:{"type":"doc"})");
}

}  // namespace
}  // namespace quorvelle::store
