/*
 * Exercises the external calendar command at two levels: first its record parsing and input rules
 * as plain functions, then the whole command against a real store, with downloads and account sync
 * faked. The database tests go through one fixture that sends an action as a named window and
 * compares the reply, or its error text, with an expected value. They then read the table with SQL
 * to see what was really kept. A refresh takes two calls: the first downloads and hands back text
 * with a ticket, and a later finish carrying that ticket stores the outcome. Much of what follows
 * checks which ticket still counts.
 */
#include "calendar/external_calendar_action.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "core/commands/data_space_fixture.h"
#include "fakes/fake_credential_store.h"
#include "privacy/private_codec.h"

namespace quorvelle::calendar {
namespace {

using commands::Json;
using commands::Outcome;

const std::string kIcs = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
// Puts the name into the text so that a test can tell which download ended up in the content
// column; kIcs alone would look the same for each round.
std::string ics_named(std::string_view name) {
    return fmt::format("BEGIN:VCALENDAR\r\nX-WR-CALNAME:{}\r\nEND:VCALENDAR\r\n", name);
}

// Covers reading alone, with no window, scope or store involved. Fields the action does not know
// are ignored, as `extra` shows, while a missing or mistyped required field gives an exact
// message.
TEST(ExternalCalendarRecords, ReadsEachKindsFieldsAndRefusesWhatIsMalformed) {
    struct Case {
        std::string text;
        std::string error;  // empty: read
    };
    // A null `url` is accepted as long as the required `warningCount` is there, and a count of -1
    // is refused because the field is unsigned. The messages are compared whole, so adding a kind
    // also means extending the list of expected variants in the `lists` case.
    const Case cases[] = {
        {R"({"kind":"list","extra":1})", ""},
        {R"({})", "missing field `kind`"},
        {R"({"kind":"lists"})",
         "unknown variant `lists`, expected one of `cloudRead`, `cloudCache`, `list`, `read`, `download`, "
         "`downloadAccount`, `add`, `refresh`, `finish`, `details`, `update`, `remove`, `visibility`"},
        {R"({"kind":"add","name":"a","color":"#000000","content":"x"})", "missing field `warningCount`"},
        {R"({"kind":"add","name":"a","color":"#000000","content":"x","warningCount":-1})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"kind":"add","name":"a","color":"#000000","url":null,"content":"x","warningCount":0})", ""},
        {R"({"kind":"refresh","id":"a"})", "missing field `automatic`"},
        {R"({"kind":"finish","id":"a","ticket":"t"})", ""},
        {R"({"kind":"downloadAccount","connection":{"provider":"feishu","server":"s","username":"u"}})",
         "missing field `password`"},
        {R"({"kind":"visibility","id":"a","visible":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"kind":"cloudCache"})", "missing field `feeds`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto action = read_external_calendar_action(Json::parse(c.text));
        // Turns success into an empty string, so one comparison covers both outcomes and `error()`
        // is called only when there is an error to read.
        EXPECT_EQ(action ? std::string() : action.error(), c.error);
    }
    // A finish with nothing but id and ticket is valid. Its absent content is meaningful: the
    // refresh tests below send exactly this to say that the downloaded text could not be read, so
    // it must stay distinguishable from empty text.
    auto finish = read_external_calendar_action(Json::parse(R"({"kind":"finish","id":"a","ticket":"t"})"));
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->warning_count, 0u);
    EXPECT_FALSE(finish->event_count);
    EXPECT_FALSE(finish->content);
}

// The check works on the raw text because a parsed tree has already dropped the earlier of two
// equal keys. The command is built with empty dependencies, since nothing is downloaded or synced
// here.
TEST(ExternalCalendarRecords, AKeyRepeatedInsideTheActionIsRefusedBeforeTheTreeKeepsTheLast) {
    const commands::Command command = external_calendar_action_command({});
    const std::string prefix = "invalid args `action` for command `external_calendar_action`: ";
    // Repeats are found at any depth tried here, including inside an object within an array. Keys
    // are compared per object, and a repeat under `other`, outside the action, is left alone. Text
    // that is not JSON gives no refusal from this check.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"action":{"kind":"list","kind":"remove","id":"x"}})", prefix + "duplicate field `kind`"},
        {R"({"action":{"kind":"add","connection":{"password":"a","password":"b"}}})", prefix + "duplicate field `password`"},
        {R"({"action":{"kind":"list","feeds":[{"a":1},{"b":1,"b":2}]}})", prefix + "duplicate field `b`"},
        // The tree reads the last "action"; only it is judged.
        {R"({"action":{"kind":"list","kind":"list"},"action":{"kind":"list"}})", std::nullopt},
        {R"({"action":{"kind":"list"},"other":{"a":1,"a":2}})", std::nullopt},
        {R"({"action":{"kind":"list"}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, refusal] : cases)
        EXPECT_EQ(commands::repeated_key_refusal(command, text), refusal) << text;
}

TEST(ExternalCalendarRecords, NameColourAndConnectionRules) {
    // Forty characters of three UTF-8 bytes each make 120 bytes, so a limit that counted bytes
    // would refuse this name. With the added spaces it has 43 characters and still passes, which
    // shows that trimming comes before counting; one more character makes 41 and fails.
    const std::string forty = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "日";
        return s;
    }();
    // Control characters are refused inside a name, both the tab and U+0085, written here as its
    // two UTF-8 bytes. That literal is split before the b because b is a hex digit and would
    // otherwise be read as part of the escape.
    for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
             {forty, true}, {"  " + forty + " ", true}, {forty + "日", false}, {"", false}, {"   ", false},
             {"a\tb", false}, {"a\xC2\x85" "b", false}}) {
        SCOPED_TRACE(name);
        auto checked = check_calendar_name(name);
        EXPECT_EQ(checked.has_value(), ok);
        if (!ok) {
            EXPECT_EQ(checked.error(), "请输入 1–40 字的日历名称");
        }
    }
    // A colour is a # and exactly six hex digits in either case. The refused ones have five
    // digits, no #, a g as the last digit, and seven digits.
    for (const auto& [color, ok] : std::vector<std::pair<std::string, bool>>{
             {"#aBc123", true}, {"#abc12", false}, {"abc1234", false}, {"#abc12g", false}, {"#abc1234", false}}) {
        SCOPED_TRACE(color);
        EXPECT_EQ(check_calendar_color(color).has_value(), ok);
    }
    const std::string server_refused = "请输入不含凭据的 HTTPS 日历服务器地址";
    const std::string account_refused = "请填写有效的日历同步账号和专用密码";
    struct Case {
        Connection connection;
        std::string reply;
    };
    const Case cases[] = {
        {{"feishu", " caldav.feishu.test/dav ", "u", "p"}, "https://caldav.feishu.test/dav"},
        {{"WeCom", "h", "u", "p"}, account_refused},
        {{"wecom", "h", "   ", "p"}, account_refused},
        {{"wecom", "h", "u", std::string(1025, 'p')}, account_refused},
        {{"wecom", "h", "u", std::string(1024, 'p')}, "https://h/"},
        {{"dingtalk", "http://h", "u", "p"}, server_refused},
        {{"dingtalk", "https://me@h", "u", "p"}, server_refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection.provider + " " + c.connection.server);
        auto valid = validate_connection(c.connection);
        EXPECT_EQ(valid ? *valid : valid.error(), c.reply);
    }
    // The identity joins provider, cleaned address and trimmed username with newlines and leaves
    // the password out. Two spellings of one account therefore match even when their passwords
    // differ, which the duplicate check and the update rule further down depend on.
    EXPECT_EQ(*connection_identity({"feishu", "h/dav", " me ", "one"}),
              *connection_identity({"feishu", "https://h/dav", "me", "two"}));
    EXPECT_EQ(*connection_identity({"feishu", "h/dav", "me", "one"}), "feishu\nhttps://h/dav\nme");
    // Writing keeps server and username as typed, spaces included; cleaning belongs to validation
    // and identity. The field order is part of the expected text.
    EXPECT_EQ(write_connection({"feishu", " h ", " me ", "pw"}),
              R"({"provider":"feishu","server":" h ","username":" me ","password":"pw"})");
}

// A privacy layer whose sealer is the real codec over a test keyring.
class SealingPrivacy : public fakes::FakePrivacyLayer {
  public:
    [[nodiscard]] const privacy::PrivateCodec* sealing_codec() const override { return &codec_; }

