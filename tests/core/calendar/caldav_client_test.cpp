/*
 * Runs the CalDAV client against scripted TLS peers on loopback and checks both the calendar it
 * assembles and the requests it sends. Small builders nest into one another to make the XML:
 * properties go into a propstat, propstats into a response, responses into a multistatus, and ok()
 * wraps that as an HTTP answer. The fixture looks each request up in a route table that the test
 * fills before it calls sync(). The tests after the fixture's need no peer and call the XML
 * reader, the status line parser, the component extractor, the base address rule and the provider
 * dispatch directly.
 */
#include "calendar/caldav_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"

namespace quorvelle::calendar {
namespace {

const std::string kOtherSite = "日历服务器返回了其他站点的地址，请填写官方同步服务器地址";

// Binds the prefixes d and c for all the fragments below, which are not readable XML without this
// root.
std::string multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" "
           "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" +
           responses + "</d:multistatus>";
}

// A code other than 200 marks the properties inside as refused, the way a server reports one it
// does not have.
std::string propstat(const std::string& props, int code = 200) {
    return fmt::format("<d:propstat><d:prop>{}</d:prop><d:status>HTTP/1.1 {} X</d:status></d:propstat>", props, code);
}

std::string response(const std::string& href, const std::string& propstats) {
    return fmt::format("<d:response><d:href>{}</d:href>{}</d:response>", href, propstats);
}

std::string calendar_at(const std::string& href) {
    return response(href, propstat("<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"));
}

// Lines end in LF alone, so CRLF in a sync result shows that the client converted them.
std::string event_text(const std::string& uid) {
    return fmt::format("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:{}\nEND:VEVENT\nEND:VCALENDAR\n", uid);
}

// CDATA carries the event text as it is, with no escaping of its characters.
std::string event_at(const std::string& href, const std::string& uid) {
    return response(href, propstat("<d:getetag>\"1\"</d:getetag><c:calendar-data><![CDATA[" + event_text(uid) +
                                   "]]></c:calendar-data>"));
}

// An event with an etag but no calendar data, which makes the client ask for the body in a
// multiget.
std::string bare_event_at(const std::string& href) {
    return response(href, propstat("<d:getetag>\"1\"</d:getetag>"));
}

std::string ok(const std::string& xml) {
    return fakes::http_answer(207, xml, {"Content-Type: application/xml; charset=utf-8"});
}

std::string redirect(const std::string& location) {
    return fakes::http_answer(302, "", {"Location: " + location});
}

// A CalDAV peer answering by "METHOD target depth"; anything unscripted is a 404.
class CaldavPeerTest : public ::testing::Test {
  protected:
    using Route = std::function<std::string(const fakes::PeerRequest&)>;

    void SetUp() override {
        certificates_ = fakes::make_test_certificates(folder_.path() / "tls");
        peer_ = std::make_unique<fakes::ScriptedPeer>(certificates_, [this](const fakes::PeerRequest& request) {
            // Looked up at request time, so a test can add or replace routes after SetUp. The
            // depth is part of the key: a request with the wrong Depth header finds no route and
            // gets the 404.
            const auto found = routes_.find(request.method + " " + request.target + " " + request.header("Depth"));
            return found == routes_.end() ? fakes::http_answer(404, "") : found->second(request);
        });
        // The options get the CA file of the certificates made above, the same set the peer
        // presents.
        auto made = net::HttpClient::create(account_calendar_client_options({certificates_.ca_file}));
        ASSERT_TRUE(made) << made.error();
        client_.emplace(std::move(*made));
    }

    void route(const std::string& key, std::string answer) {
        // The lambda keeps its own copy of the answer, because the parameter is gone when the peer
        // calls it. A second call with the same key replaces the first answer.
        routes_[key] = [answer](const fakes::PeerRequest&) { return answer; };
    }
    // For answers that depend on the request, such as a REPORT that may be a query or a multiget.
    void route(const std::string& key, Route answer) { routes_[key] = std::move(answer); }

