/*
 * Drives the remark commands through a dispatcher against a real store and compares their replies
 * with the rows left behind. A save is checked in stages: first the content itself, then the
 * owning to-do, step and privacy lock, then the picture quota of the whole to-do. Tests change the
 * store directly where the commands would refuse to create a state, such as a remark of a step
 * that is gone. The later tests cover two saves racing for the same quota and the scan that
 * collects links from stored remarks.
 */
#include "attachments/local_remark_commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "attachments/attachment_commands.h"
#include "commands/command_catalogue.h"
#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_attachment_protection.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"

namespace quorvelle::attachments {
namespace {

using commands::Json;
using store::testing::exec;

// Content without this prefix is refused before its JSON is looked at. It is spelled out here, so
// a different prefix in the commands makes these tests fail.
constexpr std::string_view kPrefix = "zq-rich-note-v1:";

std::string doc(const Json& content) {
    return std::string(kPrefix) + Json{{"type", "doc"}, {"content", content}}.dump();
}

// A remark that shows each picture id once.
std::string pictures(const std::vector<std::string>& ids) {
    // Starts as an array, so an empty id list gives "content":[] and not null.
    Json content = Json::array();
    for (const std::string& id : ids)
        content.push_back({{"type", "noteImage"}, {"attrs", {{"attachmentId", id}}}});
    return doc(content);
}

// Numbers are padded to two digits: ids("own", 97) gives own00 to own96, and own00 is named
// directly in the quota test.
std::vector<std::string> ids(const std::string& stem, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        list.push_back(fmt::format("{}{:02}", stem, i));
    return list;
}

// A remark of exactly `size` bytes: one paragraph whose text fills it.
std::string remark_of_size(std::size_t size) {
    // Head and tail take 68 bytes, 16 of them the prefix, so a size of 2097152 leaves 2097084
    // filler characters. The size must be at least 68, because the unsigned subtraction would wrap
    // below that.
    const std::string head = std::string(kPrefix) + R"({"type":"doc","content":[{"type":"text","text":")";
    const std::string tail = R"("}]})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// An open account data space with the to-do "t1" (steps "s1" and "s2") in the list "work", a trashed
// to-do "t2", and the to-do "t3" in the list "secret"; the lists are notes the privacy lock may protect.
class LocalRemarkCommandsTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    LocalRemarkCommandsTest() {
        auto list = local_remark_commands();
        for (auto& command : image_read_commands({protection, account}))
            list.push_back(std::move(command));
        serve(commands::in_catalogue_order(std::move(list)));
    }
    void SetUp() override {
        DataSpaceFixture::SetUp();
        // Only t2 has a deleted_at value, which is what puts it in the trash. The steps live as a
        // JSON array in the to-do's own row, so a test removes a step by rewriting steps_json.
        run("INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
            "steps_json,deleted_at) VALUES('t1','t',0,'t',0,'',0,0,'work','[{\"id\":\"s1\"},{\"id\":\"s2\"}]',NULL),"
            "('t2','t',0,'t',0,'',0,0,'work','[]','t'),('t3','t',0,'t',0,'',0,0,'secret','[]',NULL)");
    }

    // Folds the outcome into one string that the case tables can compare: "accepted" for success
    // with a null value, "replied ..." for success with an unexpected value, otherwise the error
    // text. The error value has to be a JSON string, as get would throw on another type.
    std::string save(const std::string& todo, const std::string& step, const std::string& content) {
        Json arguments{{"todoId", todo}, {"content", content}};
        // An empty step leaves the key out of the call and addresses the to-do's own remark, which
        // the table stores under the step id ''.
        if (!step.empty())
            arguments["stepId"] = step;
        auto outcome = call("save_todo_local_remark", std::move(arguments));
        if (outcome.ok)
            return outcome.value.is_null() ? "accepted" : "replied " + outcome.value.dump();
        return outcome.value.get<std::string>();
    }
    // A refusal fails the test, so a null result here means that the command succeeded and found
    // no remark to show.
    Json load(const std::string& todo, const std::string& step) {
        Json arguments{{"todoId", todo}};
        if (!step.empty())
            arguments["stepId"] = step;
        auto outcome = call("load_todo_local_remark", std::move(arguments));
        EXPECT_TRUE(outcome.ok) << outcome.value;
        return outcome.value;
    }
    // Counts the rows of the whole table, including remarks whose step is gone, which tells a
    // hidden remark from a deleted one.
    std::int64_t rows() { return number("SELECT count(*) FROM todo_local_remark_documents"); }

    fakes::FakeAttachmentProtection protection;
    fakes::FakeSignedInAccount account;
};

