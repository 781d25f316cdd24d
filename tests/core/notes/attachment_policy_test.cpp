/*
 * Checks attachment limits from the policy text up to the decision taken before an upload is
 * accepted. The first tests cover the parts that need no database: reading the policy, picking a
 * limit by extension, comparing totals, collecting ids from rich notes and reading the caller's
 * context. The fixture tests then run check_quota_before_add on a store, where ids from the
 * context and from stored remarks are weighed with the sizes found in attachment rows. Those rows
 * declare large sizes beside a one-byte blob, so a case of 150 MiB needs no real data.
 */
#include "notes/attachment_policy.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store/store_test_support.h"

namespace quorvelle::notes {
namespace {

using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using store::testing::exec;
using store::testing::open_ok;

// Limits are binary, so 200 * kMiB is the 209715200 seen in the refusal texts.
constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(AttachmentPolicyTest, TextHoldsTheTwelveKeysInOrderAndTheReaderTakesThem) {
    // ordered_json keeps the keys as the text has them. Plain nlohmann::json sorts them by name,
    // which would make the order check below meaningless.
    const auto root = nlohmann::ordered_json::parse(kAttachmentPolicyJson);
    std::vector<std::string> keys;
    for (const auto& [key, value] : root.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"itemLimit", "recordLimit", "todoBytes", "noteBytes", "recordBytes",
                                              "timelineWarningBytes", "imageBytes", "fileBytes", "largeBytes",
                                              "largeExtensions", "externalExtensions", "imageExtensions"}));
    // Checked on the parsed text, while the limits below are checked through the reader.
    EXPECT_EQ(root["timelineWarningBytes"], 500 * kMiB);

