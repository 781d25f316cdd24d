/*
 * Runs the installer download against a local HTTPS peer and checks the outcome, the progress
 * events, the files left on disk and the requests that reached the peer. SetUp builds a real
 * package, describes it as the release and points the environment at the loopback address. A test
 * then sets a script or on_event and calls download(), which keeps its state in the fixture, so a
 * later call in the same test can resume or refuse. Route probes are recognised by their Range
 * header and kept apart from the download requests. The last test uses a server of its own, since
 * it has to control how quickly a body arrives.
 */
#include "updates/installer_download.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/updates/debian_packages.h"
#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"
#include "updates/installer_file.h"

namespace quorvelle::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::http_answer;
using fakes::PeerRequest;

// Both ends of an HTTP range are inclusive, so this asks for 32768 bytes. The value is what
// separates a probe from a download request, and it has to equal what the download code sends.
constexpr std::string_view kProbeRange = "bytes=0-32767";
constexpr std::string_view kPath = "/download/quorvelle-1.2.0.deb";

std::string digest_of(std::string_view bytes) {
    RunningDigest digest;
    digest.update(bytes);
    return digest.finish();
}

// A server that keeps to the Range header: 206 with its Content-Range, 416 past the end.
std::string honest_answer(const PeerRequest& request, std::string_view bytes) {
    const std::string range = request.header("Range");
    if (range.empty())
        return http_answer(200, bytes);
    const std::size_t dash = range.find('-');
    // Skips the 6 characters of "bytes=". For "bytes=1000-" the dash is at 10, so 4 characters are
    // read and the start is 1000.
    const std::uint64_t first = std::stoull(range.substr(6, dash - 6));
    // Stays in force when nothing follows the dash. An end beyond the file is lowered to it, so
    // the answer never claims bytes that aren't there.
    std::uint64_t last = bytes.size() - 1;
    if (dash + 1 < range.size())
        last = std::min<std::uint64_t>(last, std::stoull(range.substr(dash + 1)));
    // Comes before the substr below, which throws for a start beyond the end. It also catches an
    // empty body, for which the last position above has wrapped around.
    if (first >= bytes.size())
        return http_answer(416, "", {fmt::format("Content-Range: bytes */{}", bytes.size())});
    // The end is inclusive, hence the + 1: 0 to 32767 gives 32768 bytes.
    return http_answer(206, bytes.substr(first, last - first + 1),
                       {fmt::format("Content-Range: bytes {}-{}/{}", first, last, bytes.size())});
}

// Holds the peer, the release it serves and the environment of the download. The peer's callback
// reads the script and the bytes at the time of a request, so a test can replace either between
// two downloads.
class InstallerDownloadTest : public ::testing::Test {
  protected:
    // Answers a download request (not a route probe) by its number among them, from 0.
    using Script = std::function<std::string(const PeerRequest& request, int index)>;

    void SetUp() override {
        // The payload of 1300 KiB doesn't compress, so the package stays well above the 256 KiB
        // progress step and the 512 KiB at which tests cancel the download or make writing fail.
        const fs::path built = testing::build_package(folder.path(), {.arch = "amd64"}, "source.deb", 1300 * 1024);
        // A skip in SetUp also keeps the test body from running, so no test goes on without its
        // package.
        if (built.empty())
            GTEST_SKIP() << "dpkg-deb is needed to make the test package";
        bytes = fakes::read_file(built);
        release.version = "1.2.0";
        // Digest and size come from the package just built, so an honest answer always fits the
        // release.
        release.sha256 = digest_of(bytes);
        release.file_size_bytes = bytes.size();
        release.download_url = fmt::format("https://api.quorvelle.test:{}{}", peer.port(), kPath);
        environment.client.extra_ca_files = {certificates.ca_file};
        environment.client.proxy.mode = net::ProxySetting::Mode::None;
        // Sends every host name to the loopback address. The URL keeps its real host name, which
        // the test certificate covers, so TLS and the host rules work on names as usual.
        environment.client.resolver = [](std::string_view) -> std::expected<net::IpAddresses, net::FailureCause> {
            return net::IpAddresses{"127.0.0.1"};
        };
        environment.user_agent = "Quorvelle/1.1.1";
        environment.target.program_version = "1.1.1";
        environment.target.arch = "amd64";
        // elsewhere.test is missing here although the certificate covers it. A redirect to it can
        // therefore be refused only because of this list, not because of TLS.
        environment.target.download_hosts = {"quorvelle.test", "www.quorvelle.test", "api.quorvelle.test"};
        environment.updates_folder = folder / "updates";
        // Short limits, so that the stalled and slow routes are given up within seconds.
        environment.timings.header_wait = 2000ms;
        environment.timings.chunk_wait = 1000ms;
        environment.timings.slow_window = 1000ms;
        // Records the pause instead of sleeping, so six attempts take no waiting time and the
        // tests can compare the exact pauses.
        environment.timings.pause = [this](std::chrono::milliseconds pause) {
            std::lock_guard lock(mutex);
            pauses.push_back(pause.count());
        };
        environment.emit = [this](const UpdateDownloadStatus& status) {
            std::lock_guard lock(mutex);
            events.push_back(status);
            // Runs with the mutex held, so a handler must not lock it again; std::mutex isn't
            // recursive. An empty handler is skipped, since calling it would throw.
            if (on_event)
                on_event(status);
        };
    }

