/*
 * Checks how single records and lists of the older folder are read from JSON values, and with
 * which words they are refused. The table test sends a text through read_written, which parses it,
 * cleans it, reads it as the chosen kind and writes the record back to JSON, so that one pointer
 * and one expected value can check a record of a different type in each row. The other tests call
 * the readers directly, because fresh ids and times cannot be written into a table. They check the
 * form of such values and how they relate to each other.
 */
#include "model/legacy_records.h"

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/model_test_support.h"

namespace quorvelle::model {
namespace {

// Wants lower-case groups of 8-4-4-4-12 digits, with 4 opening the third group and 8, 9, a or b
// opening the fourth. The ids here carry hyphens, unlike those testing::is_fresh_id accepts. The
// pattern is static because building a regex is slow, and regex_match has to cover the whole id,
// so surplus text fails.
bool is_hyphenated_id(const std::string& id) {
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, form);
}

// Selects the pair of reader and writer in read_written; a new kind needs a branch there.
enum class Kind { todo, note, category, tag };

// The record read from `text` as its written JSON value, or the reader's error text. The text is
// parsed and cleaned as a file of the older folder is.
Result<Json> read_written(Kind kind, std::string_view text) {
    // Broken JSON throws here instead of coming back as an error, so the texts in the table must
    // parse.
    Json value = Json::parse(text);
    // Must come before the reader, which then sees null where the text was "NaN", "Infinity" or
    // "-Infinity". That is why the refused width in the table is reported as a null and not as a
    // string.
    clear_non_finite_texts(value);
    // Joins a reader's result to the matching writer: an error passes through unchanged, and a
    // record is written as a JSON value. The parameters are generic because each kind has its own
    // record type.
    const auto tree = [](auto record, auto write) -> Result<Json> {
        if (!record)
            return std::unexpected(record.error());
        return write(*record);
    };
    switch (kind) {
        case Kind::todo:
            return tree(read_legacy_todo(value), &todo_record_to_json_value);
        case Kind::note:
            return tree(read_legacy_note(value), &note_record_to_json_value);
        case Kind::category:
            return tree(read_legacy_category(value), &category_to_json_value);
        case Kind::tag:
            return tree(read_legacy_tag(value), &tag_record_to_json_value);
    }
    // Reached only by a value outside the enumerators, since each branch above returns.
    return std::unexpected("unknown kind");
}

struct ReadCase {
    const char* name;
    Kind kind;
    const char* text;
    // Read: the written value at `pointer` equals `value`. Refused: the error text.
    const char* pointer;
    // For a refused case the pointer and this value are fillers and are not looked at.
    Json value;
    // Decides which way a case goes: null expects a successful read, anything else the exact error
    // text.
    const char* error = nullptr;
};

TEST(LegacyRecordsTest, EachKeyIsReadWithItsTypeAndRefusedOtherwise) {
    // Integer rows stand on both sides of a limit: 255 fits a u8 and 256 does not, 4294967296 is
    // one past u32, and 9223372036854775808 is one past i64. A number with a fraction or exponent
    // is refused for an integer even when it is whole, so 2e3 is reported as `2000.0`. A missing
    // key and a null differ: no title gives an empty text, a null title is an error. Arrays are
    // read by field position, and how short one may be depends on the type: [null,"c"] leaves
    // changedAt empty, while ["n"] is refused as a timeline source.
    const std::vector<ReadCase> cases = {
        {"a NaN position is no position", Kind::category, R"({"floatLeft":"NaN","floatTop":"-Infinity"})",
         "/floatLeft", nullptr},
        {"an Infinity width is refused", Kind::category, R"({"floatWidth":"Infinity"})", "", nullptr,
         "invalid type: null, expected f64"},
        {"lower-case nan stays a text", Kind::note, R"({"title":"nan"})", "/title", "nan"},
        {"a spaced NaN stays a text", Kind::note, R"({"content":" NaN"})", "/content", " NaN"},
        {"NaN inside an open value is cleaned", Kind::todo, R"({"titleFormats":[{"a":["Infinity"]}]})",
         "/titleFormats/0/a/0", nullptr},
        {"a whole sort order", Kind::todo, R"({"sortOrder":2})", "/sortOrder", 2},
        {"a sort order with a fraction", Kind::todo, R"({"sortOrder":2.0})", "", nullptr,
         "invalid type: floating point `2.0`, expected i64"},
        {"a sort order with an exponent", Kind::tag, R"({"sortOrder":2e3})", "", nullptr,
         "invalid type: floating point `2000.0`, expected i64"},
        {"a sort order as text", Kind::todo, R"({"sortOrder":"2"})", "", nullptr,
         "invalid type: string \"2\", expected i64"},
        {"a sort order past i64", Kind::note, R"({"sortOrder":9223372036854775808})", "", nullptr,
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"progress 255", Kind::todo, R"({"progressPercent":255})", "/progressPercent", 255},
        {"progress 256", Kind::todo, R"({"progressPercent":256})", "", nullptr,
         "invalid value: integer `256`, expected u8"},
        {"progress -1", Kind::todo, R"({"progressPercent":-1})", "", nullptr,
         "invalid value: integer `-1`, expected u8"},
        {"a repeat count past u32", Kind::todo, R"({"repeatAheadCount":4294967296})", "", nullptr,
         "invalid value: integer `4294967296`, expected u32"},
        {"a null title", Kind::todo, R"({"title":null})", "", nullptr, "invalid type: null, expected a string"},
        {"a missing title", Kind::todo, R"({})", "/title", ""},
        {"a null done flag", Kind::todo, R"({"isDone":null})", "", nullptr,
         "invalid type: null, expected a boolean"},
        {"tag ids with a number", Kind::category, R"({"tagIds":["a",1]})", "", nullptr,
         "invalid type: integer `1`, expected a string"},
        {"a step keeps its other keys", Kind::todo, R"({"steps":[{"title":"s","colour":{"x":[1]}}]})",
         "/steps/0/colour", Json{{"x", {1}}}},
        {"a step as an array", Kind::todo, R"({"steps":[["id","title"]]})", "", nullptr,
         "invalid type: sequence, expected struct TodoStep"},
        {"a timeline source of null", Kind::todo, R"({"sourceTimelineRecord":null})", "/sourceTimelineRecord",
         nullptr},
        {"a timeline source without its entry", Kind::todo, R"({"sourceTimelineRecord":{"noteId":"n"}})", "",
         nullptr, "missing field `entryId`"},
        {"a timeline source array of one", Kind::todo, R"({"sourceTimelineRecord":["n"]})", "", nullptr,
         "invalid length 1, expected struct TimelineRecordSource with 2 elements"},
        {"a timeline source array", Kind::todo, R"({"sourceTimelineRecord":["n","e"]})", "/sourceTimelineRecord",
         Json{{"entryId", "e"}, {"noteId", "n"}}},
        {"a completion change array", Kind::todo, R"({"completionTimeChanges":[[null,"c"]]})",
         "/completionTimeChanges/0", Json{{"changedAt", ""}, {"completedAt", "c"}, {"previousCompletedAt", nullptr}}},
        {"a tag without colour", Kind::tag, R"({"name":"n"})", "/color", "#E8734A"},
        {"a tag in field order", Kind::tag, R"(["t1","work","#123456",4])", "", Json{{"id", "t1"}, {"name", "work"}, {"color", "#123456"}, {"sortOrder", 4}}},
        {"a tag array too long", Kind::tag, R"(["t1","work","#123456",4,5])", "", nullptr,
         "invalid length 5, expected fewer elements in array"},
        {"a category without kind", Kind::category, R"({})", "/kind", 1},
        {"a category without size", Kind::category, R"({})", "/floatHeight", 340.0},
        {"a category array keeps its id", Kind::category, R"([false,false,null,"c1","t"])", "/id", "c1"},
        {"a note as a number", Kind::note, R"(5)", "", nullptr, "invalid type: integer `5`, expected struct NoteRecord"},
        {"texts are taken as they stand", Kind::todo, R"({"dueDate":" not a date ","categoryId":"x"})",
         "/dueDate", " not a date "},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_written(c.kind, c.text);
        if (c.error != nullptr) {
            // The dump in the message is evaluated only when the assertion fails, which is when
            // there is a value to dump.
            ASSERT_FALSE(read.has_value()) << read->dump();
            EXPECT_EQ(read.error(), c.error);
            // There is no record to look into after a refusal.
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error();
        // A key the writer leaves out when empty reads as null here.
        const Json::json_pointer at(c.pointer);
        // The contains check comes first because at() throws for a path that is not there. An
        // empty pointer selects the whole written value, as in the row that reads a tag in field
        // order.
        EXPECT_EQ(read->contains(at) ? read->at(at) : Json(nullptr), c.value);
    }
}

TEST(LegacyRecordsTest, MissingIdsAndTimesAreFreshWithTheTableDefaults) {
    auto todo = read_legacy_todo(Json::object());
    ASSERT_TRUE(todo.has_value()) << todo.error();
    EXPECT_TRUE(is_hyphenated_id(todo->id)) << todo->id;
    EXPECT_TRUE(testing::is_local_timestamp(todo->created_at)) << todo->created_at;
    TodoRecord expected;
    expected.id = todo->id;
    expected.created_at = todo->created_at;
    EXPECT_EQ(*todo, expected);
    // Guards against an id that is made once and then reused: two reads of the same empty object
    // must differ.
    EXPECT_NE(read_legacy_todo(Json::object())->id, todo->id);

    // An id given is kept; a record as an array short of its id gets a fresh one.
    EXPECT_EQ(read_legacy_todo(Json{{"id", "older-id"}})->id, "older-id");
    // The array ends before the position of the id, which counts as a missing id and not as an
    // error.
    EXPECT_TRUE(is_hyphenated_id(read_legacy_category(Json::array({true}))->id));
    EXPECT_TRUE(is_hyphenated_id(read_legacy_tag(Json::array())->id));

    // Both forms lack the times: the object has no keys, and the array stops after id and title.
    for (const Json& value : {Json::object(), Json::array({"n1", "title"})}) {
        auto note = read_legacy_note(value);
        ASSERT_TRUE(note.has_value()) << note.error();
        EXPECT_TRUE(testing::is_local_timestamp(note->created_at));
        // Equality requires the missing update time to be taken from the creation time; a second
        // clock reading could differ in its fraction.
        EXPECT_EQ(note->updated_at, note->created_at);
    }
    auto category = read_legacy_category(Json::object());
    ASSERT_TRUE(category.has_value());
    EXPECT_EQ(category->updated_at, category->created_at);
    // Only the update time is given here, so it must survive while the creation time is filled in
    // freshly.
    auto given = read_legacy_category(Json{{"updatedAt", "2020-01-02T03:04:05+08:00"}});
    ASSERT_TRUE(given.has_value());
    EXPECT_TRUE(testing::is_local_timestamp(given->created_at));
    EXPECT_EQ(given->updated_at, "2020-01-02T03:04:05+08:00");
}

TEST(LegacyRecordsTest, AListIsReadInFileOrderAndOneRefusalFailsIt) {
    // Objects and arrays may be mixed in one list. The second element is an array, so "second"
    // reaches the title by its position after the id.
    auto todos = read_legacy_todos(Json::parse(R"([{"id":"a"},["b","second"],{"id":"c"}])"));
    ASSERT_TRUE(todos.has_value()) << todos.error();
    ASSERT_EQ(todos->size(), 3u);
    EXPECT_EQ((*todos)[1].title, "second");
    EXPECT_EQ((*todos)[2].id, "c");

    // The good first record does not rescue the list, and the error is the record's own text with
    // no index or key added.
    EXPECT_EQ(read_legacy_todos(Json::parse(R"([{"id":"a"},{"title":null}])")).error(),
              "invalid type: null, expected a string");
    // Neither an empty object nor null passes as an empty list.
    EXPECT_EQ(read_legacy_tags(Json::object()).error(), "invalid type: map, expected a sequence");
    EXPECT_EQ(read_legacy_notes(Json(nullptr)).error(), "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace quorvelle::model
