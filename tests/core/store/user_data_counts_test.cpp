/*
 * Checks which rows count_user_data treats as the user's own work. One parameterised test opens a
 * new store per case, runs the case's SQL straight against the tables and compares the four counts
 * and has_data with the expected values.
 */
#include "store/user_data_counts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"

namespace quorvelle::store {
namespace {

using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using testing::exec;
using testing::open_ok;

// Ends at VALUES so that a case can append its own rows, which must give twelve values in this
// column order.
constexpr std::string_view kCategory =
    "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
    "float_height,is_float_pinned,is_archived) VALUES ";

struct CountCase {
    std::string name;
    std::vector<std::string> statements;
    UserDataCounts expected;
};

class UserDataCountsTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(UserDataCountsTest, CountsWhatTheUserMade) {
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
    for (const auto& sql : GetParam().statements)
        exec(store.connection(), sql);
    auto counts = count_user_data(store);
    ASSERT_TRUE(counts.has_value());
    const UserDataCounts& want = GetParam().expected;
    EXPECT_EQ(counts->todos, want.todos);
    EXPECT_EQ(counts->notes, want.notes);
    EXPECT_EQ(counts->attachments, want.attachments);
    EXPECT_EQ(counts->other, want.other);
    EXPECT_EQ(counts->has_data(), want.has_data());
}

// A default-titled note with blank text and a list count as nothing. In NotesThatCount the 4 are a
// with text, b with its own title, c which is archived, and the older note o with a body; p holds
// only spaces and is left out. In the last case the 1 is the to-do, and the tag and the reminder
// make up the 2 under other.
INSTANTIATE_TEST_SUITE_P(
    Stores, UserDataCountsTest,
    ::testing::Values(
        CountCase{"Empty", {}, {}},
        CountCase{"DefaultNoteAndList",
                  {std::string(kCategory) +
                   "('n','便签',0,0,' ','t','t',0,300,340,0,0),('l','待办',1,1,'x','t','t',0,300,340,0,0)"},
                  {}},
        CountCase{
            "NotesThatCount",
            {std::string(kCategory) +
                 "('a','便签',0,0,'字','t','t',0,300,340,0,0),('b','会议',0,1,'','t','t',0,300,340,0,0),"
                 "('c','便签',0,2,'','t','t',0,300,340,0,1)",
             "INSERT INTO legacy_notes VALUES ('o','','正文','t','t',0),('p',' ',' ','t','t',1)"},
            {0, 4, 0, 0}},
        CountCase{"TodosTagsTemplatesReminders",
                  {"INSERT INTO "
                   "todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id) "
                   "VALUES ('t','x',0,'c',0,'',0,0,'l')",
                   "INSERT INTO tags VALUES ('g','工作','#fff',0)",
                   "INSERT INTO "
                   "advanced_reminders(id,todo_id,remind_at,kind,label,repeat_remaining,status,created_at,"
                   "updated_at) VALUES ('r','t','x','custom','',0,'scheduled','c','u')"},
                  {1, 0, 0, 2}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvelle::store