  private:
    // Must stay above `codec_`, whose initialiser uses it: members are constructed in the order
    // they are declared.
    fakes::FakeCredentialStore keyring_;
    privacy::PrivateCodec codec_{privacy::secret_service_key_store(keyring_)};
};

// The downloads the command makes, answered from a queue; `hold_next` keeps the next one waiting.
struct FakeDownloads {
    struct Call {
        std::string url;
        std::optional<std::string> etag;
        std::optional<std::string> last_modified;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::expected<SubscriptionDownload, std::string>> answers;
    std::vector<Call> calls;
    // Applies to one download only: the fetch that sees it set clears it before waiting, so the
    // next fetch runs straight through.
    bool hold = false;
    // Carries the signal both ways. The held fetch sets it to announce that it is parked, and
    // `release` clears it to let that fetch go on.
    bool waiting = false;

    // Records the call and takes its answer under the lock before any waiting, so a held fetch
    // already owns the front of the queue and a later one gets the next entry. An empty queue
    // gives the error "no answer" instead of blocking.
    std::expected<SubscriptionDownload, std::string> fetch(std::string_view url, const std::optional<std::string>& etag,
                                                          const std::optional<std::string>& last_modified) {
        std::unique_lock lock(mutex);
        calls.push_back({std::string(url), etag, last_modified});
        const bool held = hold;
        hold = false;
        auto answer = answers.empty() ? std::expected<SubscriptionDownload, std::string>(std::unexpected("no answer"))
                                      : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (held) {
            waiting = true;
            changed.notify_all();
            // Waiting gives up the mutex, which is what lets a second fetch complete while this
            // one is parked. The predicate guards against spurious wakeups.
            changed.wait(lock, [&] { return !waiting; });
        }
        return answer;
    }
    // Returns at once if a fetch is already parked, since the flag and not the notification is
    // what counts; it therefore does not matter which thread gets there first. Without `hold` set
    // beforehand nothing would end this wait.
    void wait_held() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting; });
    }
    void release() {
        std::lock_guard lock(mutex);
        waiting = false;
        changed.notify_all();
    }
    void queue(std::expected<SubscriptionDownload, std::string> answer) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(answer));
    }
};