TEST_F(LocalRemarkCommandsTest, SavedRemarksLoadBackAndAStepRemovedFromTheToDoLoadsNothing) {
    const std::string own = pictures({"a"});
    const std::string first = pictures({"b"});
    const std::string second = pictures({"c"});
    EXPECT_EQ(save("t1", "", own), "accepted");
    EXPECT_EQ(save("t1", "s1", pictures({"old"})), "accepted");
    EXPECT_EQ(save("t1", "s1", first), "accepted");
    EXPECT_EQ(save("t1", "s2", second), "accepted");
    // Four saves leave three rows, because the second save for s1 replaced the first.
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(load("t1", ""), Json(own));
    EXPECT_EQ(load("t1", "s1"), Json(first));

    // Rewrites the steps behind the commands' back, so the remark row of s1 stays while its step
    // is gone.
    with_store([](store::Store& store) {
        exec(store.connection(), "UPDATE todos SET steps_json='[{\"id\":\"s2\"}]' WHERE id='t1'");
    });
    EXPECT_EQ(load("t1", "s1"), Json(nullptr));
    // Loading hides the remark of the missing step but does not delete its row.
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(load("t1", "s2"), Json(second));
}

TEST_F(LocalRemarkCommandsTest, ContentIsCheckedBeforeAnythingElse) {
    // There are two refusal texts. The longer one answers content that is over 2097152 bytes,
    // prefix included, or lacks the prefix; the shorter one answers content that passes both
    // checks but is not a JSON object with the root type "doc". The NUL case is joined from
    // std::string parts, since a single literal would end at the NUL and look valid.
    const struct {
        const char* name;
        std::string content;
        std::string result;
    } cases[] = {
        {"exactly the limit", remark_of_size(2097152), "accepted"},
        {"one byte more", remark_of_size(2097153), "备注内容格式不正确或过大"},
        {"no rich prefix", R"({"type":"doc"})", "备注内容格式不正确或过大"},
        {"plain text", "买牛奶", "备注内容格式不正确或过大"},
        {"a paragraph at the root", std::string(kPrefix) + R"({"type":"paragraph","content":[]})",
         "备注内容格式不正确"},
        {"JSON cut short", std::string(kPrefix) + R"({"type":"doc","content":[)", "备注内容格式不正确"},
        {"an array", std::string(kPrefix) + R"([{"type":"doc"}])", "备注内容格式不正确"},
        {"no type", std::string(kPrefix) + R"({"content":[]})", "备注内容格式不正确"},
        {"a NUL after the document", std::string(kPrefix) + std::string(R"({"type":"doc"})") + '\0' + "x",
         "备注内容格式不正确"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save("t1", "", c.content), c.result);
    }
    EXPECT_EQ(rows(), 1);

    // With no data space open a bad remark still gets its own text: the store is never asked.
    {
        // The inner block releases the store lock before the saves below; the last of them gets as
        // far as the store slot and could not go on while the lock is held.
        auto guard = state->lock_store();
        guard->slot().store.reset();
        guard->slot().space_id.reset();
    }
    EXPECT_EQ(save("t1", "", remark_of_size(2097153)), "备注内容格式不正确或过大");
    EXPECT_EQ(save("t1", "", std::string(kPrefix) + R"({"type":"paragraph"})"), "备注内容格式不正确");
    // Valid content passes the checks, so this save is the one that notices the missing data
    // space.
    EXPECT_EQ(save("t1", "", pictures({})), std::string(commands::kAccountDataLockedText));
}

