// The ActiveSync client against the Node stand-in (tests/peers/activesync/server.mjs), over real HTTPS
// on loopback: the stand-in decodes our requests with the libwbxml2 tools, not with our codec.
#include "calendar/activesync_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/core.h>

#include "calendar/account_sync.h"
#include "fakes/loopback_peers.h"
#include "peers/stand_in.h"
#include "privacy/private_codec.h"

namespace quorvelle::calendar {
namespace {

using nlohmann::json;

constexpr std::string_view kUser = "alice@corp.example";
constexpr std::string_view kPassword = "app-pass-1";

// Base64 of a TIME_ZONE_INFORMATION without daylight saving: Bias at byte 0.
std::string zone(std::int32_t bias) {
    // The structure is 172 bytes long, and those left at zero describe no daylight saving. Bias is
    // in minutes and is added to local time to get UTC, so -480 means UTC+8 and 300 means UTC-5.
    std::vector<std::uint8_t> bytes(172, 0);
    // Writes the low byte first, whatever the machine's own byte order: -480 is 0xFFFFFE20 and
    // becomes 20 FE FF FF. The cast to unsigned keeps the two's complement bits for the shift.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bias) >> (8 * i));
    return privacy::encode_base64(bytes);
}

// A missing file reads as empty, so requests() can poll before the log exists, and a missing
// fixture shows up as a plain mismatch.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The VEVENT block holding `needle`, or empty.
std::string event_with(const std::string& text, std::string_view needle) {
    // Only the first match counts, and it must lie inside an event, because the block's start is
    // searched backwards from it.
    const std::size_t at = text.find(needle);
    if (at == std::string::npos)
        return {};
    const std::size_t begin = text.rfind("BEGIN:VEVENT", at);
    const std::size_t end = text.find("END:VEVENT\r\n", at);
    // 12 is the length of END:VEVENT with its CR and LF, so the block keeps its closing line.
    return text.substr(begin, end + 12 - begin);
}

class ActiveSyncStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stand_in.ready().is_object()) << stand_in.failure();
        origin = stand_in.ready()["origin"].get<std::string>();
        net::HttpClientOptions options = account_calendar_client_options({stand_in.ready()["caFile"].get<std::string>()});
        options.proxy.mode = net::ProxySetting::Mode::None;
        client.emplace(options);
    }

    [[nodiscard]] Connection account(std::string_view path = "/") const {
        return {"wecom", origin + std::string(path), std::string(kUser), std::string(kPassword)};
    }

    void scenario(const json& value) { stand_in.write("scenario.json", value.dump()); }

    // Each run gets a new zone table, so zones seen in one scenario cannot appear in the output of
    // the next. The cancel flag belongs to the fixture and is shared by all runs.
    Result<std::string> sync(const Connection& connection) {
        ActiveSyncZoneTable zones;
        return sync_activesync_account({.client = &*client, .cancel = &cancel}, connection, zones);
    }

    std::size_t arrived() { return stand_in.lines_equal("arrived FolderSync") + stand_in.lines_equal("arrived Sync"); }

    // Every request logged so far; the stand-in logs one when its connection's answer is done, so this
    // waits for as many as have arrived.
    std::vector<json> requests() {
        // Read once, before the polling, so call this after the run has ended; requests that
        // arrive later are not waited for.
        const std::size_t expected = arrived();
        std::vector<json> out;
        // At most 3000 rounds of 10 ms, about 30 seconds. When they run out, the shorter list is
        // returned and the caller's size check fails instead of the test hanging.
        for (int attempt = 0; attempt < 3000; ++attempt) {
            out.clear();
            std::istringstream lines(read_text(stand_in.state() / "requests.jsonl"));
            for (std::string line; std::getline(lines, line);)
                out.push_back(json::parse(line));
            if (out.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }

    peers::StandIn stand_in{"activesync/server.mjs"};
    std::string origin;
    std::optional<net::HttpClient> client;
    std::atomic<bool> cancel{false};
};

// One entry for a page's commands. The id returns in the calendar text behind the folder's id:
// item 3 of folder 2 has UID 2/3.
json add(std::string_view id, json data) {
    return {{"kind", "Add"}, {"id", id}, {"data", std::move(data)}};
}

// A one-hour meeting without a time zone, for cases where the item's content hardly matters.
json simple(std::string_view subject) {
    return {{"Subject", subject}, {"StartTime", "20240131T013000Z"}, {"EndTime", "20240131T023000Z"}};
}

// The body XML the oracle read out of a logged request, on one line.
std::string body_xml(const json& request) {
    std::string xml = request["xml"].get<std::string>();
    std::erase(xml, '\n');
    const std::size_t doctype = xml.find("<!DOCTYPE");
    // The search starts one past the DOCTYPE's own bracket, so the next bracket opens the root
    // element, and the XML declaration and the DOCTYPE are cut off.
    return xml.substr(xml.find('<', doctype + 1));
}

TEST_F(ActiveSyncStandIn, RequestsCarryTheQueryHeadersAndTreesInOrder) {
    // Folder 9 is no calendar and must get no Sync request. Folder 2 answers the first Sync with a
    // new key only and the second with an item. Because that page brought a change, the client
    // asks once more, with key 2.
    scenario({{"folders", {{{"id", "2"}, {"type", "8"}}, {{"id", "9"}, {"type", "1"}}}},
              {"pages", {{"2", {{{"key", "1"}}, {{"key", "2"}, {"commands", {add("1", simple("周会"))}}}}}}}});
    auto result = sync(account("/"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(result->find("SUMMARY:周会\r\n"), std::string::npos);

    const auto logged = requests();
    ASSERT_EQ(logged.size(), 4u);  // FolderSync, then keys "0", "1", "2" of the one calendar
    // Worked out anew from the same account, so the check also shows that the id does not vary
    // from call to call.
    const std::string device = *activesync_device_id(account("/"));
    for (const auto& request : logged) {
        EXPECT_FALSE(request.contains("problem")) << request.dump();
        EXPECT_EQ(request["status"], 200);
        EXPECT_EQ(request["path"], "/Microsoft-Server-ActiveSync");
        std::vector<std::string> keys;
        for (const auto& [key, value] : request["query"].items())
            keys.push_back(key);
        EXPECT_EQ(request["query"]["DeviceId"], device);
        EXPECT_EQ(request["query"]["User"], kUser);
        EXPECT_EQ(request["query"]["DeviceType"], "Quorvelle");
        std::vector<std::string> headers = request["headers"];
        // Header names are case-insensitive in HTTP, so they are lowered before the comparison.
        // After host, accept and content-length are taken out, exactly three must remain, in this
        // order.
        for (auto& name : headers)
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::erase_if(headers, [](const std::string& n) { return n == "host" || n == "accept" || n == "content-length"; });
        EXPECT_EQ(headers, (std::vector<std::string>{"authorization", "ms-asprotocolversion", "content-type"}));
    }
    EXPECT_EQ(logged[0]["query"]["Cmd"], "FolderSync");
    EXPECT_EQ(body_xml(logged[0]), "<FolderSync xmlns=\"FolderHierarchy:\"><SyncKey>0</SyncKey></FolderSync>");
    // The opening Sync with key 0 only asks for a key: it names the collection and requests no
    // changes.
    EXPECT_EQ(body_xml(logged[1]), "<Sync xmlns=\"AirSync:\"><Collections><Collection><SyncKey>0</SyncKey>"
                                   "<CollectionId>2</CollectionId></Collection></Collections></Sync>");
    // Requests 2 and 3 carry keys 1 and 2, hence i - 1. From here on changes, the window and the
    // body options are asked for, and their order in the tree is checked as well.
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(body_xml(logged[i]),
                  fmt::format("<Sync xmlns=\"AirSync:\"><Collections><Collection><SyncKey>{}</SyncKey>"
                              "<CollectionId>2</CollectionId><GetChanges>1</GetChanges><WindowSize>100</WindowSize>"
                              "<Options><FilterType>0</FilterType><BodyPreference xmlns=\"AirSyncBase:\"><Type>1</Type>"
                              "<TruncationSize>0</TruncationSize></BodyPreference></Options></Collection></Collections></Sync>",
                              i - 1));
    }
}

TEST_F(ActiveSyncStandIn, EndpointPaths) {
    scenario({{"folders", {{{"id", "2"}}}}});
    // An address without a path gets the default endpoint, while a path of its own is kept as it
    // is.
    ASSERT_TRUE(sync(account("")));
    ASSERT_TRUE(sync(account("/eas/sync")));
    const auto logged = requests();
    ASSERT_EQ(logged.size(), 6u);  // each: FolderSync, keys "0" and "1"
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(logged[i]["path"], i < 3 ? "/Microsoft-Server-ActiveSync" : "/eas/sync");

    // An address with a query is refused before anything is sent, so the count stays at 6.
    EXPECT_EQ(sync(account("/?token=1")).error(), "请填写服务器地址，不要填写订阅或授权链接");
    EXPECT_EQ(arrived(), 6u);
}

// Every failure the stand-in can provoke, its message, and never the address or the password in it.
TEST_F(ActiveSyncStandIn, FailuresGiveTheirMessages) {
    // Types 8 and 13 alternate, and both count as calendars. Dropping the last entry gives the
    // case with exactly 12, the most that is accepted; at two Syncs each that makes 24.
    json thirteen = json::array();
    for (int i = 1; i <= 13; ++i)
        thirteen.push_back({{"id", std::to_string(i)}, {"type", i % 2 == 0 ? "8" : "13"}});
    // Pages with keys p1 to pN, each announcing another except the last, which follows last_more.
    // With 50 and false, p50 ends the run just inside the limit; with true, the client would need
    // a 51st page and gives up.
    auto pages_of = [](int count, bool last_more) {
        json pages = json::array();
        for (int i = 0; i < count; ++i)
            pages.push_back({{"key", fmt::format("p{}", i + 1)}, {"more", i + 1 < count || last_more}});
        return pages;
    };
    const json one = {{{"id", "2"}, {"type", "8"}}};
    struct Case {
        std::string name;
        json scenario;
        std::string message;  // empty: the run succeeds
        // With 5000 items in pages of 200 this is one Sync for the first key, 25 full pages and
        // one that brings nothing new: 27. With 5001 the 26th page holds the item too many and the
        // run stops there, also after 27.
        std::size_t syncs;    // Sync requests the stand-in saw
    };
    // HTTP errors and a FolderSync status end the run at its first request, so no Sync is seen. A
    // bad Sync status shows up after one. An unchanged key is an error only when the page has
    // commands; without them it simply means that nothing is new.
    const Case cases[] = {
        {"401", {{"folders", one}, {"http", 401}}, "同步账号或专用密码无效，或未获得日历访问权限", 0},
        {"403", {{"folders", one}, {"http", 403}}, "同步账号或专用密码无效，或未获得日历访问权限", 0},
        {"449", {{"folders", one}, {"http", 449}}, "日历服务器要求设备管理授权，Quorvelle不会接管设备管理", 0},
        {"500", {{"folders", one}, {"http", 500}}, "Exchange 日历服务器返回 HTTP 500", 0},
        {"a redirect is the answer", {{"folders", one}, {"http", 302}}, "Exchange 日历服务器返回 HTTP 302", 0},
        {"folder status 142", {{"folders", one}, {"status", {{"FolderSync", "142"}}}},
         "日历服务器要求设备管理策略，Quorvelle不会接受远程设备管理；请调整同步授权", 0},
        {"sync status 144", {{"folders", one}, {"status", {{"Sync", "144"}}}},
         "日历服务器要求设备管理策略，Quorvelle不会接受远程设备管理；请调整同步授权", 1},
        {"sync status 3", {{"folders", one}, {"status", {{"Sync", "3"}}}}, "日历同步密钥已失效，请重新刷新", 1},
        {"sync status 7", {{"folders", one}, {"status", {{"Sync", "7"}}}}, "Exchange 日历同步失败（状态 7）", 1},
        {"no calendar", {{"folders", {{{"id", "2"}, {"type", "1"}}}}}, "没有找到可访问的日历，请检查企业微信同步授权", 0},
        {"13 calendars", {{"folders", thirteen}}, "日历数量超过 12 个，暂时无法完整同步", 0},
        {"12 calendars", {{"folders", json(std::vector<json>(thirteen.begin(), thirteen.end() - 1))}}, "", 24},
        {"a 50th page announcing more", {{"folders", one}, {"pages", {{"2", pages_of(50, true)}}}},
         "日历分页过多，尚未完整读取，请缩小同步范围", 50},
        {"50 pages", {{"folders", one}, {"pages", {{"2", pages_of(50, false)}}}}, "", 50},
        {"the key stalls with commands",
         {{"folders", one}, {"pages", {{"2", {{{"key", "1"}}, {{"key", "1"}, {"commands", {add("1", simple("周会"))}}}}}}}},
         "Exchange 日历同步密钥未前进，已保留上次日程，请稍后重试", 2},
        {"the key stays without commands", {{"folders", one}, {"pages", {{"2", {{{"key", "1"}}, {{"key", "1"}}}}}}}, "", 2},
        {"5001 items", {{"folders", one}, {"bulk", {{"2", 5001}}}, {"bulkPage", 200}}, "日历数据过多，暂时无法完整同步", 27},
        {"5000 items", {{"folders", one}, {"bulk", {{"2", 5000}}}, {"bulkPage", 200}}, "", 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scenario(c.scenario);
        const std::size_t before = stand_in.lines_equal("arrived Sync");
        auto result = sync(account());
        EXPECT_EQ(stand_in.lines_equal("arrived Sync") - before, c.syncs);
        if (c.message.empty()) {
            ASSERT_TRUE(result) << result.error();
            // The limit itself must still pass, with no item lost between the 25 pages.
            if (c.name == "5000 items") {
                EXPECT_EQ(count_of(*result, "BEGIN:VEVENT"), 5000u);
            }
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST_F(ActiveSyncStandIn, TransportFailuresShowNoAddressOrPassword) {
    scenario({{"folders", {{{"id", "2"}}}}});
    Connection wrong = account();
    wrong.password = "wrong-pass-7";
    EXPECT_EQ(sync(wrong).error(), "同步账号或专用密码无效，或未获得日历访问权限");

    // A client that does not trust the stand-in's authority, a port nobody listens on, a request
    // cancelled before it leaves.
    std::vector<std::string> messages;
    net::HttpClientOptions untrusting = account_calendar_client_options();
    untrusting.proxy.mode = net::ProxySetting::Mode::None;
    client.emplace(untrusting);
    auto untrusted = sync(account("/eas"));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(), "无法连接 Exchange 日历服务器，请检查地址、证书和网络");
    messages.push_back(untrusted.error());

    Connection closed = account("/eas");
    closed.server = fmt::format("https://127.0.0.1:{}/eas", fakes::closed_loopback_port());
    auto refused = sync(closed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "无法连接 Exchange 日历服务器，请检查地址、证书和网络");

    SetUp();
    // Nothing lowers the flag again, so this has to be the last run of the test.
    cancel = true;
    auto cancelled = sync(account("/eas"));
    ASSERT_FALSE(cancelled);
    // Only the start is fixed, as what follows depends on the transport. That open part is why the
    // text is searched for the address, user and password below.
    EXPECT_TRUE(cancelled.error().starts_with("Exchange 日历请求失败：")) << cancelled.error();
    messages.push_back(cancelled.error());
    for (const std::string& message : messages) {
        EXPECT_EQ(message.find("127.0.0.1"), std::string::npos) << message;
        EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
        EXPECT_EQ(message.find(kUser), std::string::npos) << message;
    }
}

// Every way an item changes between pages, the exceptions of a series, and the zones of both; the text
// is the committed reader fixture (QUORVELLE_UPDATE_FIXTURES=1 writes it anew).
TEST_F(ActiveSyncStandIn, ChangesExceptionsAndZonesMakeTheReaderFixtures) {
    // Wednesdays from 31 January, 01:30 UTC or 09:30 at UTC+8, four times. The second, on 7
    // February, is deleted and the third, on 14 February, starts an hour later. That exception
    // gives no end, so the series' length of one hour has to supply it.
    const json weekly = {
        {"TimeZone", zone(-480)}, {"Subject", "周会"}, {"StartTime", "20240131T013000Z"}, {"EndTime", "20240131T023000Z"},
        {"Reminder", "15"}, {"Recurrence", {{"Type", "1"}, {"Interval", "1"}, {"DayOfWeek", "8"}, {"Occurrences", "4"}}},
        {"Exceptions", {{"Exception", {{{"Deleted", "1"}, {"ExceptionStartTime", "20240207T013000Z"}},
                                       {{"ExceptionStartTime", "20240214T013000Z"}, {"StartTime", "20240214T023000Z"}}}}}}};
    const json visit = {{"TimeZone", zone(-480)}, {"Subject", "客户拜访"}, {"Location", "上海"},
                        {"StartTime", "20240201T060000Z"}, {"EndTime", "20240201T070000Z"}};
    // 16:00 UTC on Friday 1 March is midnight on Saturday 2 March at UTC+8. The day is right only
    // when it is worked out in the item's zone; in UTC it would fall on the Friday.
    const json saturdays = {{"TimeZone", zone(-480)}, {"Subject", "周六值班"}, {"AllDayEvent", "1"},
                            {"StartTime", "20240301T160000Z"}, {"EndTime", "20240302T160000Z"},
                            {"Recurrence", {{"Type", "1"}, {"DayOfWeek", "64"}, {"Until", "20240315T160000Z"}}}};
    // The subject holds a comma, a semicolon, a backslash and a line break, which iCalendar text
    // has to escape. Its zone lies west of UTC, so offsets of both signs occur in one output.
    const json daily = {{"TimeZone", zone(300)}, {"Subject", "a,b;c\\d\n第二行"}, {"StartTime", "20240105T140000Z"},
                        {"EndTime", "20240105T150000Z"}, {"Recurrence", {{"Type", "0"}, {"Occurrences", "3"}}}};
    // 400 characters of three bytes each, 1200 bytes in UTF-8, far beyond the 75 octets iCalendar
    // allows for a line.
    std::string notes;
    for (int i = 0; i < 100; ++i)
        notes += "月度复盘";
    // Week 5 means the last one of the month. 29 January is the fifth Monday, but February's last
    // Monday, the 26th, is only the fourth, so counting to five would miss it.
    const json last_monday = {{"TimeZone", zone(-480)}, {"Subject", "月末复盘"}, {"Body", notes},
                              {"StartTime", "20240129T010000Z"}, {"EndTime", "20240129T020000Z"},
                              {"Recurrence", {{"Type", "3"}, {"DayOfWeek", "2"}, {"WeekOfMonth", "5"}, {"Occurrences", "3"}}}};
    const json cancelled = {{"Subject", "取消的会"}, {"MeetingStatus", "5"}, {"StartTime", "20240110T000000Z"},
                            {"EndTime", "20240110T010000Z"}};
    // Folder 2 announces more after its adds; the next page then changes item 2 and deletes item
    // 3. The change carries only a subject, so everything else has to survive from the add. The
    // mail folder must be left out.
    scenario({{"folders", {{{"id", "2"}, {"type", "8"}}, {{"id", "mail"}, {"type", "2"}}, {{"id", "5"}, {"type", "13"}}}},
              {"pages",
               {{"2",
                 {{{"key", "1"}},
                  {{"key", "2"}, {"more", true}, {"commands", {add("1", weekly), add("2", visit), add("3", simple("删掉"))}}},
                  {{"key", "3"},
                   {"commands", {{{"kind", "Change"}, {"id", "2"}, {"data", {{"Subject", "客户拜访（改）"}}}},
                                 {{"kind", "Delete"}, {"id", "3"}}}}}}},
                {"5", {{{"key", "a"}},
                       {{"key", "b"}, {"commands", {add("7", saturdays), add("8", daily), add("9", last_monday),
                                                    add("10", cancelled)}}}}}}}});
    auto series = sync(account());
    ASSERT_TRUE(series) << series.error();

    // One zone block per offset, ascending, before every event.
    EXPECT_EQ(count_of(*series, "BEGIN:VTIMEZONE"), 2u);
    // The last zone block's end is compared with the first event's start, which covers all the
    // blocks and events between them.
    const std::size_t zones_end = series->rfind("END:VTIMEZONE");
    // The identifier has the opposite sign of Bias: zone(300) becomes -300 and zone(-480) becomes
    // 480.
    EXPECT_LT(series->find("TZID:Quorvelle/WeCom/-300"), series->find("TZID:Quorvelle/WeCom/480"));
    EXPECT_LT(zones_end, series->find("BEGIN:VEVENT"));
    EXPECT_EQ(series->find("UID:2/3"), std::string::npos);

    // The new subject stands beside the place and times of the original add. An event that does
    // not repeat is written in UTC even though its item names a zone.
    const std::string changed = event_with(*series, "UID:2/2");
    EXPECT_NE(changed.find("SUMMARY:客户拜访（改）\r\nLOCATION:上海\r\nDTSTART:20240201T060000Z\r\nDTEND:20240201T070000Z\r\n"),
              std::string::npos) << changed;
    // An exception is found by the start it had in the series, in the series' zone: 01:30 UTC is
    // 09:30 at UTC+8.
    const std::string deleted = event_with(*series, "RECURRENCE-ID;TZID=Quorvelle/WeCom/480:20240207T093000");
    EXPECT_NE(deleted.find("STATUS:CANCELLED\r\n"), std::string::npos) << deleted;
    // RECURRENCE-ID keeps the original 09:30, while the event itself now runs from 10:30 to 11:30.
    const std::string moved = event_with(*series, "RECURRENCE-ID;TZID=Quorvelle/WeCom/480:20240214T093000");
    EXPECT_NE(moved.find("DTSTART;TZID=Quorvelle/WeCom/480:20240214T103000\r\nDTEND;TZID=Quorvelle/WeCom/480:20240214T113000\r\n"),
              std::string::npos) << moved;
    // A moved occurrence is still held, and it must not repeat the series' rule.
    EXPECT_EQ(moved.find("STATUS:CANCELLED"), std::string::npos);
    EXPECT_EQ(moved.find("RRULE"), std::string::npos);

    // The same visit on its own: its item names a zone, but without a series no zone block is
    // written.
    scenario({{"folders", {{{"id", "2"}}}}, {"pages", {{"2", {{{"key", "1"}}, {{"key", "2"}, {"commands", {add("1", visit)}}}}}}}});
    auto single = sync(account());
    ASSERT_TRUE(single) << single.error();
    EXPECT_EQ(single->find("VTIMEZONE"), std::string::npos);

    const std::filesystem::path fixtures = std::filesystem::path(QUORVELLE_FIXTURES) / "activesync" / "ics";
    const std::pair<std::string, std::string> written[] = {{"series.ics", *series}, {"single.ics", *single}};
    for (const auto& [name, text] : written) {
        // Any value of the variable counts, even 0. The file is written before the comparison,
        // which then confirms what reached the disk.
        if (std::getenv("QUORVELLE_UPDATE_FIXTURES") != nullptr)
            fakes::write_file(fixtures / name, text);
        EXPECT_EQ(read_text(fixtures / name), text) << name << " is stale: run with QUORVELLE_UPDATE_FIXTURES=1";
    }
}

// The driver's deadline raises the cancel flag while the stand-in still holds the answer back; the
// request ends at once (not by its own 12 s limit) and the stand-in sees the client hang up.
TEST_F(ActiveSyncStandIn, DeadlineCancelsTheRequestInFlight) {
    // The answer is held back for 60 seconds, longer than the request's 12 and the driver's 45, so
    // it cannot arrive before the cancel.
    scenario({{"folders", {{{"id", "2"}}}}, {"delayMs", 60000}});
    // Keeps the request's own result, because the driver answers with its own timeout text
    // instead.
    Result<std::string> inner;
    const net::HttpClient& shared = *client;
    // Passes on the driver's flag, not the fixture's, since raising that flag at the deadline is
    // what is tested.
    AccountRun run = [&](const Connection& connection, const std::atomic<bool>& flag) {
        ActiveSyncZoneTable zones;
        inner = sync_activesync_account({.client = &shared, .cancel = &flag}, connection, zones);
        return inner;
    };
    // The deadline passes once the request has reached the stand-in.
    DeadlineWait wait = [&](const std::shared_future<void>&, std::chrono::milliseconds) {
        // Waiting for the arrival makes sure that the cancel meets a request in flight and not one
        // still to be sent. Returning false reports the deadline as passed, so the 45 seconds are
        // not spent.
        EXPECT_TRUE(stand_in.wait_for_lines("arrived FolderSync", 1));
        return false;
    };
    AccountSyncDriver driver({.activesync = run, .activesync_deadline = std::chrono::milliseconds(45000), .wait = wait});
    EXPECT_EQ(driver.sync_calendar_account(account()).error(), "Exchange 日历读取超时；上次日程已保留，请稍后重试");
    ASSERT_FALSE(inner);
    // This is the text of the request's own time limit; a different one shows that the cancel
    // ended it.
    EXPECT_NE(inner.error(), "Exchange 日历连接超时");
    const auto logged = requests();
    // One request only: the cancelled FolderSync is neither repeated nor followed by a Sync.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["aborted"], true);
}

}  // namespace
}  // namespace quorvelle::calendar