    const Policy& policy = attachment_policy_init();
    EXPECT_EQ(policy.item_limit, 100u);
    EXPECT_EQ(policy.record_limit, 20u);
    EXPECT_EQ(policy.todo_bytes, 100 * kMiB);
    EXPECT_EQ(policy.note_bytes, 200 * kMiB);
    EXPECT_EQ(policy.record_bytes, 100 * kMiB);
    EXPECT_EQ(policy.image_bytes, 10 * kMiB);
    EXPECT_EQ(policy.file_bytes, 25 * kMiB);
    EXPECT_EQ(policy.large_bytes, 100 * kMiB);
    EXPECT_EQ(policy.image_extensions.size(), 13u);
    EXPECT_EQ(policy.large_extensions.size(), 36u);
    // This has to be an ASSERT: front(), back() and index 44 are invalid on a list that is too
    // short.
    ASSERT_EQ(policy.external_extensions.size(), 69u);
    EXPECT_EQ(policy.external_extensions.front(), "docx");
    EXPECT_EQ(policy.external_extensions[44], "png");
    EXPECT_EQ(policy.external_extensions.back(), "mpg");
    // Entries must be bare and lower case. The searched set starts with a dot, so one search
    // covers both rules.
    for (const auto* list : {&policy.image_extensions, &policy.large_extensions, &policy.external_extensions})
        for (const std::string& extension : *list)
            EXPECT_EQ(extension.find_first_of(".ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << extension;
}

TEST(AttachmentPolicyTest, ExtensionLimitsIgnoreAsciiCase) {
    // Pictures get 10 MiB and the large types 100 MiB. Anything in neither group, including an
    // empty extension, falls back to 25 MiB.
    const struct {
        std::string extension;
        std::uint64_t limit;
    } cases[] = {{"JPG", 10 * kMiB}, {"png", 10 * kMiB}, {"svg", 10 * kMiB}, {"PSD", 100 * kMiB},
                 {"mkv", 100 * kMiB}, {"exe", 25 * kMiB}, {"", 25 * kMiB},  {"pdf", 25 * kMiB}};
    for (const auto& c : cases)
        EXPECT_EQ(extension_byte_limit(c.extension), c.limit) << c.extension;
}

// The "after" figures leave out the new item: `adding` puts one on the count and `added` puts its
// bytes on the total. The "before" figures describe the state already stored, so that an old
// excess can be recognised.
struct QuotaCase {
    std::string name;
    std::uint64_t count_limit, byte_limit, count_after, bytes_after, count_before, bytes_before;
    bool adding;
    std::uint64_t added;
    // Empty when the change must be accepted, otherwise the exact refusal text.
    std::optional<std::string> refusal;
};

// Holds no state; it only ties the parameter type to the test.
class QuotaRuleTest : public ::testing::TestWithParam<QuotaCase> {};

// A total above its limit is refused only if it also exceeds the old total. With a limit of 100
// and 120 items before, 120 and 110 pass and 121 is refused.
TEST_P(QuotaRuleTest, RefusesOnlyGrowthPastALimit) {
    const QuotaCase& c = GetParam();
    auto result = check_attachment_quota("便签", c.count_limit, c.byte_limit, c.count_after, c.bytes_after,
                                         c.count_before, c.bytes_before, c.adding, c.added);
    if (c.refusal) {
        // Must stop here on an unexpected success, because error() may not be read from a result
        // that holds a value.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *c.refusal);
    } else {
        EXPECT_TRUE(result.has_value()) << result.error();
    }
}

// The last number of a count refusal is one below the count reached: 100 for 101 items, 120 for
// 121. When both limits are broken, the count is reported. In OverflowSaturates, kMax - 1 plus 5
// would wrap round to 3 and look small, so the sum has to stay at the top of the range. The lambda
// turns each case name into part of the test name, where GoogleTest accepts letters, digits and
// underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotaRuleTest,
    ::testing::Values(
        QuotaCase{"AddHundredth", 100, 200 * kMiB, 99, 0, 0, 0, true, 1, std::nullopt},
        QuotaCase{"AddPastHundred", 100, 200 * kMiB, 100, 0, 0, 0, true, 1, "ATTACHMENT_COUNT|便签|100|100"},
        QuotaCase{"KeepOldExcess", 100, 200 * kMiB, 120, 0, 120, 0, false, 0, std::nullopt},
        QuotaCase{"ShrinkOldExcess", 100, 200 * kMiB, 110, 0, 120, 0, false, 0, std::nullopt},
        QuotaCase{"GrowOldExcess", 100, 200 * kMiB, 121, 0, 120, 0, false, 0, "ATTACHMENT_COUNT|便签|100|120"},
        QuotaCase{"CountBeforeBytes", 100, 10, 100, 999, 0, 0, true, 1, "ATTACHMENT_COUNT|便签|100|100"},
        QuotaCase{"BytesExactlyAtLimit", 100, 10, 1, 9, 0, 0, true, 1, std::nullopt},
        QuotaCase{"BytesPastLimit", 100, 10, 1, 9, 0, 0, true, 2, "ATTACHMENT_TOTAL|便签|10"},
        QuotaCase{"BytesKeptAbove", 100, 10, 1, 20, 0, 20, false, 0, std::nullopt},
        QuotaCase{"BytesGrownAbove", 100, 10, 1, 21, 0, 20, false, 0, "ATTACHMENT_TOTAL|便签|10"},
        QuotaCase{"OverflowSaturates", 100, 200 * kMiB, 1, kMax - 1, 0, 0, true, 5,
                  "ATTACHMENT_TOTAL|便签|209715200"}),
    [](const auto& info) { return info.param.name; });

TEST(RichNoteRefsTest, CollectsPicturesAndFilesFromContentOnly) {
    // Mixes valid references with ones to skip: a repeated picture, an empty id, a numeric file id
    // and a picture under "marks" instead of "content". The text node holds a complete rich note
    // as a string, and the file inside it must be found too.
    const nlohmann::json doc = {
        {"type", "doc"},
        {"content",
         {{{"type", "noteImage"}, {"attrs", {{"attachmentId", "img1"}}}},
          {{"type", "noteImage"}, {"attrs", {{"attachmentId", "img1"}}}},
          {{"type", "noteImage"}, {"attrs", {{"attachmentId", ""}}}},
          {{"type", "editorFile"}, {"attrs", {{"fileId", 7}}}},
          {{"type", "paragraph"},
           {"content", {{{"type", "editorFile"}, {"attrs", {{"fileId", "file1"}}}}}},
           {"marks", {{{"type", "noteImage"}, {"attrs", {{"attachmentId", "hidden"}}}}}}},
          {{"type", "text"}, {"content", "zq-rich-note-v1:" + nlohmann::json{{"type", "editorFile"},
                                                                            {"attrs", {{"fileId", "nested"}}}}
                                                                  .dump()}}}}};
    // The prefix decides whether a text is read at all: the same document without it yields
    // nothing. Broken JSON after the prefix also yields empty lists, not an error.
    const auto cases = std::vector<std::pair<std::string, AttachmentRefs>>{
        {"zq-rich-note-v1:" + doc.dump(), {{"img1"}, {"file1", "nested"}}},
        {"plain text note", {}},
        {"zq-rich-note-v1:{not json", {}},
        {doc.dump(), {}},
        {"", {}},
    };
    for (const auto& [stored, expected] : cases) {
        const AttachmentRefs refs = collect_rich_note_refs(stored);
        EXPECT_EQ(refs.image_ids, expected.image_ids) << stored;
        EXPECT_EQ(refs.file_ids, expected.file_ids) << stored;
    }
}

TEST(AttachmentContextTest, ReadsEachKeyOrItsDefault) {
    // Repeated ids are kept as they came; they are collapsed later, by the quota check. The
    // unknown key "other" is ignored.
    auto full = read_attachment_context(
        nlohmann::json::parse(R"({"imageIds":["a","a"],"fileIds":["f"],"timelineRecord":true,"other":1})"));
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->image_ids, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(full->file_ids, (std::vector<std::string>{"f"}));
    EXPECT_TRUE(full->timeline_record);
    // Missing keys are no error: the lists are empty and the flag is false.
    auto empty = read_attachment_context(nlohmann::json::object());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->image_ids.empty() && empty->file_ids.empty() && !empty->timeline_record);
    // A key that is present with the wrong type is refused and not replaced by its default. The
    // integer 1 does not pass for true.
    const struct {
        std::string text, error;
    } refused[] = {
        {"[]", "invalid type: sequence, expected a map"},
        {R"({"imageIds":"a"})", "invalid type: string \"a\", expected a sequence"},
        {R"({"fileIds":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"timelineRecord":1})", "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : refused) {
        auto context = read_attachment_context(nlohmann::json::parse(c.text));
        EXPECT_EQ(context ? "read" : context.error(), c.error) << c.text;
    }
}

// A store with one note and one to-do with two steps, "s1" and "s2".
class QuotaBeforeAddTest : public ::testing::Test {
  protected:
    // steps_json ends with the bare string "x", which has no id and must not keep the other steps
    // from being read.
    void SetUp() override {
        exec(store_.connection(),
             "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
             "float_width,float_height,is_float_pinned,is_archived) VALUES('n1','n',0,0,'','t','t',0,1,1,0,0);"
             "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
             "steps_json) VALUES('t1','t',0,'t',0,'',0,0,'','[{\"id\":\"s1\"},{\"id\":\"s2\"},\"x\"]')");
    }