// Answers each account refresh with the same text and keeps a copy of the connection it was given,
// so a test can see which password and server came out of storage.
struct FakeAccountSync : CalendarAccountSync {
    std::mutex mutex;
    std::vector<Connection> seen;
    Result<std::string> sync_calendar_account(const Connection& connection) override {
        std::lock_guard lock(mutex);
        seen.push_back(connection);
        return ics_named("account");
    }
};

// Runs the command with the sealing privacy layer above, so stored addresses and connections are
// really sealed. Replies and refusals arrive in the same Json value, which lets most checks be a
// single equality; a test that must tell them apart uses `act` and looks at `ok`.
class ExternalCalendarSources : public commands::fixtures::DataSpaceFixture<SealingPrivacy> {
  protected:
    void SetUp() override {
        // The lambda goes through `this`, so each download lands in the fixture's own queue and
        // call list. `accounts` is shared with the command, and the test keeps its own pointer to
        // read what was seen.
        serve({external_calendar_action_command(
            {.fetch = [this](std::string_view url, const std::optional<std::string>& etag,
                             const std::optional<std::string>& modified) { return downloads.fetch(url, etag, modified); },
             .accounts = accounts})});
        DataSpaceFixture::SetUp();
    }

    Outcome act(Json action, const std::string& caller = "main", std::string scope = std::string(commands::fixtures::kDataSpace)) {
        return call("external_calendar_action", Json{{"scope", scope}, {"action", std::move(action)}}, caller);
    }
    // The reply's value, or its error text.
    Json value(Json action, const std::string& caller = "main") {
        Outcome outcome = act(std::move(action), caller);
        return outcome.value;
    }
    // Gives neither url nor connection, so the row keeps a NULL `sealed_url`; a test below uses
    // that to delete the file sources and nothing else.
    Json add_file(std::string name) {
        return value({{"kind", "add"}, {"name", name}, {"color", "#aBc123"}, {"content", kIcs}, {"warningCount", 0}});
    }
    Json add_url(std::string url, std::string content = kIcs) {
        return value({{"kind", "add"}, {"name", "订阅"}, {"color", "#000000"}, {"url", url}, {"content", content},
                      {"warningCount", 0}});
    }
    std::string only_id() {
        Json listed = value({{"kind", "list"}});
        // Has to be EXPECT, as ASSERT can be used only in functions that return void. If the list
        // is empty, `at(0)` throws and the test still fails.
        EXPECT_EQ(listed.size(), 1u);
        return listed.at(0).at("id").get<std::string>();
    }
    // Reads the first column of the first row. The ASSERTs leave only the lambda, so after a
    // failure the caller gets an empty string. A database NULL comes back as the word NULL, which
    // keeps it apart from stored empty text.
    std::string text(std::string_view sql) {
        std::string out;
        with_store([&](store::Store& store) {
            auto statement = store.connection().prepare(sql);
            ASSERT_TRUE(statement);
            ASSERT_TRUE(statement->step().value_or(false));
            out = statement->column_type(0) == store::ColumnType::Null ? "NULL" : statement->column_text(0);
        });
        return out;
    }