    Result<UpdateDownloadStatus> download() {
        // The release is handed over by a callback that copies it at the time of the call, so
        // changes made between two downloads take effect. The state is shared between them.
        return run_update_download(state, [this]() -> Result<Release> { return release; }, environment);
    }
    // The download requests the peer saw, probes left out.
    std::vector<PeerRequest> downloads() const {
        std::vector<PeerRequest> seen;
        for (const PeerRequest& request : peer.requests())
            if (request.header("Range") != kProbeRange)
                seen.push_back(request);
        return seen;
    }
    fs::path updates(std::string_view name) const { return folder / "updates" / name; }
    // Writes a partial file and the JSON beside it that says which release it belongs to. A test
    // can pass another release to get a file that must not be resumed; the file names stay those
    // of 1.2.0.
    void leave_partial(std::string_view content, const Release& owner) {
        fakes::write_file(updates("quorvelle-1.2.0.download"), content);
        fakes::write_file(updates("quorvelle-1.2.0.download.json"),
                          fmt::format(R"({{"version":"{}","sha256":"{}","size":{}}})", owner.version,
                                      ascii_lower(owner.sha256), owner.file_size_bytes));
    }

    fakes::TempFolder folder;
    fakes::TestCertificates certificates = fakes::make_test_certificates(
        folder / "ca", {"api.quorvelle.test", "www.quorvelle.test", "quorvelle.test", "elsewhere.test"});
    std::mutex mutex;
    Script script;
    // Counts scripted answers only. It is atomic because the peer answers outside the test's own
    // thread.
    std::atomic<int> served{0};
    fakes::ScriptedPeer peer{certificates, [this](const PeerRequest& request) {
                                 // Probes get an honest answer whatever the script says, so index
                                 // 0 in a script is the first real download request.
                                 if (request.header("Range") == kProbeRange || !script)
                                     return honest_answer(request, bytes);
                                 return script(request, served++);
                             }};
    std::string bytes;
    Release release;
    DownloadEnvironment environment;
    UpdateDownloadState state;
    std::vector<UpdateDownloadStatus> events;
    std::vector<std::int64_t> pauses;
    std::function<void(const UpdateDownloadStatus&)> on_event;
};

TEST_F(InstallerDownloadTest, VerifiedDownloadReportsProgressAndIsRecordedReady) {
    auto done = download();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->state, "ready");
    EXPECT_EQ(done->message, "下载完成，安装包已通过安全校验");
    EXPECT_EQ(done->downloaded_bytes, bytes.size());
    EXPECT_EQ(fakes::read_file(updates("quorvelle-1.2.0.deb")), bytes);
    // The partial file and its JSON must both be gone, or a later run could take them for
    // something to resume.
    EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.download")));
    EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.download.json")));
    ASSERT_TRUE(state.ready);
    EXPECT_EQ(state.ready->path, updates("quorvelle-1.2.0.deb"));
    EXPECT_EQ(state.ready->size, bytes.size());
    EXPECT_FALSE(state.busy);

    const auto sent = downloads();
    ASSERT_EQ(sent.size(), 1u);
    // No compression may be asked for: size, digest and resume offset all count the bytes of the
    // file itself.
    EXPECT_EQ(sent[0].header("Accept-Encoding"), "");
    EXPECT_EQ(sent[0].header("User-Agent"), "Quorvelle/1.1.1");
    // Progress at least 256 KiB apart, the last at the full size, then the final status.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.back().state, "ready");
    std::uint64_t previous = 0;
    // Leaves out the first event and the closing status. With previous at 0, the first progress
    // report must also lie at least 256 KiB in.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].state, "downloading");
        EXPECT_EQ(events[i].total_bytes, bytes.size());
        // The report at the full size is exempt, because what remains after the last step may be
        // less than 262144 bytes.
        if (events[i].downloaded_bytes != bytes.size()) {
            EXPECT_GE(events[i].downloaded_bytes - previous, 262144u) << i;
        }
        previous = events[i].downloaded_bytes;
    }
    EXPECT_EQ(events[events.size() - 2].downloaded_bytes, bytes.size());
}