    // "/" names a principal, the principal a home set, the home set one calendar.
    void script_discovery(const std::string& calendars = calendar_at("/cal/work/")) {
        // The root has a principal but answers 404 for the home set, so the client can't skip the
        // second step.
        route("PROPFIND / 0", ok(multistatus(response(
                                  "/", propstat("<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>") +
                                           propstat("<c:calendar-home-set/>", 404)))));
        route("PROPFIND /p/ 0",
              ok(multistatus(response("/p/", propstat("<c:calendar-home-set><d:href>/cal/</d:href></c:calendar-home-set>")))));
        // At depth 1 a collection lists itself as well. That first entry is a collection but no
        // calendar, so it must not be queried for events.
        route("PROPFIND /cal/ 1", ok(multistatus(response("/cal/", propstat("<d:resourcetype><d:collection/></d:resourcetype>")) +
                                                 calendars)));
    }

    // The blanks around the user name are deliberate: the Authorization header is expected to hold
    // the name without them.
    Connection connection(const std::string& path = "/") const {
        return {.provider = "feishu", .server = peer_->origin() + path, .username = " user ", .password = "secret"};
    }

    Result<std::string> sync(const std::string& path = "/") {
        return sync_caldav_account(&*client_, connection(path), CaldavSettings{});
    }

    std::vector<fakes::PeerRequest> requests() const { return peer_->requests(); }