    FakeDownloads downloads;
    std::shared_ptr<FakeAccountSync> accounts = std::make_shared<FakeAccountSync>();
};

TEST_F(ExternalCalendarSources, KeepsTwelveSourcesAndRefusesTheSameAddressOrAccount) {
    // Fills all twelve places with file sources. The thirteenth is refused and the count stays at
    // twelve.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(add_file(fmt::format("文件{}", i)), Json()) << i;
    EXPECT_EQ(add_file("第十三个"), "最多可添加 12 个本机日历来源");
    EXPECT_EQ(number("SELECT COUNT(*) FROM external_calendars"), 12);
    const std::string first = value({{"kind", "list"}}).at(0).at("id").get<std::string>();
    EXPECT_EQ(value({{"kind", "remove"}, {"id", first}}), Json());

    // Takes the place freed by the removal, bringing the total back to twelve. The file refused
    // next shows that subscriptions and files count towards the same limit.
    EXPECT_EQ(add_url("  https://h/a.ics#x  "), Json());
    EXPECT_EQ(add_file("满了"), "最多可添加 12 个本机日历来源");
    run("DELETE FROM external_calendars WHERE sealed_url IS NULL");
    EXPECT_EQ(add_url("https://h/a.ics#y"), "该日历来源已经添加");
    EXPECT_EQ(add_url("\thttps://h/a.ics"), "该日历来源已经添加");
    auto add_account = [&](std::string password) {
        return value({{"kind", "add"}, {"name", "账号"}, {"color", "#123456"},
                      {"connection", {{"provider", "feishu"}, {"server", "caldav.h/dav"}, {"username", "me"},
                                      {"password", password}}},
                      {"content", kIcs}, {"warningCount", 1}, {"eventCount", 3}});
    };
    // "-" is outside the sealed form's alphabet, so the password cannot turn up there by chance.
    EXPECT_EQ(add_account("pw-one"), Json());
    EXPECT_EQ(add_account("pw-two"), "该日历来源已经添加");
    EXPECT_EQ(number("SELECT COUNT(*) FROM external_calendars"), 2);

    // Nothing of the address or the password lies in the database in the clear.
    EXPECT_EQ(number("SELECT COUNT(*) FROM external_calendars WHERE sealed_url LIKE 'quorvelle-private-v1:%'"), 2);
    EXPECT_EQ(number("SELECT COUNT(*) FROM external_calendars WHERE instr(sealed_url, 'h/a.ics') > 0 OR instr(sealed_url, 'pw-one') > 0"), 0);

    Json listed = value({{"kind", "list"}});
    ASSERT_EQ(listed.size(), 2u);
    // The order of fields shows only in the reply's text, not in the parsed value, so the raw
    // outcome is searched for `updatedAt` directly after `kind`.
    const Outcome raw = act({{"kind", "list"}});
    ASSERT_TRUE(raw.ready_json);
    EXPECT_NE(raw.ready_json->find(R"("kind":"subscription","updatedAt")"), std::string::npos) << *raw.ready_json;
    EXPECT_EQ(listed[1]["provider"], "feishu");
    EXPECT_EQ(listed[1]["eventCount"], 3);
    EXPECT_EQ(listed[0]["provider"], nullptr);
    EXPECT_EQ(listed[0]["eventCount"], nullptr);
    EXPECT_EQ(listed[0]["lastError"], nullptr);
    EXPECT_EQ(listed[0]["syncing"], false);

    Json details = value({{"kind", "details"}, {"id", listed[1]["id"]}});
    // Details return the server as it was typed and leave the password out. A subscription gives
    // its cleaned address, and an unknown id gives an empty object, not an error.
    EXPECT_EQ(details, (Json{{"connection", {{"provider", "feishu"}, {"server", "caldav.h/dav"}, {"username", "me"}}}}));
    EXPECT_EQ(value({{"kind", "details"}, {"id", listed[0]["id"]}}), (Json{{"url", "https://h/a.ics"}}));
    EXPECT_EQ(value({{"kind", "details"}, {"id", "nobody"}}), Json::object());
}