TEST_F(InstallerDownloadTest, CancelKeepsTheBytesAndTheNextRunResumesAfterThem) {
    on_event = [this](const UpdateDownloadStatus& status) {
        // Cancels at the first report of 512 KiB or more, which is why the kept size is checked as
        // a range and not as an exact number.
        if (status.state == "downloading" && status.downloaded_bytes >= 524288)
            state.cancel = true;
    };
    auto cancelled = download();
    // A cancelled download is a normal result with its own state, not an error.
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_EQ(cancelled->state, "cancelled");
    EXPECT_EQ(cancelled->message, "已取消下载");
    const std::uint64_t kept = fs::file_size(updates("quorvelle-1.2.0.download"));
    EXPECT_GE(kept, 524288u);
    EXPECT_LT(kept, bytes.size());
    EXPECT_FALSE(state.ready);

    // Without this the handler would cancel the second run as well. state.cancel isn't cleared
    // here, so the new run has to start in spite of the old request.
    on_event = {};
    auto done = download();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->state, "ready");
    const auto sent = downloads();
    ASSERT_EQ(sent.size(), 2u);
    // With offsets counted from 0, the number of bytes kept is also the position of the next one.
    EXPECT_EQ(sent[1].header("Range"), fmt::format("bytes={}-", kept));
    // Hashes the finished file from disk, which fails if the two parts overlap or leave a gap.
    EXPECT_EQ(hash_installer_file(updates("quorvelle-1.2.0.deb")).value(), digest_of(bytes));
}