    // The quota works with byte_size, so the blob can stay at one byte whatever size is declared.
    void add_note_image(const std::string& id, std::uint64_t size) {
        exec(store_.connection(),
             fmt::format("INSERT INTO note_attachments(id,category_id,file_name,mime_type,byte_size,width,height,"
                         "data,created_at) VALUES('{}','n1','a.png','image/png',{},1,1,x'00','t')",
                         id, size));
    }
    // Takes a signed size so that a test can store a negative one.
    void add_note_file(const std::string& id, std::int64_t size) {
        exec(store_.connection(), fmt::format("INSERT INTO editor_files(id,note_id,file_name,extension,byte_size,"
                                              "data) VALUES('{}','n1','a.pdf','pdf',{},x'00')",
                                              id, size));
    }
    void add_todo_image(const std::string& id, const std::string& step, std::uint64_t size) {
        exec(store_.connection(),
             fmt::format("INSERT INTO todo_local_images(id,todo_id,step_id,file_name,mime_type,byte_size,width,"
                         "height,data,created_at) VALUES('{}','t1','{}','a.png','image/png',{},1,1,x'00','t')",
                         id, step, size));
    }
    // Stores only references. The ids count as items, but add no bytes unless add_todo_image has
    // made a row for them. An empty step means the remark of the to-do itself.
    void add_remark(const std::string& step, const std::vector<std::string>& image_ids) {
        nlohmann::json content = nlohmann::json::array();
        for (const std::string& id : image_ids)
            content.push_back({{"type", "noteImage"}, {"attrs", {{"attachmentId", id}}}});
        const std::string text = "zq-rich-note-v1:" + nlohmann::json{{"type", "doc"}, {"content", content}}.dump();
        auto insert = store_.connection().prepare(
            "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES('t1',?1,?2)");
        // A failed ASSERT returns from this helper only; the calling test carries on and is still
        // marked as failed.
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind_text(1, step).has_value());
        ASSERT_TRUE(insert->bind_text(2, text).has_value());
        ASSERT_TRUE(insert->step().has_value());
    }