TEST_F(ExternalCalendarSources, RefusesOtherWindowsAndAnotherScope) {
    // Each kind has its own windows: `list` is refused from the calendar, `read` from main, and
    // `cloudRead` works from both but not from settings, where it has a message of its own.
    EXPECT_EQ(value({{"kind", "read"}}, "main"), "当前窗口无法管理日历来源");
    EXPECT_EQ(value({{"kind", "list"}}, "calendar"), "当前窗口无法管理日历来源");
    EXPECT_EQ(value({{"kind", "cloudRead"}}, "settings"), "当前窗口无法读取日历缓存");
    EXPECT_EQ(value({{"kind", "cloudRead"}}, "main"), Json::array());
    EXPECT_EQ(value({{"kind", "cloudRead"}}, "calendar"), Json::array());
    EXPECT_EQ(value({{"kind", "read"}}, "calendar"), Json::array());

    Outcome other = act({{"kind", "add"}, {"name", "a"}, {"color", "#000000"}, {"content", kIcs}, {"warningCount", 0}},
                        "main", std::string(64, '0'));
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.value, "Quorvelle账号已切换，请重新打开日历同步");
    // Both the name and the scope are wrong here, and the name's message wins, which fixes the
    // order of the two checks.
    Outcome bad_first = act({{"kind", "add"}, {"name", ""}, {"color", "#000000"}, {"content", kIcs}, {"warningCount", 0}},
                            "main", std::string(64, '0'));
    EXPECT_EQ(bad_first.value, "请输入 1–40 字的日历名称") << "input checks come before the scope";
    EXPECT_EQ(number("SELECT COUNT(*) FROM external_calendars"), 0);

    Outcome malformed = act({{"kind", "nothing"}});
    EXPECT_FALSE(malformed.ok);
    EXPECT_NE(malformed.value.get<std::string>().find("unknown variant `nothing`"), std::string::npos);
}