// Each server behaviour with the outcome a user sees and what reached the server.
TEST_F(InstallerDownloadTest, ServerBehavioursEndWithTheirTexts) {
    const std::string kRetriedStatus = "安装包下载失败（HTTP 503），可点击重新下载再试。";
    struct Case {
        std::string what;
        std::function<void()> arrange;
        Script script;
        std::string outcome;  // "ready" or the error text
        std::vector<std::string> ranges;  // the Range header of each download request ("" for none)
        std::vector<std::int64_t> pauses;
    };
    // True bytes of the package, so a resume after them could succeed; the cases with 1000 times
    // 'x' would fail the digest if those bytes were kept.
    const std::string half = bytes.substr(0, 1000);
    const std::string size = std::to_string(bytes.size());
    // The port is part of the address because all hosts are served by the one peer. The /moved in
    // front of the path lets a script tell a followed redirect from the first request.
    const auto elsewhere = [&](const char* host) {
        return fmt::format("Location: https://{}:{}/moved{}", host, peer.port(), kPath);
    };
    // Five pauses lie between six attempts, and each grows by 700 ms: 700, 1400, up to 3500. An
    // empty pause list means that the outcome came within the first attempt. A range is asked for
    // again only while the partial file still counts; after a refused one the next request starts
    // from 0. The redirect loop shows 30 requests, which is 5 in each of the 6 attempts.
    const std::vector<Case> cases = {
        {"416 to a resumed range restarts from 0", [&] { leave_partial(half, release); },
         [&](const PeerRequest& r, int i) { return i == 0 ? http_answer(416, "") : honest_answer(r, bytes); },
         "ready", {"bytes=1000-", ""}, {700}},
        {"200 to a range restarts within the same attempt",
         [&] { leave_partial(std::string(1000, 'x'), release); },
         [&](const PeerRequest&, int) { return http_answer(200, bytes); }, "ready", {"bytes=1000-"}, {}},
        {"a partial file of another release is discarded",
         [&] {
             // Only the digest differs, with version and size equal, so the digest alone must be
             // enough to discard the partial file.
             Release other = release;
             other.sha256 = std::string(64, 'c');
             leave_partial(std::string(1000, 'x'), other);
         },
         {}, "ready", {""}, {}},
        {"a wrong Content-Range start is never stitched on", [&] { leave_partial(half, release); },
         [&](const PeerRequest&, int) {
             // The 500 bytes and their range agree with each other, but start at 5 where 1000 was
             // asked for.
             return http_answer(206, bytes.substr(0, 500), {"Content-Range: bytes 5-504/" + size});
         },
         "安装包续传范围不一致，已停止拼接文件", {"bytes=1000-", "", "", "", "", ""}, {700, 1400, 2100, 2800, 3500}},
        {"403 ends at once", {}, [&](const PeerRequest&, int) { return http_answer(403, "no"); },
         "下载被拒绝，请稍后重试或到设置-关于中再试。", {""}, {}},
        {"six 503 use up the attempts", {}, [&](const PeerRequest&, int) { return http_answer(503, "busy"); },
         kRetriedStatus, {"", "", "", "", "", ""}, {700, 1400, 2100, 2800, 3500}},
        {"404 then the file", {},
         [&](const PeerRequest& r, int i) { return i == 0 ? http_answer(404, "") : honest_answer(r, bytes); }, "ready",
         {"", ""}, {700}},
        {"a redirect to a download host is followed", {},
         [&](const PeerRequest& r, int) {
             return r.target.starts_with("/moved") ? honest_answer(r, bytes)
                                                   : http_answer(302, "", {elsewhere("www.quorvelle.test")});
         },
         "ready", {"", ""}, {}},
        {"a redirect to a foreign host is not followed", {},
         [&](const PeerRequest& r, int) {
             // Would serve the right file if asked, so following the redirect would end in "ready"
             // and fail the case.
             return r.target.starts_with("/moved") ? honest_answer(r, bytes)
                                                   : http_answer(302, "", {elsewhere("elsewhere.test")});
         },
         "安装包下载失败（HTTP 302），可点击重新下载再试。", {""}, {}},
        {"a redirect loop fails the request", {},
         [&](const PeerRequest&, int) { return http_answer(302, "", {elsewhere("www.quorvelle.test")}); },
         "安装包下载中断（网络不稳定），已自动重试 6 次，请点击重新下载。",
         std::vector<std::string>(30, ""), {700, 1400, 2100, 2800, 3500}},
        {"1 MiB and 1 byte past the size", {},
         [&](const PeerRequest&, int) {
             // Sent without a Content-Length, so the excess can't be seen in the headers and has
             // to be noticed while the body arrives. The closing connection marks its end.
             return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes + std::string(1048577, 'x');
         },
         "安装包大小与发布信息不一致，已停止下载", {""}, {}},
        {"a Content-Length other than the release's", {},
         [&](const PeerRequest&, int) { return http_answer(200, bytes + "x"); },
         "下载文件大小与更新信息不一致，请重新检查更新", {"", "", "", "", "", ""}, {700, 1400, 2100, 2800, 3500}},
        {"a body of the right size with another digest", {},
         [&](const PeerRequest&, int) {
             std::string changed = bytes;
             // Flips one bit in the middle, so the size still fits and only the digest can tell.
             changed[changed.size() / 2] ^= 1;
             return http_answer(200, changed);
         },
         "安装包完整性校验失败，请重新检查更新后重试；未通过校验的文件不会安装", {"", "", "", "", "", ""},
         {700, 1400, 2100, 2800, 3500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An installer left by an earlier case would be found and reported as ready without any
        // request.
        fs::remove_all(folder / "updates");
        fs::create_directories(folder / "updates");
        // The peer's list grows over all cases, so the requests of this one are those from here
        // on.
        const std::size_t before = downloads().size();
        // Scripts treat index 0 as the first request, so the count restarts for each case.
        served = 0;
        pauses.clear();
        state.ready.reset();
        // Cases without a partial file have no arrange function, and calling an empty one would
        // throw.
        if (c.arrange)
            c.arrange();
        script = c.script;
        auto outcome = download();
        // One comparison covers both kinds of result: the state on success, the error text
        // otherwise.
        EXPECT_EQ(outcome ? outcome->state : outcome.error(), c.outcome);
        const auto sent = downloads();
        std::vector<std::string> ranges;
        for (std::size_t i = before; i < sent.size(); ++i)
            ranges.push_back(sent[i].header("Range"));
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_FALSE(state.busy);
        // Nothing unverified keeps the installer's name or lingers to be resumed after a data fault.
        if (c.outcome == "ready") {
            EXPECT_EQ(fakes::read_file(updates("quorvelle-1.2.0.deb")), bytes);
        } else {
            EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.deb")));
            EXPECT_FALSE(state.ready);
        }
        // After these two faults the received bytes can't be right, so the partial file must be
        // gone.
        if (c.outcome.starts_with("安装包大小与发布信息不一致") || c.outcome.starts_with("安装包完整性校验失败")) {
            EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.download")));
        }
    }
}

// Refusals that need no network, and a package that is not this program's.
TEST_F(InstallerDownloadTest, RefusalsAndThePresentInstaller) {
    // Set by hand as if another download were running. The refused call has to leave the flag
    // alone, since it belongs to that other run.
    state.busy = true;
    EXPECT_EQ(download().error(), "更新正在下载，请稍候");
    EXPECT_TRUE(state.busy);
    state.busy = false;

    Release current = release;
    // Equal to the program's own version set in SetUp, so there is nothing newer to download.
    release.version = "1.1.1";
    EXPECT_EQ(download().error(), "当前已是最新版本");
    release = current;

    // Present and matching, its digest written in capitals by the release.
    fakes::write_file(updates("quorvelle-1.2.0.deb"), bytes);
    for (char& c : release.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto present = download();
    ASSERT_TRUE(present) << present.error();
    EXPECT_EQ(present->state, "ready");
    EXPECT_EQ(present->message, "安装包已完成安全校验");
    // Counts probes too, and covers the two refusals above as well: none of the three calls
    // reached the network.
    EXPECT_TRUE(peer.requests().empty());
    ASSERT_TRUE(state.ready);
    EXPECT_EQ(state.ready->size, bytes.size());

    // The digest matches the release, the control does not.
    fs::remove_all(folder / "updates");
    state.ready.reset();
    // A valid package whose control says 1.1.9 while the release says 1.2.0. Size and digest are
    // set to match it below, so the control fields are the one thing left to refuse.
    const fs::path other = testing::build_package(folder.path(), {.version = "1.1.9", .arch = "amd64"}, "other.deb");
    // The peer serves this string when no script is set, so replacing it changes the file offered.
    bytes = fakes::read_file(other);
    release.sha256 = digest_of(bytes);
    release.file_size_bytes = bytes.size();
    EXPECT_EQ(download().error(), "安装包不是有效的 Windows 安装程序，已停止安装");
    EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.deb")));
    EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.download")));
    EXPECT_FALSE(state.ready);
}

// A disk that takes only part of the body (a file size limit here) ends the download with the write's
// text and no partial file to resume from, however far the reading got ahead of the writing.
TEST_F(InstallerDownloadTest, AFailedWriteEndsTheDownloadWithoutAPartialFile) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process when a write passes the limit. When it is ignored,
    // the write fails with an error that the download can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Below the size of the package, so writing starts normally and fails partway. Only the soft
    // limit is lowered, which lets the process raise it again afterwards.
    limited.rlim_cur = 512 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto done = download();
    // Limit and handler are restored before the first assertion on the result, because a failed
    // ASSERT leaves the test at once and later tests would keep the limit.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "安装包写入失败");
    EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.download")));
    EXPECT_FALSE(fs::exists(updates("quorvelle-1.2.0.deb")));
    EXPECT_FALSE(state.ready);
    EXPECT_FALSE(state.busy);
}

// A route that stalls, or drips slower than the threshold, gives way to the next route, which resumes
// after the bytes already kept; routes that all stall end with the stall's text.
TEST_F(InstallerDownloadTest, StalledAndSlowRoutesGiveWayToTheNextRoute) {
    struct Case {
        bool drip;
        bool every_route;
        std::string outcome;
    };
    // The first two cases recover on the second route, after a full stall and after a slow drip.
    // In the third every request stalls, so the attempts run out.
    for (const Case& c : {Case{false, false, "ready"}, Case{true, false, "ready"},
                          Case{false, true, "下载线路长时间未传输数据，正在切换线路"}}) {
        const bool drip = c.drip;
        SCOPED_TRACE(fmt::format("drip {} every route {}", c.drip, c.every_route));
        fs::remove_all(folder / "updates");
        // Declared before the server, whose callbacks read it, so it outlives them. It tells a
        // stalled body to end once the download has returned.
        std::atomic<bool> finished{false};
        std::mutex seen_mutex;
        std::vector<std::pair<std::string, std::string>> seen;  // host and range of each download request
        fakes::LoopbackServer server(certificates.cert_file, certificates.key_file);
        server.routes().Get(std::string(kPath), [&](const httplib::Request& request, httplib::Response& response) {
            const std::string range = request.get_header_value("Range");
            if (range == kProbeRange) {
                response.set_content(bytes, "application/octet-stream");
                return;
            }
            std::size_t index = 0;
            {
                std::lock_guard lock(seen_mutex);
                // Numbered under the lock by order of arrival, so the index stays right even if
                // two requests overlap.
                index = seen.size();
                seen.emplace_back(request.get_header_value("Host"), range);
            }
            // Requests after the first are served in full, unless every route is meant to stall.
            if (index > 0 && !c.every_route) {
                // httplib answers the range itself.
                response.set_content(bytes, "application/octet-stream");
                return;
            }
            response.status = range.empty() ? 200 : 206;
            // stoull stops at the dash, so "bytes=65536-" gives 65536.
            const std::size_t start = range.empty() ? 0 : std::stoull(range.substr(6));
            if (!range.empty())
                response.set_header("Content-Range", fmt::format("bytes {}-{}/{}", start, bytes.size() - 1, bytes.size()));
            // The provider is called again and again after this handler has returned, so its
            // position lives on the heap and is shared by those calls.
            auto sent = std::make_shared<std::size_t>(start);
            response.set_chunked_content_provider("application/octet-stream", [&, sent, drip, index](std::size_t, httplib::DataSink& sink) {
                if (finished)
                    return false;
                // Lets each request deliver 64 KiB: the first sends four blocks of 16384 up to
                // 65536, the second resumes there and goes on to 131072.
                if (*sent < 65536 * (index + 1)) {
                    sink.write(bytes.data() + *sent, 16384);
                    *sent += 16384;
                    return true;
                }
                // 256 bytes every 50 ms is about 5 KiB a second. Data keeps arriving well within
                // the chunk wait of 1000 ms, so only the speed check can end this route.
                if (drip) {
                    sink.write(bytes.data() + *sent, 256);
                    *sent += 256;
                }
                std::this_thread::sleep_for(drip ? 50ms : 20ms);
                // Keeps the response open without sending the rest, so the client sees a stall and
                // not a closed connection.
                return true;
            });
        });
        server.start();
        release.download_url = fmt::format("https://api.quorvelle.test:{}{}", server.port(), kPath);
        auto done = download();
        // Has to be set before the server goes away at the end of the loop, or a stalled provider
        // would keep running.
        finished = true;
        EXPECT_EQ(done ? done->state : done.error(), c.outcome);
        if (done) {
            EXPECT_EQ(fakes::read_file(updates("quorvelle-1.2.0.deb")), bytes);
        }
        std::lock_guard lock(seen_mutex);
        // Six requests when all attempts stall, otherwise the failed one and the one that
        // completes the file.
        ASSERT_EQ(seen.size(), c.every_route ? 6u : 2u);
        EXPECT_EQ(seen[0].second, "");
        // Each attempt on the next route, after the 64 KiB each earlier one delivered.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            // Neighbouring requests must name different hosts; a retry on the same host would mean
            // that the route wasn't changed.
            EXPECT_NE(seen[i].first, seen[i - 1].first) << i;
            // Dripped bytes are kept as well, so the resume point lies at an unpredictable place
            // past 65536. A full stall adds nothing, so its offsets are exact: 65536, then 131072
            // and so on.
            if (drip)
                EXPECT_TRUE(seen[i].second.starts_with("bytes=") && seen[i].second != "bytes=65536-") << seen[i].second;
            else
                EXPECT_EQ(seen[i].second, fmt::format("bytes={}-", 65536 * i)) << i;
        }
    }
}

}  // namespace
}  // namespace quorvelle::updates