    fakes::TempFolder folder_;
    fakes::TestCertificates certificates_;
    // The peer's handler reads routes_ through this. Members are destroyed in reverse order, so
    // declaring peer_ after routes_ means the peer goes first and can't look into a dead map.
    std::map<std::string, Route> routes_;
    std::unique_ptr<fakes::ScriptedPeer> peer_;
    std::optional<net::HttpClient> client_;
};

TEST_F(CaldavPeerTest, DiscoversPrincipalThenHomeSetThenCalendarsAndAssemblesTheirEvents) {
    script_discovery();
    route("REPORT /cal/work/ 1", ok(multistatus(event_at("/cal/work/a.ics", "a"))));
    auto text = sync();
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text,
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvelle//Calendar//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n");

    const auto sent = requests();
    // Three PROPFINDs, for the root, the principal and the home set, and then one REPORT for the
    // only calendar.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].target, "/");
    EXPECT_EQ(sent[1].target, "/p/");
    EXPECT_EQ(sent[2].target, "/cal/");
    // Pins the exact length of the PROPFIND body, so a change to the properties asked for shows up
    // here. The same body must serve the root and the home set, and only the Depth header differs.
    EXPECT_EQ(sent[0].body.size(), 203u);
    EXPECT_EQ(sent[0].body, sent[2].body);
    for (const auto& request : sent) {
        EXPECT_EQ(request.header("Authorization"), net::basic_auth_header("user", "secret"));
        EXPECT_EQ(request.header("Content-Type"), "application/xml; charset=utf-8");
    }
    const auto now = std::chrono::system_clock::now();
    // Both ends of the window are cut to whole UTC days: 93 days back and 366 ahead of today, each
    // at 000000Z.
    auto day = [](auto at) { return fmt::format("{:%Y%m%d}T000000Z", std::chrono::floor<std::chrono::days>(at)); };
    EXPECT_NE(sent[3].body.find(fmt::format("<c:time-range start=\"{}\" end=\"{}\"/>",
                                            day(now - std::chrono::days(93)), day(now + std::chrono::days(366)))),
              std::string::npos)
        << sent[3].body;
}

TEST_F(CaldavPeerTest, ACollectionAddressIsThatCalendarAloneWithoutAskingThePrincipal) {
    route("PROPFIND /cal/work/ 0", ok(multistatus(calendar_at("/cal/work/"))));
    route("REPORT /cal/work/ 1", ok(multistatus(event_at("/cal/work/a.ics", "a"))));
    auto text = sync("/cal/work/");
    ASSERT_TRUE(text) << text.error();
    const auto sent = requests();
    // The address itself answers as a calendar at depth 0, so one PROPFIND and one REPORT are
    // enough. A third request would mean that the client went looking for a principal.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "REPORT");
}

TEST_F(CaldavPeerTest, RedirectsStayOnTheAccountsOriginAndAreFollowedTwiceAtMost) {
    // Answers every request with a valid calendar, so a client that did go there would meet no
    // error to stop it, and the request would be on record.
    fakes::ScriptedPeer elsewhere(certificates_, [](const fakes::PeerRequest&) {
        return ok(multistatus(calendar_at("/x/")));
    });
    struct Case {
        std::string name;
        // Run inside the loop after the routes are cleared, so each case starts from an empty
        // table.
        std::function<void()> script;
        std::string error;  // empty: the sync passes
    };
    const std::string home = peer_->origin();
    const Case cases[] = {
        {"redirect to another origin", [&] { route("PROPFIND / 0", redirect(elsewhere.origin() + "/")); }, kOtherSite},
        {"home set on another origin",
         [&] {
             route("PROPFIND / 0", ok(multistatus(response(
                                       "/", propstat("<c:calendar-home-set><d:href>" + elsewhere.origin() +
                                                     "/cal/</d:href></c:calendar-home-set>")))));
         },
         kOtherSite},
        {"plain http on the same host", [&] { route("PROPFIND / 0", redirect("http://127.0.0.1:" + std::to_string(peer_->port()) + "/")); }, kOtherSite},
        {"two redirects",
         [&] {
             route("PROPFIND / 0", redirect("/one"));
             // One redirect is a relative path and the other a full address on the account's own
             // origin. Both are allowed, and the calendar behind them is read as usual.
             route("PROPFIND /one 0", redirect(home + "/cal/work/"));
             route("PROPFIND /cal/work/ 0", ok(multistatus(calendar_at("/cal/work/"))));
             route("REPORT /cal/work/ 1", ok(multistatus(event_at("/cal/work/a.ics", "a"))));
         },
         ""},
        {"a third redirect",
         [&] {
             // The hops to /one and /two use up the two that are allowed, so the redirect from
             // /two is the third and is refused. /cal/work/ has no route here, as it must not be
             // asked.
             route("PROPFIND / 0", redirect("/one"));
             route("PROPFIND /one 0", redirect("/two"));
             route("PROPFIND /two 0", redirect("/cal/work/"));
         },
         "日历服务器跳转次数过多"},
        {"no Location", [&] { route("PROPFIND / 0", fakes::http_answer(301, "")); }, "日历服务器跳转信息不完整"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the routes of an earlier case, such as its calendar at /cal/work/, would
        // still answer in a later one.
        routes_.clear();
        c.script();
        auto text = sync();
        // A passing sync compares as the empty string, so one line checks both outcomes.
        EXPECT_EQ(text ? "" : text.error(), c.error);
    }
    // Nothing, and so no password, went to the other origin.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(CaldavPeerTest, StatusesAndHostileBodiesEndTheSyncWithOneMessage) {
    struct Case {
        std::string name;
        // The whole raw HTTP answer to the first PROPFIND, which is where each of these syncs
        // ends.
        std::string answer;
        std::string error;
    };
    // One byte over the limit: 2 * 1024 * 1024 + 1 = 2097153.
    const std::string big(2097153, 'x');
    // The cut document stops after 150 characters, while the root element is still open. The
    // undeclared body has no Content-Length and ends when the connection closes, so the limit has
    // to be applied while reading. The cut body promises 900 bytes and sends 14, which is a
    // transport error and not an XML one.
    const Case cases[] = {
        {"401", fakes::http_answer(401, ""), "同步账号或专用密码无效（HTTP 401）"},
        {"403", fakes::http_answer(403, ""), "当前账号没有该日历的读取权限（HTTP 403）"},
        {"500", fakes::http_answer(500, ""), "日历服务器返回 HTTP 500"},
        {"DOCTYPE", ok("<!DOCTYPE d [<!ENTITY a \"b\">]><d:multistatus xmlns:d=\"DAV:\"/>"), "日历服务器返回了不支持的 XML 声明"},
        {"nbsp", ok(multistatus("<d:response><d:href>/&nbsp;</d:href></d:response>")), "日历服务器返回了不支持的 XML 实体"},
        {"surrogate", ok(multistatus("<d:response><d:href>/&#xD800;</d:href></d:response>")), "日历文本转义有误"},
        {"cut document", ok(multistatus(calendar_at("/c/")).substr(0, 150)), "日历服务器响应不完整"},
        {"not UTF-8", ok(multistatus("<d:response><d:href>/\xff</d:href></d:response>")), "日历服务器返回了无效的 UTF-8"},
        {"no multistatus", ok("<html/>"), "服务器没有返回 CalDAV 日历结果"},
        {"over 2 MiB, declared", ok(big), "日历响应超过 2 MB"},
        {"over 2 MiB, undeclared", "HTTP/1.1 207 Multi\r\nConnection: close\r\n\r\n" + big, "日历响应超过 2 MB"},
        {"cut body", "HTTP/1.1 207 Multi\r\nContent-Length: 900\r\n\r\n<d:multistatus", "日历服务器响应读取中断（RESPONSE_READ_ERROR）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        route("PROPFIND / 0", c.answer);
        auto text = sync();
        EXPECT_EQ(text ? "" : text.error(), c.error);
    }
}

TEST_F(CaldavPeerTest, BodiesLeftOutAreFetchedInMultigetsOfAHundred) {
    script_discovery();
    std::string listed;
    for (int i = 0; i < 150; ++i)
        listed += bare_event_at(fmt::format("/cal/work/e{}.ics", i));
    // The query and the multigets go to the same address at the same depth, so only the body tells
    // them apart. The query lists 150 events without data, and a multiget returns data for just
    // the hrefs it names.
    route("REPORT /cal/work/ 1", [&](const fakes::PeerRequest& request) {
        if (request.body.find("calendar-query") != std::string::npos)
            return ok(multistatus(listed));
        std::string found;
        for (int i = 0; i < 150; ++i) {
            const std::string href = fmt::format("/cal/work/e{}.ics", i);
            // Looks for the whole element, so an href counts only if the client sent it exactly as
            // it was listed.
            if (request.body.find("<d:href>" + href + "</d:href>") != std::string::npos)
                found += event_at(href, std::to_string(i));
        }
        return ok(multistatus(found));
    });
    auto text = sync();
    ASSERT_TRUE(text) << text.error();
    const auto sent = requests();
    // Three discovery requests, one query, and two multigets for 150 events: 100 in the first and
    // the remaining 50 in the second.
    ASSERT_EQ(sent.size(), 6u);
    auto hrefs = [](const std::string& body) {
        std::size_t count = 0;
        // Starting again at at + 1 moves past the match just counted; from at itself the same one
        // would be found forever.
        for (std::size_t at = body.find("<d:href>"); at != std::string::npos; at = body.find("<d:href>", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(hrefs(sent[4].body), 100u);
    EXPECT_EQ(hrefs(sent[5].body), 50u);
    EXPECT_NE(text->find("UID:149\r\n"), std::string::npos);
}

TEST_F(CaldavPeerTest, EventListLimitsAndMultigetFailures) {
    // The same answer has two meanings. In the query, a 404 for the calendar data leaves the event
    // pending for a multiget; in the multiget it is final and ends the sync with that code.
    const std::string missing_body = response("/cal/work/a.ics", propstat("<c:calendar-data/>", 404));
    struct Case {
        std::string name;
        std::string calendars;
        std::string query;
        // Null where the sync must end, or has nothing pending, before a multiget. Calling it then
        // would throw std::bad_function_call.
        std::function<std::string(const std::string& body)> multiget;
        std::string error;
    };
    // Twelve calendars are the most an account may have, and the case with one more is refused.
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += calendar_at(fmt::format("/cal/{}/", i));
    // One more than the 5000 events allowed. The sync must stop at the query, since that case has
    // no multiget to call.
    std::string pending;
    for (int i = 0; i < 5001; ++i)
        pending += bare_event_at(fmt::format("/cal/work/{}.ics", i));
    // Holds four hrefs, a to d. The multiget answers for b alone, which leaves the three that the
    // message counts.
    const std::string three_events = bare_event_at("/cal/work/a.ics") + bare_event_at("/cal/work/b.ics") +
                                     bare_event_at("/cal/work/c.ics") + bare_event_at("/cal/work/d.ics");
    // A multiget answer is matched by address. One for z.ics does not stand in for a.ics, so a.ics
    // is still reported as left out, while an href on another site ends the sync at once. A status
    // set directly on a response, such as 410, is a failure of that item.
    const Case cases[] = {
        {"404 for calendar-data: pending in the query, refused in the multiget", calendar_at("/cal/work/"),
         missing_body, [&](const std::string&) { return ok(multistatus(missing_body)); },
         "日程正文读取失败（HTTP 404），请核对日历同步授权"},
        {"a multiget leaving 3 out", calendar_at("/cal/work/"), three_events,
         [](const std::string&) { return ok(multistatus(event_at("/cal/work/b.ics", "b"))); },
         "日历服务器遗漏了 3 项日程正文"},
        {"a multiget answer for another address counts nothing", calendar_at("/cal/work/"), bare_event_at("/cal/work/a.ics"),
         [](const std::string&) { return ok(multistatus(event_at("/cal/work/z.ics", "z"))); },
         "日历服务器遗漏了 1 项日程正文"},
        {"a multiget href on another site", calendar_at("/cal/work/"), bare_event_at("/cal/work/a.ics"),
         [](const std::string&) { return ok(multistatus(event_at("https://elsewhere.test/a.ics", "z"))); }, kOtherSite},
        {"an item status", calendar_at("/cal/work/"),
         "<d:response><d:href>/cal/work/a.ics</d:href><d:status>HTTP/1.1 410 Gone</d:status></d:response>", nullptr,
         "日程读取失败（HTTP 410）"},
        {"12 calendars", twelve, "", nullptr, ""},
        {"13 calendars", twelve + calendar_at("/cal/12/") + calendar_at("/cal/0/"), "", nullptr,
         "该账号的日历过多，请填写单个日历的地址"},
        {"5001 pending", calendar_at("/cal/work/"), pending, nullptr, "日历日程超过 5000 项，暂时无法完整读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        routes_.clear();
        script_discovery(c.calendars);
        route("REPORT /cal/work/ 1", [&](const fakes::PeerRequest& request) {
            if (request.body.find("calendar-query") != std::string::npos)
                return ok(multistatus(c.query));
            return c.multiget(request.body);
        });
        // Covers /cal/0/ to /cal/12/ with empty results, so the case of twelve calendars also
        // shows that an account without events passes.
        for (int i = 0; i < 13; ++i)
            route(fmt::format("REPORT /cal/{}/ 1", i), ok(multistatus("")));
        auto text = sync();
        EXPECT_EQ(text ? "" : text.error(), c.error);
    }
}

TEST(CaldavXml, ReadsRecordsByLocalNameAndRefusesWhatItCannotTrust) {
    // Text pieces join; a failed propstat drops the calendar data it carried.
    auto read = read_multistatus(
        "<?xml version=\"1.0\"?><!-- c --><?pi x?><m:multistatus xmlns:m=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
        "<m:response><m:href>/a&amp;<![CDATA[b]]>&#x63;</m:href><m:status>HTTP/1.1 200 OK</m:status>"
        "<m:propstat><m:prop><m:current-user-principal><m:href>/p/</m:href></m:current-user-principal>"
        "<C:calendar-home-set><m:href>/h/</m:href></C:calendar-home-set>"
        "<m:resourcetype><m:collection/><C:calendar/></m:resourcetype><C:calendar-data>kept</C:calendar-data></m:prop>"
        "<m:status>HTTP/1.1 200 OK</m:status></m:propstat></m:response>"
        "<response><href>/b</href><propstat><prop><calendar-data>dropped</calendar-data></prop>"
        "<status>HTTP/1.1 404 Not Found</status></propstat><propstat><prop><x><calendar/></x></prop>"
        "<status>HTTP/1.1 403 No</status></propstat></response></m:multistatus>");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 2u);
    const DavRecord& first = (*read)[0];
    // Three pieces make this text: the entity gives an ampersand, the CDATA section gives b, and
    // &#x63; is the letter c.
    EXPECT_EQ(first.href, "/a&bc");
    EXPECT_EQ(first.principal, "/p/");
    EXPECT_EQ(first.home_set, "/h/");
    EXPECT_EQ(first.calendar_data, "kept");
    EXPECT_EQ(first.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(first.propstat_code, 200);
    EXPECT_TRUE(first.is_calendar);
    // This response has no prefixes at all and is still read, because names count without them.
    // Its data sat in the 404 propstat and is dropped, the code is that of the later propstat, and
    // a calendar element inside x, not inside resourcetype, makes no calendar.
    const DavRecord& second = (*read)[1];
    EXPECT_EQ(second.calendar_data, "");
    EXPECT_EQ(second.propstat_code, 403);
    EXPECT_FALSE(second.is_calendar);

    const std::string good = multistatus(calendar_at("/c/") + event_at("/c/a.ics", "a"));
    struct Case {
        std::string text;
        std::string error;
    };
    // Each group of errors has its own message: declarations, unknown entities, bad character
    // references, encoding, broken markup, an early end and a wrong root. 1114112 is 0x110000, one
    // past the last Unicode code point, and 0xD800 is half of a surrogate pair.
    std::vector<Case> cases = {
        {"<!DOCTYPE x><d:multistatus xmlns:d=\"DAV:\"/>", "日历服务器返回了不支持的 XML 声明"},
        {"<d:multistatus xmlns:d=\"DAV:\"><!ENTITY x \"y\"></d:multistatus>", "日历服务器返回了不支持的 XML 声明"},
        {"<d:multistatus xmlns:d=\"DAV:\">&nbsp;</d:multistatus>", "日历服务器返回了不支持的 XML 实体"},
        {"<d:multistatus xmlns:d=\"DAV:\" a=\"&nbsp;\"/>", "日历服务器返回了不支持的 XML 实体"},
        {"<d:multistatus xmlns:d=\"DAV:\">&#xD800;</d:multistatus>", "日历文本转义有误"},
        {"<d:multistatus xmlns:d=\"DAV:\">&#1114112;</d:multistatus>", "日历文本转义有误"},
        {"<d:multistatus xmlns:d=\"DAV:\">&#xZ;</d:multistatus>", "日历文本转义有误"},
        {"<d:multistatus xmlns:d=\"DAV:\">&#0;</d:multistatus>", "日历文本转义有误"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d:multistatus xmlns:d=\"DAV:\"/>", "日历文本编码有误"},
        {"<d:multistatus xmlns:d=\"DAV:\"><a></b></d:multistatus>", "日历服务器返回了无法读取的 XML"},
        {"<d:multistatus xmlns:d=\"DAV:\">a & b</d:multistatus>", "日历服务器返回了无法读取的 XML"},
        {"<d:multistatus xmlns:d=\"DAV:\"/><second/>", "日历服务器返回了无法读取的 XML"},
        {"<d:multistatus xmlns:d=\"DAV:\"><a b=\"<\"/></d:multistatus>", "日历服务器返回了无法读取的 XML"},
        {"", "日历服务器响应不完整"},
        {"<html><body/></html>", "服务器没有返回 CalDAV 日历结果"},
    };
    // Cut anywhere, the document is incomplete rather than malformed.
    for (std::size_t at = 1; at < good.size(); at += 7)
        cases.push_back({good.substr(0, at), "日历服务器响应不完整"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = read_multistatus(c.text);
        EXPECT_EQ(result ? "" : result.error(), c.error);
    }
    // The uncut text passes, so the failures of its prefixes come from the cut alone.
    EXPECT_TRUE(read_multistatus(good));
}

TEST(CaldavStatusLine, ReadsTheSecondWordAsAnUnsigned16BitCode) {
    // Blanks and tabs both separate words, and a plus sign is accepted. 65535 is the largest value
    // that fits; 65536, a minus sign or a stray letter gives no code at all, not a clamped or
    // partly read one. The range of real HTTP codes is not checked.
    const std::pair<std::string, std::optional<std::uint16_t>> cases[] = {
        {"HTTP/1.1 404 Not Found", 404}, {"  HTTP/1.1\t+207 Multi", 207}, {"HTTP/1.1 65535", 65535},
        {"HTTP/1.1 65536 x", std::nullopt}, {"HTTP/1.1 -1 x", std::nullopt}, {"HTTP/1.1 20x x", std::nullopt},
        {"HTTP/1.1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [line, code] : cases)
        EXPECT_EQ(parse_status_line_code(line), code) << line;
}

TEST(CaldavComponents, KeepsEventAndZoneBlocksWholeWithCrLf) {
    std::string components;
    // The input mixes LF and CRLF line ends. VERSION and X-SKIP lie outside the blocks and are
    // left out, and the alarm is carried along inside its event instead of becoming a block of its
    // own.
    ASSERT_TRUE(extract_ics_components(
        components, "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTIMEZONE\nTZID:X\nEND:VTIMEZONE\nX-SKIP:1\nBEGIN:VEVENT\r\n"
                    "UID:a\nBEGIN:VALARM\nTRIGGER:-PT5M\nEND:VALARM\nEND:VEVENT\nEND:VCALENDAR\n"));
    EXPECT_EQ(components,
              "BEGIN:VTIMEZONE\r\nTZID:X\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:a\r\nBEGIN:VALARM\r\n"
              "TRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n");

    std::string open;
    // END:VCALENDAR arrives while the alarm and the event are both open, so the event is refused
    // and not closed early.
    auto cut = extract_ics_components(open, "BEGIN:VCALENDAR\nBEGIN:VEVENT\nBEGIN:VALARM\nEND:VCALENDAR\n");
    EXPECT_EQ(cut ? "" : cut.error(), "日历中的日程内容不完整");
    auto not_ics = extract_ics_components(open, "<html/>");
    EXPECT_EQ(not_ics ? "" : not_ics.error(), "收到的内容不是 iCalendar（.ics）日历");
    // The text handed in is added to and counts toward the limit, so several calendars share one
    // allowance. Only 10 bytes are left here, and BEGIN:VEVENT with its CRLF already takes 14.
    std::string full(kMaxComponentText - 10, 'x');
    auto over = extract_ics_components(full, event_text("a"));
    EXPECT_EQ(over ? "" : over.error(), "日历数据超过 2 MB");
}

TEST(CaldavBaseUrl, DingtalkRootOnItsHostIsTheWellKnownAddress) {
    const CaldavSettings settings{.dingtalk_host = "dav.example.test"};
    // The path must be the root or /dav, with or without a final slash, and there must be no
    // query. The host is compared without regard to case, but the result keeps the spelling and
    // the port of the input. A deeper path, another host or another provider leaves the address as
    // it is.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"dingtalk", "https://dav.example.test/", "https://dav.example.test/.well-known/caldav"},
        {"dingtalk", "https://DAV.example.test:8443/dav", "https://DAV.example.test:8443/.well-known/caldav"},
        {"dingtalk", "https://dav.example.test/dav/", "https://dav.example.test/.well-known/caldav"},
        {"dingtalk", "https://dav.example.test/dav/x", "https://dav.example.test/dav/x"},
        {"dingtalk", "https://dav.example.test/?a=1", "https://dav.example.test/?a=1"},
        {"dingtalk", "https://other.test/", "https://other.test/"},
        {"feishu", "https://dav.example.test/", "https://dav.example.test/"},
    };
    for (const auto& [provider, server, base] : cases)
        EXPECT_EQ(caldav_base_url(provider, server, settings), base) << server;
}

TEST(CaldavAccountSync, OtherProvidersGoToTheirOwnSyncOrAreNotAvailable) {
    // Built without a second sync to hand over to, so a provider it does not serve itself gets the
    // message that sync is unavailable.
    CaldavAccountSync alone(CaldavSettings{});
    const Connection wecom{.provider = "wecom", .server = "https://h/", .username = "u", .password = "p"};
    auto answer = alone.sync_calendar_account(wecom);
    EXPECT_EQ(answer ? "" : answer.error(), "日历账号同步暂不可用");

    struct Other final : CalendarAccountSync {
        // Echoes the provider, which proves that the connection reached this object unchanged in
        // that field.
        Result<std::string> sync_calendar_account(const Connection& c) override { return "from " + c.provider; }
    };
    CaldavAccountSync routed(CaldavSettings{}, std::make_shared<Other>());
    EXPECT_EQ(routed.sync_calendar_account(wecom).value_or(""), "from wecom");
    // A feishu account is not passed to Other even though one is set. The client checks the
    // address itself and refuses it for its http scheme.
    auto bad = routed.sync_calendar_account({.provider = "feishu", .server = "http://h/", .username = "u", .password = "p"});
    EXPECT_EQ(bad ? "" : bad.error(), "请输入不含凭据的 HTTPS 日历服务器地址");
}

}  // namespace
}  // namespace quorvelle::calendar