TEST_F(ExternalCalendarSources, RefreshesThroughTheWebSideAndKeepsTheOldTextOnFailure) {
    ASSERT_EQ(add_url("https://h/a.ics"), Json());
    const std::string id = only_id();
    const std::string attempted = text("SELECT attempted_at FROM external_calendars");
    // An automatic refresh this soon after the add is skipped quietly: null reply, no download,
    // and the attempt time stays as it was. The manual refreshes below are not held back in this
    // way.
    EXPECT_EQ(value({{"kind", "refresh"}, {"id", id}, {"automatic", true}}), Json()) << "spaced from the add";
    EXPECT_TRUE(downloads.calls.empty());
    EXPECT_EQ(text("SELECT attempted_at FROM external_calendars"), attempted);

    downloads.queue(SubscriptionDownload{.text = ics_named("v1"), .etag = "\"e1\"", .last_modified = "m1"});
    Json round = value({{"kind", "refresh"}, {"id", id}, {"automatic", false}});
    ASSERT_TRUE(round.is_object()) << round;
    EXPECT_EQ(round["content"], ics_named("v1"));
    EXPECT_EQ(downloads.calls.back().url, "https://h/a.ics");
    EXPECT_FALSE(downloads.calls.back().etag);
    // Finishing with the round's ticket stores the text together with the validators that came
    // with its download. Joining etag and last_modified in SQL yields NULL if either is NULL, so
    // that one comparison proves both were kept. The ticket is then spent, and using it again
    // replies false.
    EXPECT_EQ(value({{"kind", "finish"}, {"id", id}, {"ticket", round["ticket"]}, {"content", ics_named("v1")},
                     {"warningCount", 2}, {"eventCount", 7}}),
              true);
    EXPECT_EQ(text("SELECT content FROM external_calendars"), ics_named("v1"));
    EXPECT_EQ(text("SELECT etag || last_modified FROM external_calendars"), "\"e1\"m1");
    EXPECT_EQ(value({{"kind", "finish"}, {"id", id}, {"ticket", round["ticket"]}, {"content", kIcs}}), false);

    // The web side could not read the next text: the old one and its validators stay.
    downloads.queue(SubscriptionDownload{.text = ics_named("v2"), .etag = "\"e2\""});
    round = value({{"kind", "refresh"}, {"id", id}, {"automatic", false}});
    EXPECT_EQ(downloads.calls.back().etag, "\"e1\"");
    EXPECT_EQ(downloads.calls.back().last_modified, "m1");
    // The reply is true because the ticket was current, though no text came with it. The round
    // ends with an error recorded, and the e2 validator is dropped; storing it could make the
    // server answer 304 for a text that was never kept.
    EXPECT_EQ(value({{"kind", "finish"}, {"id", id}, {"ticket", round["ticket"]}}), true);
    EXPECT_EQ(text("SELECT content FROM external_calendars"), ics_named("v1"));
    EXPECT_EQ(text("SELECT last_error FROM external_calendars"), "收到的日历格式有误，已保留上次日程");
    EXPECT_EQ(text("SELECT etag || coalesce(pending_etag, '-') FROM external_calendars"), "\"e1\"-");

    // Not modified: confirmed now, the error cleared, nothing else changed.
    run("UPDATE external_calendars SET updated_at='2000-01-01T00:00:00Z'");
    downloads.queue(SubscriptionDownload{.not_modified = true});
    // A null reply means there is nothing for the web side to read, so no finish follows.
    EXPECT_EQ(value({{"kind", "refresh"}, {"id", id}, {"automatic", false}}), Json());
    EXPECT_NE(text("SELECT updated_at FROM external_calendars"), "2000-01-01T00:00:00Z");
    EXPECT_EQ(text("SELECT last_error FROM external_calendars"), "NULL");
    EXPECT_EQ(text("SELECT content FROM external_calendars"), ics_named("v1"));

    downloads.queue(std::unexpected(std::string("日历服务器返回 HTTP 500")));
    EXPECT_EQ(value({{"kind", "refresh"}, {"id", id}, {"automatic", false}}), "日历服务器返回 HTTP 500");
    EXPECT_EQ(text("SELECT last_error FROM external_calendars"), "日历服务器返回 HTTP 500");
    EXPECT_EQ(text("SELECT content FROM external_calendars"), ics_named("v1"));
}