TEST_F(LocalRemarkCommandsTest, OnlyALiveUnlockedOwnerTakesARemark) {
    // A list is locked while it is in protected_notes and not in unlocked_notes, so t3 starts out
    // locked.
    with_store([](store::Store& store) { store.privacy().config.protected_notes = {"secret"}; });
    // A trashed to-do and an unknown one get the same text, while an unknown step of a live to-do
    // gets its own.
    const struct {
        const char* todo;
        const char* step;
        std::string result;
    } cases[] = {
        {"t1", "", "accepted"},
        {"t1", "s2", "accepted"},
        {"t1", "s9", "子任务已不存在"},
        {"t2", "", "待办已不存在，请重新打开后重试"},
        {"t9", "", "待办已不存在，请重新打开后重试"},
        {"t3", "", "便签已锁定，请先输入隐私锁密码"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(save(c.todo, c.step, pictures({})), c.result) << c.todo << "/" << c.step;
    // The rows are those of t1 and its step s2; the refused saves added none.
    EXPECT_EQ(rows(), 2);
    with_store([](store::Store& store) { store.privacy().unlocked_notes = {"secret"}; });
    EXPECT_EQ(save("t3", "", pictures({})), "accepted");
}

TEST_F(LocalRemarkCommandsTest, TheWholeToDoKeepsToItsQuota) {
    // 97 pictures in the to-do's own remark and 3 in the step's make 100; a removed step's remark
    // still holding 5 counts no longer.
    const auto own = ids("own", 97);
    const std::string step = pictures({"a", "b", "c"});
    // Written by SQL because a save would refuse the step "gone". If that row counted, the to-do
    // would already stand at 105 pictures and the accepted cases below would fail.
    with_store([&](store::Store& store) {
        exec(store.connection(), "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES('t1','','" +
                                     pictures(own) + "'),('t1','s1','" + step + "'),('t1','gone','" +
                                     pictures(ids("gone", 5)) + "')");
    });
    // The cases build on one another, and the remark being replaced does not count against its
    // successor. With 97 own pictures, 4 new ones make 101 and are refused, while 3 make 100 and
    // fit. The last case fits either way: 99 distinct pictures, or 100 if own00 is counted twice.
    const struct {
        const char* name;
        std::vector<std::string> pictures;
        std::string result;
    } cases[] = {
        {"4 others for the 3", {"d", "e", "f", "g"}, "ATTACHMENT_COUNT|待办|100|100"},
        {"3 others for the 3", {"d", "e", "f"}, "accepted"},
        {"one more after that", {"d", "e", "f", "h"}, "ATTACHMENT_COUNT|待办|100|100"},
        {"fewer", {"d"}, "accepted"},
        {"an own picture again", {"own00", "d", "e"}, "accepted"},
    };
    // Holds the last accepted content, so the load after a refused case proves that the earlier
    // remark is still there unchanged.
    std::string stored = step;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = pictures(c.pictures);
        EXPECT_EQ(save("t1", "s1", content), c.result);
        if (c.result == "accepted")
            stored = content;
        EXPECT_EQ(load("t1", "s1"), Json(stored));
    }

    // The bytes of the to-do's pictures: a second picture of 60 MiB passes 100 MiB.
    with_store([](store::Store& store) {
        // Each image claims 62914560 bytes but stores a single one, so the quota goes by byte_size
        // and not by the blob. Both rows exist before the first save, yet big1 is accepted: an
        // image counts only once a remark shows it. Together they come to 125829120 bytes, over
        // the limit of 104857600.
        exec(store.connection(),
             "INSERT INTO todo_local_images(id,todo_id,step_id,file_name,mime_type,byte_size,width,height,data,"
             "created_at) VALUES('big1','t1','','a.png','image/png',62914560,1,1,X'00','t'),"
             "('big2','t1','s2','b.png','image/png',62914560,1,1,X'00','t')");
    });
    EXPECT_EQ(save("t1", "", pictures({"big1"})), "accepted");
    EXPECT_EQ(save("t1", "s2", pictures({"big2"})), "ATTACHMENT_TOTAL|待办|104857600");
    EXPECT_EQ(load("t1", "s2"), Json(nullptr));
}

TEST_F(LocalRemarkCommandsTest, TwoSavesAtOnceCannotBothPassTheQuota) {
    // At 98 pictures, two steps each adding 2 at the same time: only one fits.
    with_store([&](store::Store& store) {
        exec(store.connection(), "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES('t1','','" +
                                     pictures(ids("own", 98)) + "')");
    });
    fakes::ReplyRecorder first;
    fakes::ReplyRecorder second;
    // Returns without waiting for the reply, so the second save can be sent while the first is
    // still running.
    const auto send = [&](const char* step, const std::string& stem, fakes::ReplyRecorder& replies) {
        EXPECT_TRUE(fakes::bridge_invoke(
            dispatcher(), fakes::make_invocation("save_todo_local_remark", Json
                                               {{"todoId", "t1"}, {"stepId", step}, {"content", pictures(ids(stem, 2))}},
                                               "main", replies)));
    };
    send("s1", "one", first);
    send("s2", "two", second);
    ASSERT_TRUE(first.wait_for(1));
    ASSERT_TRUE(second.wait_for(1));
    const std::vector<bool> accepted{first.outcomes().at(0).ok, second.outcomes().at(0).ok};
    // Either step may win, so only the number of accepted saves is fixed: 98 + 2 fits exactly and
    // 98 + 2 + 2 does not.
    EXPECT_EQ(std::count(accepted.begin(), accepted.end(), true), 1);
    // The seeded remark and the winner's; the losing save left no row.
    EXPECT_EQ(rows(), 2);
}

TEST_F(LocalRemarkCommandsTest, TheLegacyScanReportsTheLinksOfOwnRemarks) {
    std::ifstream in(std::filesystem::path(QUORVELLE_FIXTURES) / "local_remarks" / "legacy_scan.json");
    ASSERT_TRUE(in.good());
    const Json fixture = Json::parse(in);
    const std::string valid = doc(Json::array({{{"type", "noteReference"},
                                                {"attrs", {{"noteId", "n1"}, {"label", "x"}, {"followTitle", true}}}}}));
    with_store([&](store::Store& store) {
        auto& connection = store.connection();
        for (const Json& remark : fixture.at("remarks")) {
            const std::string todo = remark.at("todoId");
            // OR IGNORE lets several remarks of the fixture share one to-do without a key
            // conflict.
            exec(connection, "INSERT OR IGNORE INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,"
                             "priority,category_id,steps_json) VALUES('" + todo + "','t',0,'t',0,'',0,0,'','[]')");
            auto insert = connection.prepare(
                "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES(?1,?2,?3)");
            // Inside the lambda a failed ASSERT leaves only the lambda; the test body goes on with
            // whatever was inserted so far.
            ASSERT_TRUE(insert.has_value());
            ASSERT_TRUE(insert->bind_text(1, todo));
            ASSERT_TRUE(insert->bind_text(2, remark.at("stepId").get<std::string>()));
            ASSERT_TRUE(insert->bind_text(3, remark.at("content").get<std::string>()));
            ASSERT_TRUE(insert->step());
        }
        // A to-do of a locked list, and one of an unlocked list; the trash is scanned too.
        store.privacy().config.protected_notes = {"secret", "work"};
        // Both lists are protected but only "work" is unlocked, so t2 is reported although it is
        // in the trash, and t3 is left out.
        store.privacy().unlocked_notes = {"work"};
        exec(connection, "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES('t3','','" + valid +
                             "'),('t2','','" + valid + "')");
    });
    // Only the link's target is reported: the label and followTitle of the reference are dropped,
    // and entryId is null because the reference names no entry.
    const Json expected_link = {{"kind", "note"}, {"id", "n1"}, {"entryId", nullptr}};
    Json expected = fixture.at("associations");
    // In the order of the to-do ids.
    expected.push_back({{"todoId", "t2"}, {"targets", Json::array({expected_link})}});
    auto outcome = call("load_legacy_todo_associations", Json::object());
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, expected);

    // insert keeps "work" unlocked as well, so the earlier result stays and t3 is added at its
    // end.
    with_store([](store::Store& store) { store.privacy().unlocked_notes.insert("secret"); });
    outcome = call("load_legacy_todo_associations", Json::object());
    ASSERT_TRUE(outcome.ok) << outcome.value;
    ASSERT_EQ(outcome.value.size(), expected.size() + 1);
    EXPECT_EQ(outcome.value.back(), (Json{{"todoId", "t3"}, {"targets", Json::array({expected_link})}}));
}

TEST_F(LocalRemarkCommandsTest, TheLegacyScanAnswersTheMainPanelOnly) {
    // The refusal depends on the calling window alone; the same call from the default caller
    // succeeds below.
    for (const char* caller : {"settings", "todo-editor", "note-n1"}) {
        auto outcome = call("load_legacy_todo_associations", Json::object(), caller);
        EXPECT_FALSE(outcome.ok) << caller;
        EXPECT_EQ(outcome.value, Json("请在主面板读取历史关联")) << caller;
    }
    auto outcome = call("load_legacy_todo_associations", Json::object());
    ASSERT_TRUE(outcome.ok) << outcome.value;
    // Checks the reply text itself: with no remarks stored the page gets an empty array, not null.
    EXPECT_EQ(*outcome.ready_json, "[]");
}

}  // namespace
}  // namespace quorvelle::attachments
