// The CalDAV client against a real Radicale on loopback, with its own TLS and a user of its own.
#include "calendar/caldav_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the server
// inherits the environment of the test.
extern char** environ;

namespace quorvelle::calendar {
namespace {

// Walks PATH by hand and returns a full path, because posix_spawn, unlike posix_spawnp, does not
// search for the program. An unset PATH counts as empty and finds nothing.
std::optional<std::filesystem::path> find_radicale() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? "" : path;
    while (!rest.empty()) {
        // For the last entry there is no colon, so colon is npos and substr takes all that is
        // left. The loop then ends, because rest becomes empty below.
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "radicale";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    return std::nullopt;
}

std::string day(int offset) {
    const auto at = std::chrono::system_clock::now() + std::chrono::days(offset);
    return fmt::format("{:%Y%m%d}", std::chrono::floor<std::chrono::days>(at));
}

// A one-day event `offset` days from today, its lines ending in LF only; the future one has an alarm.
std::string event(const std::string& uid, int offset, bool alarm = false) {
    std::string text = fmt::format(
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:{0}\nDTSTAMP:20240101T000000Z\n"
        "DTSTART;VALUE=DATE:{1}\nDTEND;VALUE=DATE:{2}\nSUMMARY:{0}\n",
        uid, day(offset), day(offset + 1));
    // Added before END:VEVENT, so the alarm is nested in the event.
    if (alarm)
        text += "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:soon\nTRIGGER:-PT15M\nEND:VALARM\n";
    return text + "END:VEVENT\nEND:VCALENDAR\n";
}

// Each test gets a server of its own, with a separate port, folder and set of collections, so what
// one test stores can't reach another.
class RadicaleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto radicale = find_radicale();
        // A skip in SetUp keeps the test body from running, but TearDown still runs and finds pid_
        // at 0.
        if (!radicale)
            GTEST_SKIP() << "radicale is not installed (scripts/deps.sh installs the Debian package)";
        certificates_ = fakes::make_test_certificates(folder_.path() / "tls");
        port_ = fakes::closed_loopback_port();
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the server starts. The same holds for the config below.
        std::ofstream(folder_.path() / "users") << "user:secret\n";
        std::ofstream(folder_.path() / "config") << fmt::format(
            "[server]\nhosts = 127.0.0.1:{}\nssl = True\ncertificate = {}\nkey = {}\n"
            "[auth]\ntype = htpasswd\nhtpasswd_filename = {}\nhtpasswd_encryption = plain\n"
            "[rights]\ntype = owner_only\n[storage]\nfilesystem_folder = {}\n[web]\ntype = none\n"
            "[logging]\nlevel = warning\n",
            port_, certificates_.cert_file.string(), certificates_.key_file.string(),
            (folder_.path() / "users").string(), (folder_.path() / "collections").string());
        // Named strings, because argv holds bare pointers into them and they must live until the
        // spawn. The list has to end in a null pointer.
        const std::string program = radicale->string();
        const std::string config = (folder_.path() / "config").string();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--config"),
                                   const_cast<char*>(config.c_str()), nullptr};
        ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

        auto made = net::HttpClient::create(account_calendar_client_options({certificates_.ca_file}));
        ASSERT_TRUE(made) << made.error();
        client_.emplace(std::move(*made));
        // Radicale takes a moment to listen; the principal is made on its user's first request.
        bool up = false;
        // Up to 300 tries with 50 ms between them give the server about 15 seconds. A refused
        // connection makes send() return nothing, which counts as 0 and so as not up yet.
        for (int attempt = 0; attempt < 300 && !up; ++attempt) {
            up = send("PROPFIND", "/", "").value_or(0) == 207;
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(up) << "radicale did not answer on port " << port_;

        const std::string calendar = "<?xml version=\"1.0\"?><c:mkcalendar xmlns:d=\"DAV:\" "
                                     "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"/>";
        // send() gives an optional, so a request that fails in transport compares unequal to 201
        // and stops the set-up too.
        ASSERT_EQ(send("MKCALENDAR", "/user/work/", calendar), 201);
        ASSERT_EQ(send("MKCALENDAR", "/user/home/", calendar), 201);
        // The offsets lie around the client's window of 93 days back and 366 ahead: -200 falls
        // outside, while -90, 300 and 1 are inside.
        ASSERT_EQ(send("PUT", "/user/work/old.ics", event("old", -200)), 201);
        ASSERT_EQ(send("PUT", "/user/work/recent.ics", event("recent", -90)), 201);
        ASSERT_EQ(send("PUT", "/user/work/ahead.ics", event("ahead", 300, true)), 201);
        ASSERT_EQ(send("PUT", "/user/home/home.ics", event("home", 1)), 201);
    }