TEST_F(ExternalCalendarSources, OnlyTheNewestOfOverlappingRefreshesIsStored) {
    ASSERT_EQ(add_url("https://h/a.ics"), Json());
    const std::string id = only_id();

    // The older round is still downloading when the newer one starts.
    downloads.queue(SubscriptionDownload{.text = ics_named("old")});
    downloads.queue(SubscriptionDownload{.text = ics_named("new")});
    // Set before the thread starts, so the thread is certain to see it without taking the lock.
    downloads.hold = true;
    Json older;
    std::thread first([&] { older = value({{"kind", "refresh"}, {"id", id}, {"automatic", false}}); });
    // Makes sure the older round has taken "old" from the queue before the newer one asks;
    // otherwise the two answers could change places. The newer round then completes while the
    // older is still parked, and `older` is read only after the join.
    downloads.wait_held();
    Json newer = value({{"kind", "refresh"}, {"id", id}, {"automatic", false}});
    downloads.release();
    first.join();
    EXPECT_EQ(older, Json()) << "the older round's late write changes nothing";
    ASSERT_TRUE(newer.is_object());

    // The older round already waits for the web side when the newer one starts.
    downloads.queue(SubscriptionDownload{.text = ics_named("old2")});
    downloads.queue(SubscriptionDownload{.text = ics_named("new2")});
    // Each new refresh makes earlier tickets worthless. Both `waiting` and the unfinished `newer`
    // from above are refused, and only `latest` may store its text.
    Json waiting = value({{"kind", "refresh"}, {"id", id}, {"automatic", false}});
    Json latest = value({{"kind", "refresh"}, {"id", id}, {"automatic", false}});
    EXPECT_EQ(value({{"kind", "finish"}, {"id", id}, {"ticket", waiting["ticket"]}, {"content", ics_named("old2")}}),
              false);
    EXPECT_EQ(value({{"kind", "finish"}, {"id", id}, {"ticket", newer["ticket"]}, {"content", ics_named("new")}}),
              false);
    EXPECT_EQ(value({{"kind", "finish"}, {"id", id}, {"ticket", latest["ticket"]}, {"content", ics_named("new2")}}),
              true);
    EXPECT_EQ(text("SELECT content FROM external_calendars"), ics_named("new2"));
}

TEST_F(ExternalCalendarSources, UpdateKeepsTheStoredPasswordOnlyForTheSameAccount) {
    Json connection = {{"provider", "dingtalk"}, {"server", "https://dav.h/"}, {"username", "me"}, {"password", "secret"}};
    ASSERT_EQ(value({{"kind", "add"}, {"name", "钉"}, {"color", "#123456"}, {"connection", connection},
                     {"content", kIcs}, {"warningCount", 0}}),
              Json());
    const std::string id = only_id();
    auto update = [&](Json next) {
        return value({{"kind", "update"}, {"id", id}, {"name", "钉钉"}, {"color", "#654321"}, {"connection", next}});
    };
    EXPECT_EQ(update({{"provider", "dingtalk"}, {"server", "dav.h"}, {"username", " me "}, {"password", ""}}), Json());
    EXPECT_EQ(update({{"provider", "dingtalk"}, {"server", "dav.h"}, {"username", "other"}, {"password", ""}}),
              "更换账号或服务器时，请重新填写同步专用密码");
    // The refresh goes through account sync, and what it receives combines the old password with
    // the newly typed server, so the update replaced the rest of the connection.
    EXPECT_EQ(value({{"kind", "refresh"}, {"id", id}, {"automatic", false}})["content"], ics_named("account"));
    ASSERT_EQ(accounts->seen.size(), 1u);
    EXPECT_EQ(accounts->seen[0].password, "secret");
    EXPECT_EQ(accounts->seen[0].server, "dav.h");
    EXPECT_EQ(value({{"kind", "list"}})[0]["name"], "钉钉");

    // A source that is syncing keeps its connection.
    run("UPDATE external_calendars SET ticket='t', attempted_at=CAST(strftime('%s','now') AS INTEGER)");
    EXPECT_EQ(update(connection), "此日历正在同步，请完成后再编辑连接");
    EXPECT_EQ(value({{"kind", "details"}, {"id", id}}).dump().find("secret"), std::string::npos);
}

