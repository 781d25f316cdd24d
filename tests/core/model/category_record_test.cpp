/*
 * Checks how a category record is read from JSON, given its defaults and written back, both as
 * text and as a value tree. Small inputs go through read_category_record, and the result is
 * compared with literal text or inspected key by key. Rejected input is checked by its exact error
 * text, so rewording a message breaks a test here. The tests share no mutable state and can run in
 * any order.
 */
#include "model/category_record.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/model/model_test_support.h"
#include "json/writer.h"

namespace quorvelle::model {
namespace {

std::string text_of(const CategoryRecord& category) {
    json::TextWriter out;
    write_category_record(category, out);
    return out.take();
}

// A failed read is recorded but does not stop the test: the caller carries on with a default-built
// record. The message calls error() only when the expectation fails, which matters because error()
// on an expected that holds a value is undefined.
CategoryRecord read_ok(const char* text) {
    auto category = read_category_record(Json::parse(text));
    EXPECT_TRUE(category.has_value()) << text << ": " << category.error();
    return category.value_or(CategoryRecord{});
}

// Key order counts, as this is compared as plain text. There is no titleReferences key, because an
// empty list of references is left out rather than written as [].
constexpr const char* kDefaultCategoryText =
    R"({"privacyProtected":false,"privacyLocked":false,"privacyEditToken":null,"id":"ID","title":"","kind":1,)"
    R"("sortOrder":0,"content":"","createdAt":"T","updatedAt":"T","isFloating":false,"floatLeft":null,)"
    R"("floatTop":null,"floatWidth":300.0,"floatHeight":340.0,"isFloatPinned":false,"isArchived":false,)"
    R"("archivedAt":null,"archivedFromIndex":null,"railPinOrder":0,"tagIds":[],"deletedAt":null})";

TEST(CategoryRecordTest, EmptyObjectIsAFreshTodoCategory) {
    CategoryRecord category = read_ok("{}");
    EXPECT_TRUE(testing::is_fresh_id(category.id)) << category.id;
    EXPECT_TRUE(testing::is_local_timestamp(category.created_at)) << category.created_at;
    EXPECT_EQ(category.created_at, category.updated_at);
    EXPECT_EQ(category.kind, 1);
    // The id and times differ on each run, so their form is checked above and then they are
    // overwritten to make the whole text comparable.
    category.id = "ID";
    category.created_at = category.updated_at = "T";
    EXPECT_EQ(text_of(category), kDefaultCategoryText);
}

TEST(CategoryRecordTest, BuildersGiveFreshIdsAndOneClockReading) {
    const CategoryRecord first = new_category_record();
    const CategoryRecord second = new_category_record();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.created_at, first.updated_at);
    const NoteRecord note = new_note_record();
    EXPECT_TRUE(testing::is_fresh_id(note.id));
    EXPECT_EQ(note.created_at, note.updated_at);
    json::TextWriter out;
    NoteRecord fixed = note;
    fixed.id = "ID";
    fixed.created_at = fixed.updated_at = "T";
    write_note_record(fixed, out);
    EXPECT_EQ(out.text(),
              R"({"id":"ID","title":"","content":"","createdAt":"T","updatedAt":"T","sortOrder":0})");
}

struct FloatCase {
    const char* name;
    const char* input;
    const char* written;  // the floatLeft .. floatHeight stretch of the text
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const FloatCase& c, std::ostream* os) {
    *os << c.name;
}

class CategoryFloatTest : public ::testing::TestWithParam<FloatCase> {};

// Only a stretch of the text is searched for, so a case spells out just the keys it is about. The
// comma closing each stretch pins the end of the last number.
TEST_P(CategoryFloatTest, NumbersAreWrittenAsFloats) {
    const std::string text = text_of(read_ok(GetParam().input));
    EXPECT_NE(text.find(GetParam().written), std::string::npos) << text;
}

// In huge_unsigned the input is 2^64-1, which a double cannot hold exactly; it rounds to 2^64 and
// is written as 1.8446744073709552e+19. Case names become part of the test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryFloatTest,
    ::testing::Values(
        FloatCase{"integer_width", R"({"floatWidth":300})", R"("floatWidth":300.0,"floatHeight":340.0,)"},
        FloatCase{"left_null", R"({"floatLeft":null})", R"("floatLeft":null,"floatTop":null,)"},
        FloatCase{"left_integer", R"({"floatLeft":12,"floatTop":-3})",
                  R"("floatLeft":12.0,"floatTop":-3.0,)"},
        FloatCase{"fractions", R"({"floatLeft":0.1,"floatHeight":340.25})",
                  R"("floatLeft":0.1,"floatTop":null,"floatWidth":300.0,"floatHeight":340.25,)"},
        FloatCase{"huge_unsigned", R"({"floatWidth":18446744073709551615})",
                  R"("floatWidth":1.8446744073709552e+19,)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CategoryRecordTest, FailuresNameTheValue) {
    // A null is refused for floatWidth although floatLeft accepts it, and kind refuses 1.0
    // although it is whole. 9223372036854775808 is one above the largest int64. The array case
    // gives fields by position: 23 are accepted, the 22 default keys plus the references after the
    // title, so the 24th element is the one too many.
    const struct {
        const char* input;
        const char* error;
    } cases[] = {
        {R"({"floatWidth":"300"})", "invalid type: string \"300\", expected f64"},
        {R"({"floatWidth":null})", "invalid type: null, expected f64"},
        {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected i64"},
        {R"({"privacyLocked":0})", "invalid type: integer `0`, expected a boolean"},
        {R"({"archivedFromIndex":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"("note")", "invalid type: string \"note\", expected struct CategoryRecord"},
        {R"([false,false,null,"i","t",[],1,0,"","c","u",false,null,null,1,1,false,false,null,null,0,[],null,1])",
         "invalid length 24, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        const auto category = read_category_record(Json::parse(c.input));
        ASSERT_FALSE(category.has_value()) << c.input;
        EXPECT_EQ(category.error(), c.error) << c.input;
    }
    // One bad element fails the whole list, even after a good one, and the error carries no index.
    const auto list = read_category_records(Json::parse(R"([{},{"title":7}])"));
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error(), "invalid type: integer `7`, expected a string");
}

TEST(CategoryRecordTest, ValueTreeHasTheSameKeysAndOmissions) {
    CategoryRecord category =
        read_ok(R"({"id":"c1","createdAt":"a","updatedAt":"b","kind":0,"floatLeft":5})");
    Json tree = category_to_json_value(category);
    EXPECT_FALSE(tree.contains("titleReferences"));
    EXPECT_EQ(tree.size(), 22u);
    EXPECT_EQ(tree, Json::parse(text_of(category)));
    // Checked apart from the equality above, so that the input 5 is known to be held as a float
    // and not as an integer.
    EXPECT_TRUE(tree["floatLeft"].is_number_float());
    EXPECT_TRUE(tree["privacyEditToken"].is_null());
    // The tree's text has its keys in alphabetical order, unlike the record writer, which starts
    // with privacyProtected.
    EXPECT_TRUE(json::value_to_text(tree).starts_with(R"({"archivedAt":null,"archivedFromIndex":null,)"));

    category.title_references = {Json::parse(R"({"to":1,"from":0})")};
    tree = category_to_json_value(category);
    EXPECT_EQ(tree["titleReferences"], Json::parse(R"([{"from":0,"to":1}])"));

    // JSON has no NaN. The tree itself must already hold null here, not a NaN that turns into null
    // only when it is written.
    category.float_top = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(category_to_json_value(category)["floatTop"].is_null());
}

}  // namespace
}  // namespace quorvelle::model