    void TearDown() override {
        // The check matters: kill with pid 0 would signal the whole process group of the test.
        // Waiting for the exit reaps the child and makes sure that it no longer uses the folder,
        // which is removed after this.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Sends one request as the account's user and returns its status, or nothing if no answer
    // came. The response body is dropped, so a caller can check only the code.
    std::optional<long> send(const std::string& method, const std::string& path, const std::string& body) {
        net::HttpRequest request;
        request.method = method;
        request.url = origin() + path;
        request.headers = {{"Authorization", net::basic_auth_header("user", "secret")}, {"Depth", "0"}};
        if (method == "PUT")
            request.headers.emplace_back("Content-Type", "text/calendar; charset=utf-8");
        request.body = body;
        auto sent = client_->send(request, [](std::string_view) { return true; });
        if (!sent)
            return std::nullopt;
        return sent->head.status;
    }

    std::string origin() const { return fmt::format("https://127.0.0.1:{}", port_); }

    Result<std::string> sync(const std::string& path, const std::string& password = "secret",
                             const std::string& provider = "feishu", CaldavSettings settings = {}) {
        const Connection connection{.provider = provider, .server = origin() + path, .username = "user", .password = password};
        return sync_caldav_account(&*client_, connection, settings);
    }

    // Destroyed last, since members go in reverse order, so the certificates and the server's
    // files outlive the client.
    fakes::TempFolder folder_;
    fakes::TestCertificates certificates_;
    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
    std::optional<net::HttpClient> client_;
};

TEST_F(RadicaleTest, ReadsTheAccountsEventsInTheWindowAroundToday) {
    // "/" names only the principal, which names the home set: every calendar of the account.
    auto all = sync("/");
    ASSERT_TRUE(all) << all.error();
    // 200 days back is before the window, so this event must be missing although it sits in the
    // same calendar as two that are found.
    EXPECT_EQ(all->find("UID:old\r\n"), std::string::npos);
    EXPECT_NE(all->find("UID:recent\r\n"), std::string::npos);
    EXPECT_NE(all->find("UID:ahead\r\n"), std::string::npos);
    EXPECT_NE(all->find("UID:home\r\n"), std::string::npos);
    EXPECT_TRUE(all->starts_with("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvelle//Calendar//EN\r\n"));
    EXPECT_TRUE(all->ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n"));
    // The text starts with BEGIN, so a line end is never at position 0 and at - 1 is a valid
    // index.
    for (std::size_t at = all->find('\n'); at != std::string::npos; at = all->find('\n', at + 1))
        ASSERT_EQ((*all)[at - 1], '\r') << "a line ends in LF alone at " << at;
    // The alarm stays inside its event.
    const std::size_t ahead = all->find("UID:ahead\r\n");
    // Searches backward from the UID for the start of that same event. The events come in no fixed
    // order, so a search from the front could find another one.
    const std::size_t begin = all->rfind("BEGIN:VEVENT\r\n", ahead);
    const std::size_t end = all->find("END:VEVENT\r\n", ahead);
    const std::size_t alarm = all->find("BEGIN:VALARM\r\n", begin);
    ASSERT_NE(alarm, std::string::npos);
    EXPECT_LT(alarm, end);
    EXPECT_LT(all->find("END:VALARM\r\n", alarm), end);

    // A collection address is that calendar alone.
    auto work = sync("/user/work/");
    ASSERT_TRUE(work) << work.error();
    EXPECT_NE(work->find("UID:ahead\r\n"), std::string::npos);
    // The home calendar belongs to the same user, so its absence shows that the client did not go
    // up to the principal.
    EXPECT_EQ(work->find("UID:home\r\n"), std::string::npos);
}

TEST_F(RadicaleTest, AWrongPasswordIsTheAccountsMessage) {
    auto refused = sync("/", "wrong");
    // The message comes from a real server's 401 and must read the same as for a scripted one.
    EXPECT_EQ(refused ? "" : refused.error(), "同步账号或专用密码无效（HTTP 401）");
}

TEST_F(RadicaleTest, DingtalkOnItsHostStartsAtTheWellKnownAddressAndFollowsTheRedirect) {
    // The host is given without a port and still matches an origin that has one.
    const CaldavSettings settings{.dingtalk_host = "127.0.0.1"};
    EXPECT_EQ(caldav_base_url("dingtalk", origin() + "/", settings), origin() + "/.well-known/caldav");
    // The server redirects the well-known address on its own origin, and discovery goes on from
    // there. Finding the home event shows that it got as far as the calendars.
    auto text = sync("/", "secret", "dingtalk", settings);
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("UID:home\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvelle::calendar