TEST_F(ExternalCalendarSources, SealedValuesOpenOnlyInTheirOwnPlace) {
    ASSERT_EQ(add_url("https://h/a.ics"), Json());
    ASSERT_EQ(add_file("文件"), Json());
    Json listed = value({{"kind", "list"}});
    const std::string url_id = listed[0]["id"];
    const std::string file_id = listed[1]["id"];
    // The sealed address moved to another row (its own row no longer holds it: the column is unique).
    const std::string sealed = text(fmt::format("SELECT sealed_url FROM external_calendars WHERE id='{}'", url_id));
    run(fmt::format("UPDATE external_calendars SET sealed_url=NULL,url_hash=NULL WHERE id='{}'", url_id));
    run(fmt::format("UPDATE external_calendars SET sealed_url='{}',url_hash='x' WHERE id='{}'", sealed, file_id));
    // The sealed text is unchanged but sits in another row, and it no longer opens. The failure is
    // both returned and recorded, and no download is tried.
    EXPECT_EQ(value({{"kind", "refresh"}, {"id", file_id}, {"automatic", false}}),
              "无法读取日历连接，请使用原 Windows 用户或重新添加");
    EXPECT_EQ(text(fmt::format("SELECT last_error FROM external_calendars WHERE id='{}'", file_id)),
              "无法读取日历连接，请使用原 Windows 用户或重新添加");
    EXPECT_EQ(value({{"kind", "details"}, {"id", file_id}}), "无法读取日历连接，请使用原 Windows 用户");
    EXPECT_EQ(text(fmt::format("SELECT sealed_url FROM external_calendars WHERE id='{}'", file_id)), sealed)
        << "the value that does not open stays stored";
    EXPECT_TRUE(downloads.calls.empty());

    // The cloud cache of another scope does not open either.
    Json feeds = Json::array({{{"source", {{"id", "cloud-1"}}}, {"content", kIcs}}});
    ASSERT_EQ(value({{"kind", "cloudCache"}, {"feeds", feeds}}), true);
    {
        // The inner block drops the store guard before the command runs. The slot's space and the
        // caller's scope are then both the new one, so the scope check passes and the refusal
        // comes from opening the cache.
        auto guard = state->lock_store();
        ASSERT_TRUE(guard);
        guard->slot().space_id = std::string(64, 'f');
    }
    Outcome moved = act({{"kind", "cloudRead"}}, "main", std::string(64, 'f'));
    EXPECT_FALSE(moved.ok);
    EXPECT_EQ(moved.value, privacy::kProtectionFailedText);
}

TEST_F(ExternalCalendarSources, CloudCacheIsWrittenOnlyWhenItChangesAndChecksEveryFeedFirst) {
    Json feeds = Json::array({{{"source", {{"id", "cloud-a"}, {"name", "A"}}}, {"content", kIcs}, {"revision", 3}}});
    EXPECT_EQ(value({{"kind", "cloudCache"}, {"feeds", feeds}}), true);
    // The same feeds again reply false and send no events, which is why the count below stays at
    // the two from the first write.
    EXPECT_EQ(value({{"kind", "cloudCache"}, {"feeds", feeds}}), false);
    EXPECT_EQ(value({{"kind", "cloudRead"}}, "calendar"), feeds);
    int events = 0;
    for (const auto& emitted : app.emitted())
        events += emitted.event == "external-calendars-changed";
    EXPECT_EQ(events, 2) << "one change, sent to the calendar and the main window";
    EXPECT_EQ(app.emitted().at(0).target, "calendar");
    EXPECT_EQ(app.emitted().at(1).target, "main");

    // These feeds are broken as well as too many. The message about the number shows that the
    // count is checked before any feed is looked at.
    Json thirteen = Json::array();
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(Json{{"broken", true}});
    EXPECT_EQ(value({{"kind", "cloudCache"}, {"feeds", thirteen}}), "日历缓存过多");
    EXPECT_EQ(value({{"kind", "cloudCache"}, {"feeds", Json::array({{{"source", {{"id", "local-1"}}}, {"content", kIcs}}})}}),
              "日历来源无效");
    EXPECT_EQ(value({{"kind", "cloudCache"}, {"feeds", Json::array({{{"source", {{"id", "cloud-1"}}}, {"content", "x"}}})}}),
              "收到的内容不是 iCalendar（.ics）日历");
    EXPECT_EQ(value({{"kind", "cloudCache"}, {"feeds", Json::object()}}), "日历缓存格式无效");
    // The refused writes above left the first cache as it was.
    EXPECT_EQ(value({{"kind", "cloudRead"}}), feeds);
}

}  // namespace
}  // namespace quorvelle::calendar