    // ids("i", 3) gives i0, i1 and i2. Different prefixes give sets that do not overlap, and the
    // same prefix gives ids that do.
    static std::vector<std::string> ids(const std::string& prefix, int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(fmt::format("{}{}", prefix, i));
        return out;
    }

    // This helper and the next name exactly one owner and leave the other empty. `added` is the
    // size in bytes of the upload being asked about.
    Result<> note_check(const AttachmentContext& context, std::uint64_t added = 1) {
        return check_quota_before_add(store_, std::string("n1"), std::nullopt, "", context, added);
    }
    Result<> todo_check(std::string_view step, const AttachmentContext& context, std::uint64_t added = 1) {
        return check_quota_before_add(store_, std::nullopt, std::string("t1"), step, context, added);
    }

    // The order is needed: store_ is opened with the two members above it.
    TempFolder temp_;
    FakeRestoreJournal journal_;
    store::Store store_ = open_ok(temp_.path(), journal_);
};

TEST_F(QuotaBeforeAddTest, StoredSizesOfOneOwner) {
    add_note_image("a", 10);
    add_note_file("b", 0);
    add_note_file("c", -4);
    // "d" is an ordinary size among odd ones. The -4 of "c" must be read as 0, since turned into
    // an unsigned number it would be close to 2^64 and fill any quota.
    add_note_file("d", 7);
    add_todo_image("e", "s1", 3);
    auto note = load_owner_attachment_sizes(store_, std::string("n1"), std::nullopt);
    ASSERT_TRUE(note.has_value()) << note.error();
    // Pictures and files share one map keyed by id, and the to-do's picture "e" must not appear in
    // it.
    EXPECT_EQ(*note, (std::unordered_map<std::string, std::uint64_t>{{"a", 10}, {"b", 0}, {"c", 0}, {"d", 7}}));
    auto todo = load_owner_attachment_sizes(store_, std::nullopt, std::string("t1"));
    ASSERT_TRUE(todo.has_value()) << todo.error();
    EXPECT_EQ(*todo, (std::unordered_map<std::string, std::uint64_t>{{"e", 3}}));
}

TEST_F(QuotaBeforeAddTest, NoteCountsTheContextAndStoredSizes) {
    // Distinct ids are counted, plus one for the upload: 60 + 39 + 1 is exactly 100. Repeating
    // "i0" five times makes 104 entries but still 99 ids. With the record flag set, the limits are
    // 20 items and 100 MiB, and the label in the refusal changes.
    const struct {
        std::string name;
        // A context may hold 4096 ids over both lists. 4000 + 96 still reaches the count rule,
        // while 4000 + 97 is turned away earlier with its own text.
        AttachmentContext context;
        std::uint64_t added;
        std::optional<std::string> refusal;
    } cases[] = {
        {"NinetyNine", {ids("i", 60), ids("f", 39), false}, 1, std::nullopt},
        {"Hundred", {ids("i", 60), ids("f", 40), false}, 1, "ATTACHMENT_COUNT|便签|100|100"},
        {"DuplicatesCollapse", {[] { auto v = ids("i", 99); v.insert(v.end(), 5, "i0"); return v; }(), {}, false},
         1, std::nullopt},
        {"RecordTwenty", {ids("i", 19), {}, true}, 1, std::nullopt},
        {"RecordPastTwenty", {ids("i", 20), {}, true}, 1, "ATTACHMENT_COUNT|记录|20|20"},
        {"StoredBytesCount", {{"big"}, {}, false}, 200 * kMiB - 150 * kMiB, std::nullopt},
        {"StoredBytesPast", {{"big"}, {}, false}, 200 * kMiB - 150 * kMiB + 1, "ATTACHMENT_TOTAL|便签|209715200"},
        {"RecordBytesPast", {{"big"}, {}, true}, 1, "ATTACHMENT_TOTAL|记录|104857600"},
        {"UnstoredIdsAddNoBytes", {{"nope"}, {}, false}, 200 * kMiB - 1, std::nullopt},
        {"ContextOf4096", {ids("i", 4000), ids("f", 96), false}, 1, "ATTACHMENT_COUNT|便签|100|4096"},
        {"ContextOf4097", {ids("i", 4000), ids("f", 97), false}, 1, "附件列表过长"},
    };
    // Leaves 50 MiB of the note's 200, so an upload of exactly that size fits and one more byte
    // does not. For a record, the 150 MiB are already past its 100 MiB, so even one byte is
    // refused.
    add_note_image("big", 150 * kMiB);
    for (const auto& c : cases) {
        auto result = note_check(c.context, c.added);
        if (c.refusal) {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), *c.refusal) << c.name;
        } else {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        }
    }
}

TEST_F(QuotaBeforeAddTest, ToDoPoolsTheRemarksOfItselfAndItsLiveSteps) {
    // Three remarks of 30 ids make a pool of 90. The one for "gone" is stored as well, but
    // steps_json has no such step, so it must not count.
    add_remark("", ids("own", 30));
    add_remark("s1", ids("one", 30));
    add_remark("s2", ids("two", 30));
    add_remark("gone", ids("gone", 30));
    // 90 stored in the pool; the edited document is represented by the context alone.
    EXPECT_TRUE(todo_check("s3", {ids("new", 9), {}, false}).has_value());
    // 90 + 10 + 1 makes 101. The step "s3" is not in steps_json, yet its context is counted.
    EXPECT_EQ(todo_check("s3", {ids("new", 10), {}, false}).error(), "ATTACHMENT_COUNT|待办|100|100");
    // Editing step s1 replaces its stored remark with the context.
    EXPECT_TRUE(todo_check("s1", {ids("new", 39), {}, false}).has_value());
    // Without the stored remark of "s1" there are 60 ids left, so 39 new ones and the upload make
    // 100, and 40 make 101.
    EXPECT_EQ(todo_check("s1", {ids("new", 40), {}, false}).error(), "ATTACHMENT_COUNT|待办|100|100");
    // An id shared between remarks counts once.
    EXPECT_TRUE(todo_check("s3", {ids("own", 30), {}, false}).has_value());
    // A step that left steps_json no longer counts; "gone" was never live.
    exec(store_.connection(), "UPDATE todos SET steps_json='[{\"id\":\"s1\"}]' WHERE id='t1'");
    // Now "s2" has dropped out. The to-do's own remark and "s1" give 60, and 39 + 1 fill the rest.
    EXPECT_TRUE(todo_check("s3", {ids("new", 39), {}, false}).has_value());
    EXPECT_EQ(todo_check("s3", {ids("new", 40), {}, false}).error(), "ATTACHMENT_COUNT|待办|100|100");
}

TEST_F(QuotaBeforeAddTest, ToDoBytesUseTheToDoLimit) {
    // The row supplies the size and the remark supplies the reference, which together bring the
    // pool to exactly 100 MiB.
    add_todo_image("p", "s1", 100 * kMiB);
    add_remark("s1", {"p"});
    // Standing at the limit is allowed, so adding 0 bytes passes and adding 1 is refused.
    EXPECT_TRUE(todo_check("", {}, 0).has_value());
    EXPECT_EQ(todo_check("", {}, 1).error(), "ATTACHMENT_TOTAL|待办|104857600");
}

TEST_F(QuotaBeforeAddTest, DatabaseFailureIsTheStoresText) {
    // With the table gone the remarks cannot be read. That must surface as an error and not count
    // as an empty pool. Only the start of the text is compared, as the rest is the database's own
    // message.
    exec(store_.connection(), "DROP TABLE todo_local_remark_documents");
    auto result = todo_check("", {}, 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("数据库错误：")) << result.error();
}

}  // namespace
}  // namespace quorvelle::notes
