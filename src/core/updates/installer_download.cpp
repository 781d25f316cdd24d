/*
 * Downloads an update package, resuming it across attempts and routes, and gives it its final name
 * only after its digest and package checks pass. run_update_download claims the busy flag and
 * compares versions; Download::run then reuses a finished installer or a partial file, lets probes
 * pick the first route and loops over attempts. Each attempt goes through fetch, where a Watchdog
 * cuts late answers while callbacks check the head and write the pieces. The commands at the end
 * share one UpdateDownloadState: one starts a run, one raises its cancel flag and one reports the
 * finished installer.
 */
#include "updates/installer_download.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "updates/download_url.h"
#include "updates/release_commands.h"
#include "updates/installer_file.h"
#include "updates/partial_file_writer.h"
#include "updates/semantic_version.h"

namespace quorvelle::updates {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Shared by all routes: with two routes each gets three attempts.
constexpr int kAttempts = 6;
constexpr int kMaxRedirects = 4;
constexpr std::uint64_t kProgressStep = 262144;
constexpr std::uint64_t kSizeTolerance = 1048576;
// Must agree with the Range text in probe_routes: "bytes=0-32767" asks for exactly these 32768
// bytes.
constexpr std::uint64_t kProbeBytes = 32768;
// A Debian package is an ar archive, and those begin with these eight bytes.
constexpr std::string_view kPackageMagic = "!<arch>\n";

constexpr std::string_view kBusy = "更新正在下载，请稍候";
constexpr std::string_view kOwnVersionInvalid = "当前版本号无效";
constexpr std::string_view kReleaseVersionInvalid = "更新版本号无效";
constexpr std::string_view kUpToDate = "当前已是最新版本";
constexpr std::string_view kNoFolder = "无法创建更新下载目录";
constexpr std::string_view kVerifiedPresent = "安装包已完成安全校验";
constexpr std::string_view kCannotClean = "无法清理旧安装包片段，请重试";
constexpr std::string_view kRecordUnsaved = "无法保存下载文件信息";
constexpr std::string_view kNoClient = "无法初始化安全下载";
constexpr std::string_view kFirstFailure = "安装包下载失败，请点击重新下载后再试";
constexpr std::string_view kCancelled = "已取消下载";
// Texts with {} are formatted through fmt::runtime, so nothing checks them at compile time. A
// placeholder without an argument throws during the run, and run_update_download then reports
// kFirstFailure instead.
constexpr std::string_view kRetrying = "网络不稳定，正在进行第 {}/{} 次重试";
constexpr std::string_view kHeaderTimeout = "下载线路响应超时，正在切换线路，请稍候";
constexpr std::string_view kRangeRestart = "安装包续传失败，已重新开始下载";
constexpr std::string_view kRefused = "下载被拒绝，请稍后重试或到设置-关于中再试。";
constexpr std::string_view kGone = "该版本的安装包暂不可用，请稍后重试。";
constexpr std::string_view kBusyServer = "下载繁忙，已自动重试 {} 次，请稍后再试。";
constexpr std::string_view kHttpStatus = "安装包下载失败（HTTP {}），可点击重新下载再试。";
constexpr std::string_view kBadSize = "安装包大小异常，已停止下载";
constexpr std::string_view kResuming = "正在从中断处继续下载安装包";
constexpr std::string_view kDownloading = "正在下载安装包";
constexpr std::string_view kNoTempFile = "无法创建安装包临时文件";
constexpr std::string_view kStalled = "下载线路长时间未传输数据，正在切换线路";
constexpr std::string_view kOversize = "安装包大小与发布信息不一致，已停止下载";
constexpr std::string_view kWriteFailed = "安装包写入失败";
constexpr std::string_view kSlowRoute = "当前线路下载较慢，正在切换线路继续下载";
constexpr std::string_view kIncomplete = "安装包尚未传输完整，正在尝试续传";
constexpr std::string_view kDigestMismatch = "安装包完整性校验失败，请重新检查更新后重试；未通过校验的文件不会安装";
constexpr std::string_view kNotSaved = "无法保存已验证的安装包";
constexpr std::string_view kDone = "下载完成，安装包已通过安全校验";
constexpr std::string_view kRangeMismatch = "安装包续传范围不一致，已停止拼接文件";
constexpr std::string_view kLengthMismatch = "下载文件大小与更新信息不一致，请重新检查更新";
constexpr std::string_view kInvalidStatus = "下载服务器返回了无效状态";
constexpr std::string_view kNetTimeout = "下载超时，网络不稳定，已自动重试 {} 次，请稍后点击重新下载。";
constexpr std::string_view kNetConnect = "无法连接到下载服务，请检查网络后重试。";
constexpr std::string_view kNetOther = "安装包下载中断（网络不稳定），已自动重试 {} 次，请点击重新下载。";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The timeout is tested first, so a connection attempt that timed out is reported as a timeout and
// not as an unreachable service.
std::string network_message(const net::NetworkFailure& failure, int attempt) {
    if (failure.timed_out)
        return fmt::format(fmt::runtime(kNetTimeout), attempt);
    if (failure.while_connecting)
        return std::string(kNetConnect);
    return fmt::format(fmt::runtime(kNetOther), attempt);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    // Any number of 19 digits fits in 64 bits, so the conversion cannot overflow. Signs, blanks
    // and trailing characters fail the test after it.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The total size a response declares for a download from `start`; none when unknown.
Result<std::optional<std::uint64_t>> check_response(const net::ResponseHead& head, std::uint64_t start,
                                                    std::optional<std::uint64_t> expected_total) {
    std::optional<std::uint64_t> length;
    const std::string* length_text = head.header("content-length");
    if (length_text)
        length = parse_unsigned(*length_text);
    // A partial answer must continue exactly at the wanted offset. For start 1000, "bytes
    // 1000-4999/5000" passes, and a Content-Length must then be 4000. A total given as "*" does
    // not parse and is refused.
    if (head.status == 206) {
        const std::string* range = head.header("content-range");
        if (!range || !range->starts_with("bytes "))
            return fail(kRangeMismatch);
        const std::string_view spec = std::string_view(*range).substr(6);
        const std::size_t dash = spec.find('-');
        const std::size_t slash = spec.find('/');
        if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
            return fail(kRangeMismatch);
        const auto first = parse_unsigned(spec.substr(0, dash));
        const auto last = parse_unsigned(spec.substr(dash + 1, slash - dash - 1));
        const auto total = parse_unsigned(spec.substr(slash + 1));
        // A Content-Length that is present but unreadable is none here, differs from the computed
        // length and is refused like a wrong one.
        if (!first || !last || !total || *first != start || *last < *first || *last >= *total ||
            (expected_total && *total != *expected_total) || (length_text && length != *last - *first + 1))
            return fail(kRangeMismatch);
        return std::optional<std::uint64_t>(*total);
    }
    // A full answer starts at byte 0, so the caller must have gone back to offset 0 before this
    // check. An unreadable Content-Length is ignored here, and the release's size, when known, is
    // taken as the total.
    if (head.status == 200) {
        if (expected_total && length && *length != *expected_total)
            return fail(kLengthMismatch);
        return expected_total ? expected_total : length;
    }
    return fail(kInvalidStatus);
}

// The comparison is exact and uses the parser's lower-cased host, so the accepted hosts must be
// listed in lower case. An address that does not parse is refused.
bool host_allowed(const std::string& url, const std::vector<std::string>& hosts) {
    const auto parsed = parse_absolute_url(url);
    return parsed && parsed->scheme == "https" && !parsed->has_credentials && parsed->host &&
           !parsed->host_needs_idna && std::ranges::find(hosts, *parsed->host) != hosts.end();
}

// A redirect's target as an absolute address; a path alone stays on the current origin.
std::string redirect_target(const std::string& current, const std::string& location) {
    // Absolute targets come back as they are. So do "//host" forms and relative paths without a
    // leading slash; having no scheme, those are then refused by host_allowed.
    if (!location.starts_with("/") || location.starts_with("//"))
        return location;
    const std::size_t scheme = current.find("://");
    // Searching from behind "://" skips its two slashes, so the slash found is the one that ends
    // the origin. Without one, the whole address is the origin.
    const std::size_t path = scheme == std::string::npos ? std::string::npos : current.find('/', scheme + 3);
    return (path == std::string::npos ? current : current.substr(0, path)) + location;
}

// Why a request was cut by the engine's own clock.
enum class Cut { None, Headers, Body };

// Aborts a request whose head or next piece of body is late; the client sees the flag within a second.
class Watchdog {
  public:
    // The clock starts with construction, so the time spent connecting counts towards the wait for
    // the head.
    explicit Watchdog(std::chrono::milliseconds head_wait, std::chrono::milliseconds body_wait)
        : body_wait_(body_wait), deadline_(Clock::now() + head_wait) {
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::lock_guard lock(mutex_);
                // The first cut sticks: a piece that arrives after it moves the deadline but does
                // not take the abort back.
                if (cut_ == Cut::None && Clock::now() > deadline_) {
                    cut_ = heard_ ? Cut::Body : Cut::Headers;
                    abort.store(true);
                }
            }
        });
    }
    // Moves the deadline a full body wait ahead for the head and for each piece, so the limit is
    // on silence and not on the length of the transfer.
    void heard() {
        std::lock_guard lock(mutex_);
        heard_ = true;
        deadline_ = Clock::now() + body_wait_;
    }
    [[nodiscard]] Cut cut() {
        std::lock_guard lock(mutex_);
        return cut_;
    }
    // The request holds a pointer to this flag, so the Watchdog has to outlive the call that sends
    // it.
    std::atomic<bool> abort{false};

  private:
    std::chrono::milliseconds body_wait_;
    std::mutex mutex_;
    Clock::time_point deadline_;
    bool heard_ = false;
    Cut cut_ = Cut::None;
    // Must stay the last member: it is destroyed first, and its destructor stops and joins the
    // loop while the mutex, the deadline and the abort flag still exist.
    std::jthread thread_;
};

// The cut has to be looked at before the head: when it is set, fetch returns neither a failure nor
// a filled head.
struct Fetched {
    std::optional<net::NetworkFailure> failure;  // also for too many redirects
    Cut cut = Cut::None;
    net::ResponseHead head;
};

// One GET with the redirect rule: at most four redirects, each to an accepted host; any other 3xx is
// the answer. `on_head` and `on_chunk` see only the final answer.
Fetched fetch(const net::HttpClient& client, std::string url, const net::HeaderList& headers,
              const std::vector<std::string>& hosts, const DownloadTimings& timings,
              std::optional<std::chrono::milliseconds> total, const std::atomic<bool>* outer_abort,
              const net::HeadSink& on_head, const net::ChunkSink& on_chunk) {
    for (int redirects = 0;; ++redirects) {
        // Each hop gets a new Watchdog and the full total timeout, so a chain of redirects can
        // take several times one request's limits.
        Watchdog watch(timings.header_wait, timings.chunk_wait);
        std::optional<std::string> next;
        net::HttpRequest request;
        request.url = url;
        request.headers = headers;
        request.total_timeout = total;
        request.cancel = &watch.abort;
        // The outer flag (a probe that lost) is looked at with every piece.
        auto head_sink = [&](const net::ResponseHead& head) {
            watch.heard();
            if (outer_abort && outer_abort->load())
                return false;
            // Returning false ends this exchange without its body, and the stored target tells the
            // loop to go on. A 3xx without a location, or with one that is not accepted, goes to
            // the caller's sink as the final answer.
            if (head.status >= 300 && head.status < 400) {
                const std::string* location = head.header("location");
                if (location) {
                    std::string target = redirect_target(url, *location);
                    if (host_allowed(target, hosts)) {
                        next = std::move(target);
                        return false;
                    }
                }
            }
            return on_head(head);
        };
        auto chunk_sink = [&](std::string_view chunk) {
            watch.heard();
            if (outer_abort && outer_abort->load())
                return false;
            return on_chunk(chunk);
        };
        auto outcome = client.send(request, chunk_sink, head_sink);
        Fetched result;
        // Read before the outcome, because an aborted request may also come back as a failure and
        // the reason for the abort would be lost.
        result.cut = watch.cut();
        if (result.cut != Cut::None)
            return result;
        if (!outcome) {
            result.failure = std::move(outcome.error());
            return result;
        }
        if (!next) {
            result.head = std::move(outcome->head);
            return result;
        }
        // The counter starts at 0, so four redirects are followed and the fifth, met by the fifth
        // request, is the one refused.
        if (redirects == kMaxRedirects) {
            result.failure = net::NetworkFailure{};
            result.failure->text = "too many redirects";
            return result;
        }
        url = std::move(*next);
    }
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The partial file's name holds only the version. This record adds digest and size, so that bytes
// of a package published again under the same version are not continued with those of the new one.
std::string transfer_identity(const Release& release) {
    nlohmann::ordered_json record{{"version", release.version},
                                  {"sha256", ascii_lower(release.sha256)},
                                  {"size", release.file_size_bytes}};
    return record.dump();
}

// A missing or damaged record counts as no match, and Download::run then drops the partial file.
bool record_matches(const fs::path& path, const Release& release) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string text;
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 && text.size() < 65536)
        text.append(block, got);
    std::fclose(file);
    // The last argument asks for a discarded value instead of an exception on bad JSON, and the
    // object test then rejects it.
    const auto record = nlohmann::json::parse(text, nullptr, false);
    if (!record.is_object())
        return false;
    const auto version = record.find("version");
    const auto sha = record.find("sha256");
    const auto size = record.find("size");
    return version != record.end() && version->is_string() && *version == release.version && sha != record.end() &&
           sha->is_string() && *sha == ascii_lower(release.sha256) && size != record.end() &&
           size->is_number_unsigned() && size->get<std::uint64_t>() == release.file_size_bytes;
}

bool write_file(const fs::path& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close stands first so that it also happens after a short write; buffered data that
    // cannot be flushed shows only in its result.
    return std::fclose(file) == 0 && written;
}

// Moves the first route whose probe brings the start of a package to the front.
void probe_routes(const net::HttpClient& client, std::vector<std::string>& routes, const Release& release,
                  const DownloadEnvironment& environment) {
    const std::optional<std::uint64_t> expected =
        release.file_size_bytes > 0 ? std::optional(release.file_size_bytes) : std::nullopt;
    // A release smaller than the probe is asked for whole, since waiting for 32768 bytes of it
    // would fail on every route.
    const std::uint64_t wanted = expected ? std::min(*expected, kProbeBytes) : kProbeBytes;
    std::atomic<bool> decided{false};
    std::mutex mutex;
    std::optional<std::size_t> winner;
    DownloadTimings timings = environment.timings;
    // A probe gets the same short wait for its head, for each piece and, through the argument
    // below, for the whole request.
    timings.header_wait = timings.chunk_wait = timings.probe_wait;
    {
        // Leaving this block joins every probe, which is why the winner is read without the lock
        // afterwards. Once one has won, the others stop at their next head or piece, and a silent
        // one when its wait runs out.
        std::vector<std::jthread> probes;
        for (std::size_t index = 0; index < routes.size(); ++index) {
            probes.emplace_back([&, index] {
                std::string body;
                bool good = true;
                auto on_head = [&](const net::ResponseHead& head) {
                    good = check_response(head, 0, expected).has_value();
                    return good;
                };
                auto on_chunk = [&](std::string_view chunk) {
                    // The cut keeps the body at the wanted size even if the server ignores the
                    // range and sends the whole file. The false returned at that size ends the
                    // transfer.
                    body.append(chunk.substr(0, wanted - body.size()));
                    return body.size() < wanted;
                };
                const Fetched fetched =
                    fetch(client, routes[index], {{"Range", "bytes=0-32767"}}, environment.target.download_hosts,
                          timings, environment.timings.probe_wait, &decided, on_head, on_chunk);
                // The start of a package, as far as the probe's bytes reach.
                const std::size_t compared = std::min(body.size(), kPackageMagic.size());
                // A probe stopped because another had won is short of the wanted bytes and drops
                // out here. All eight marker bytes are compared unless the release itself is
                // shorter.
                if (!good || fetched.failure || fetched.cut != Cut::None || body.size() < wanted || compared < 2 ||
                    body.compare(0, compared, kPackageMagic.substr(0, compared)) != 0)
                    return;
                std::lock_guard lock(mutex);
                if (!winner) {
                    winner = index;
                    decided.store(true);
                }
            });
        }
    }
    // Brings the winner forward and keeps the order of the rest: with index 2 winning, routes A,
    // B, C become C, A, B. Without a winner the order stays.
    if (winner && *winner > 0)
        std::rotate(routes.begin(), routes.begin() + static_cast<std::ptrdiff_t>(*winner),
                    routes.begin() + static_cast<std::ptrdiff_t>(*winner) + 1);
}

// One download run. The state, release and environment are held by reference and must outlive it.
// The offset and the digest describe the bytes in the partial file, so the three have to change
// together.
class Download {
  public:
    Download(UpdateDownloadState& state, const Release& release, const DownloadEnvironment& environment)
        : state_(state), release_(release), env_(environment),
          folder_(environment.updates_folder),
          installer_(installer_path(folder_, release.version)),
          partial_(folder_ / fmt::format("quorvelle-{}.download", release.version)),
          record_(folder_ / fmt::format("quorvelle-{}.download.json", release.version)),
          expected_size_(release.file_size_bytes > 0 ? std::optional(release.file_size_bytes) : std::nullopt),
          expected_digest_(ascii_lower(release.sha256)) {}

    Result<UpdateDownloadStatus> run();

  private:
    void emit(std::string state, std::string_view message, std::optional<std::uint64_t> total) {
        if (env_.emit)
            env_.emit(status(std::move(state), message, total));
    }
    UpdateDownloadStatus status(std::string state, std::string_view message, std::optional<std::uint64_t> total) const {
        return UpdateDownloadStatus{std::move(state), release_.version, offset_, total, std::string(message)};
    }
    // Keeping the offset would ask for the wrong range, and keeping the digest would end in a
    // mismatch, so both go with the file.
    void restart() {
        remove_quietly(partial_);
        offset_ = 0;
        digest_ = RunningDigest();
    }
    // The state is filled before the event goes out, so a listener that asks for the status at
    // once finds the installer. The lock is released first because that question takes the same
    // mutex.
    Result<UpdateDownloadStatus> ready(const fs::path& path, std::uint64_t size, std::string_view message) {
        {
            std::lock_guard lock(state_.mutex);
            state_.ready = ReadyInstaller{release_.version, release_.sha256, path, size};
        }
        offset_ = size;
        UpdateDownloadStatus done = status("ready", message, size);
        if (env_.emit)
            env_.emit(done);
        return done;
    }
    PackageExpectation expectation() const { return {"quorvelle", release_.version, env_.target.arch}; }

    UpdateDownloadState& state_;
    const Release& release_;
    const DownloadEnvironment& env_;
    fs::path folder_;
    fs::path installer_;
    fs::path partial_;
    fs::path record_;
    std::optional<std::uint64_t> expected_size_;
    std::string expected_digest_;
    std::uint64_t offset_ = 0;
    RunningDigest digest_;
};

Result<UpdateDownloadStatus> Download::run() {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error)
        return fail(kNoFolder);
    // A finished installer is hashed again on each run. One that cannot be hashed or fails the
    // package check ends the run and stays in place; one with another digest is removed and
    // downloaded anew.
    if (fs::is_regular_file(installer_, error)) {
        auto digest = hash_installer_file(installer_);
        if (!digest)
            return std::unexpected(std::move(digest.error()));
        if (*digest == expected_digest_) {
            if (auto checked = check_installer_executable(installer_, expectation()); !checked)
                return std::unexpected(std::move(checked.error()));
            // The size is only reported: if it cannot be read, 0 is shown and the installer still
            // counts as ready.
            const auto size = fs::file_size(installer_, error);
            return ready(installer_, error ? 0 : size, kVerifiedPresent);
        }
        remove_quietly(installer_);
    }
    // Bytes not known to belong to this very release are dropped, and the run stops if they cannot
    // be, since they would otherwise be resumed below.
    if (!record_matches(record_, release_)) {
        fs::remove(partial_, error);
        if (error && error != std::errc::no_such_file_or_directory)
            return fail(kCannotClean);
    }
    // Written only once foreign bytes are gone: the other way round, a stop in between would leave
    // a new record vouching for an old partial file. A record cut short by a crash does not parse
    // and costs only the partial file.
    if (!write_file(record_, transfer_identity(release_)))
        return fail(kRecordUnsaved);

    net::HttpClientOptions options = env_.client;
    // These two limits replace whatever the environment's client options hold.
    options.connect_timeout = std::chrono::milliseconds(6000);
    options.total_timeout = std::chrono::milliseconds(120000);
    auto client = net::HttpClient::create(std::move(options));
    if (!client)
        return fail(kNoClient);
    std::vector<std::string> routes = download_routes(release_.download_url, env_.target.download_hosts);
    if (routes.size() >= 2)
        probe_routes(*client, routes, release_, env_);

    // Hashing the bytes on disk rebuilds the running digest, so that new pieces can be added to
    // it. A partial file as long as the release, or longer, leaves no range to ask for and is
    // started again.
    if (fs::is_regular_file(partial_, error)) {
        auto partial = hash_partial_file(partial_);
        if (!partial || (expected_size_ && partial->length >= *expected_size_)) {
            restart();
        } else {
            digest_ = std::move(partial->digest);
            offset_ = partial->length;
        }
    }
    std::string last_failure(kFirstFailure);
    const net::HeaderList base_headers = {{"User-Agent", env_.user_agent}};

    // An attempt that may be repeated sets last_failure and continues; after the sixth, that text
    // is what the caller gets.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // Cancelling is a result with its own state, not an error. The partial file and its record
        // stay, so a later run can resume.
        if (state_.cancel.load()) {
            UpdateDownloadStatus cancelled = status("cancelled", kCancelled, expected_size_);
            emit("cancelled", kCancelled, expected_size_);
            return cancelled;
        }
        // Attempts take the routes in turn: with two they use 0, 1, 0, 1, 0, 1. The list holds at
        // least the release's own address, so the remainder is never taken by zero.
        const std::string& route = routes[static_cast<std::size_t>(attempt - 1) % routes.size()];
        if (attempt >= 2) {
            emit("downloading", fmt::format(fmt::runtime(kRetrying), attempt, kAttempts), expected_size_);
            // The wait grows by one step each time: one before the second attempt, five before the
            // sixth.
            const auto pause = env_.timings.pause_step * std::min(attempt - 1, 5);
            if (env_.timings.pause)
                env_.timings.pause(pause);
            else
                std::this_thread::sleep_for(pause);
        }
        // What one exchange ended with, past the network's own failures.
        enum class End { Body, Cancelled, Oversize, WriteFailed, Slow, Status, BadResponse, NoFile, BadSize };
        // Body means that no callback stopped the exchange. The callbacks set another reason and
        // return false together, and the code after the fetch decides from it what happens to the
        // partial file.
        End end = End::Body;
        std::optional<std::string> final_failure;
        std::optional<std::uint64_t> total;
        std::unique_ptr<PartialFileWriter> file;
        std::uint64_t last_event = offset_;
        Clock::time_point window_start;
        std::uint64_t window_bytes = 0;
        bool status_retry = false;
        long status_code = 0;

        net::HeaderList headers = base_headers;
        // An offset of 1000 asks for "bytes=1000-", which leaves out the 1000 bytes already on
        // disk, numbered 0 to 999.
        if (offset_ > 0)
            headers.emplace_back("Range", fmt::format("bytes={}-", offset_));
        auto on_head = [&](const net::ResponseHead& head) {
            status_code = head.status;
            if (head.status == 416)
                return (end = End::Status), false;
            // A server that ignores the range sends the package from its first byte, and appending
            // that would spoil the file. The restart comes before check_response and the opening
            // of the file because both use the offset.
            if (head.status >= 200 && head.status < 300 && head.status != 206 && offset_ > 0)
                restart();
            if (head.status < 200 || head.status >= 300)
                return (end = End::Status), false;
            auto checked = check_response(head, offset_, expected_size_);
            if (!checked) {
                final_failure = std::move(checked.error());
                return (end = End::BadResponse), false;
            }
            total = *checked;
            // An unknown total passes here; the running count in the chunk callback then enforces
            // the same upper limit.
            if (total && (*total == 0 || *total > kMaxInstallerDownloadBytes))
                return (end = End::BadSize), false;
            emit("downloading", offset_ > 0 ? kResuming : kDownloading, total);
            // The second argument is true when earlier bytes are to be kept, so it has to be
            // worked out after a possible restart above.
            auto opened = PartialFileWriter::open(partial_, offset_ > 0, digest_);
            if (!opened)
                return (end = End::NoFile), false;
            file = std::move(*opened);
            window_start = Clock::now();
            return true;
        };
        auto on_chunk = [&](std::string_view chunk) {
            // Tested before the offset grows, so the offset does not count a piece that is never
            // handed to the writer.
            if (state_.cancel.load())
                return (end = End::Cancelled), false;
            offset_ += chunk.size();
            // With a total of 50000000 the transfer is stopped once it passes 51048576. A smaller
            // surplus is read to the end and left to the digest and size check.
            if (offset_ > kMaxInstallerDownloadBytes || (total && offset_ > *total + kSizeTolerance))
                return (end = End::Oversize), false;
            if (!file->append(chunk))
                return (end = End::WriteFailed), false;
            window_bytes += chunk.size();
            const auto now = Clock::now();
            const auto window = now - window_start;
            // Speed is judged over whole windows and only when a piece arrives; complete silence
            // is left to the Watchdog. At a limit of 1000 bytes per second, for instance, 9000
            // bytes in a window of 10 seconds are slow.
            if (window >= env_.timings.slow_window) {
                const bool complete = total && offset_ >= *total;
                const double seconds = std::chrono::duration<double>(window).count();
                const bool slow = static_cast<double>(window_bytes) <
                                  static_cast<double>(env_.timings.slow_bytes_per_second) * seconds;
                window_start = now;
                window_bytes = 0;
                // The last attempt is never cut for being slow, as no other route would follow it,
                // and neither is a transfer that already has all its bytes.
                if (attempt < kAttempts && !complete && slow)
                    return (end = End::Slow), false;
            }
            if (offset_ - last_event >= kProgressStep || (total && offset_ == *total)) {
                last_event = offset_;
                emit("downloading", kDownloading, total);
            }
            return true;
        };
        const Fetched fetched = fetch(*client, route, headers, env_.target.download_hosts, env_.timings, std::nullopt,
                                      nullptr, on_head, on_chunk);
        // A write that failed behind the reading loses these bytes too: the partial file must not keep a
        // gap, whatever else ended the exchange.
        if (file && !file->finish())
            end = End::WriteFailed;
        // The writer has to be gone before the file is checked, renamed or removed and before the
        // digest is finished below.
        file.reset();

        // The callbacks' own reasons are looked at before the network's result, because stopping
        // an exchange may itself be reported as a failure. Cancelling keeps the partial file for a
        // later run.
        if (end == End::Cancelled) {
            emit("cancelled", kCancelled, total);
            return status("cancelled", kCancelled, total);
        }
        if (end == End::Oversize) {
            remove_quietly(partial_);
            return fail(kOversize);
        }
        // The offset already counts bytes that did not reach the file, so it cannot be resumed
        // from there.
        if (end == End::WriteFailed) {
            remove_quietly(partial_);
            return fail(kWriteFailed);
        }
        if (end == End::NoFile)
            return fail(kNoTempFile);
        if (end == End::BadSize)
            return fail(kBadSize);
        // The answer contradicts the release or the bytes on disk, so nothing is kept and the next
        // attempt asks for the whole package.
        if (end == End::BadResponse) {
            restart();
            last_failure = std::move(*final_failure);
            continue;
        }
        // The partial file and the offset stay, so the next route goes on from where this one
        // would have.
        if (fetched.cut == Cut::Headers) {
            last_failure = kHeaderTimeout;
            continue;
        }
        // A stall, a slow route and a broken connection leave usable bytes behind: the next
        // attempt resumes at the offset, by way of the next route if there is one.
        bool route_failure = false;
        if (fetched.cut == Cut::Body) {
            last_failure = kStalled;
            route_failure = true;
        } else if (end == End::Slow) {
            last_failure = kSlowRoute;
            route_failure = true;
        } else if (fetched.failure) {
            last_failure = network_message(*fetched.failure, attempt);
            route_failure = true;
        } else if (end == End::Status) {
            // The server has no bytes from this offset on, so the partial file cannot be a
            // beginning of what it offers and is dropped.
            if (status_code == 416) {
                restart();
                last_failure = kRangeRestart;
                continue;
            }
            // A refusal ends the run at once, while a missing package is tried again because
            // another route may have it.
            if (status_code == 401 || status_code == 403)
                return fail(kRefused);
            if (status_code == 404 || status_code == 410)
                last_failure = kGone;
            else if (status_code == 429)
                last_failure = fmt::format(fmt::runtime(kBusyServer), attempt);
            else
                last_failure = fmt::format(fmt::runtime(kHttpStatus), status_code);
            // Other codes, such as 400 or a redirect that was not followed, end the run on first
            // sight. The partial file stays in either case.
            status_retry = status_code == 404 || status_code == 408 || status_code == 410 || status_code == 429 ||
                           (status_code >= 500 && status_code <= 599);
            if (!status_retry || attempt == kAttempts)
                return fail(last_failure);
            continue;
        }
        if (route_failure) {
            if (attempt == kAttempts)
                return fail(last_failure);
            continue;
        }
        // The body ended early without a reported failure, so the bytes are kept and the rest is
        // asked for next. With no known total this cannot be noticed, and the digest below
        // decides.
        if (total && offset_ < *total) {
            last_failure = kIncomplete;
            continue;
        }
        // The digest runs over the bytes of all resumed attempts, so a mismatch does not tell
        // which part is bad and the whole file is dropped.
        std::string digest = digest_.finish();
        if (digest != expected_digest_ || (expected_size_ && offset_ != *expected_size_)) {
            restart();
            last_failure = kDigestMismatch;
            continue;
        }
        remove_quietly(installer_);
        // The package is checked under its partial name, so a file that fails never gets the
        // installer's name from this run.
        if (auto checked = check_installer_executable(partial_, expectation()); !checked) {
            remove_quietly(partial_);
            return std::unexpected(std::move(checked.error()));
        }
        // Both names lie in the same folder, so the finished file is moved by name alone and not
        // copied.
        fs::rename(partial_, installer_, error);
        if (error) {
            remove_quietly(partial_);
            return fail(kNotSaved);
        }
        // The record describes a partial file, and that no longer exists under its old name.
        remove_quietly(record_);
        return ready(installer_, offset_, kDone);
    }
    return fail(last_failure);
}

}  // namespace

// The total is written as null when unknown, so the key is present in every status and keeps its
// place in the order.
std::string write_download_status(const UpdateDownloadStatus& status) {
    nlohmann::ordered_json object{{"state", status.state},
                                  {"version", status.version},
                                  {"downloadedBytes", status.downloaded_bytes},
                                  {"totalBytes", nullptr},
                                  {"message", status.message}};
    if (status.total_bytes)
        object["totalBytes"] = *status.total_bytes;
    return object.dump();
}

fs::path installer_path(const fs::path& folder, const std::string& version) {
    return folder / fmt::format("quorvelle-{}.deb", version);
}

// Gives the release's own address first, then the same address on the sibling hosts. With a host
// list of another length, an address that does not parse or a host that is not listed, the first
// is the only route.
std::vector<std::string> download_routes(const std::string& url, const std::vector<std::string>& hosts) {
    std::vector<std::string> routes{url};
    const auto parsed = parse_absolute_url(url);
    const std::size_t scheme = url.find("://");
    if (!parsed || !parsed->host || hosts.size() != 3 || scheme == std::string::npos)
        return routes;
    // The hosts are the domain, its www host and the API host, in that order.
    const std::string& domain = hosts[0];
    const std::string& www = hosts[1];
    const std::string& api = hosts[2];
    std::vector<std::string> others;
    // The API host is backed up by the www host and then the domain; either of those is backed up
    // by the API host alone.
    if (*parsed->host == api)
        others = {www, domain};
    else if (*parsed->host == www || *parsed->host == domain)
        others = {api};
    const std::size_t authority = scheme + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority);
    if (authority_end == std::string::npos)
        authority_end = url.size();
    const std::size_t port = url.find(':', authority);
    // Without a colon the search gives npos, which is larger than any end, so the authority's end
    // is taken. In "H:8443/p" only H is replaced, and ":8443/p" is carried over.
    const std::size_t host_end = port < authority_end ? port : authority_end;
    for (const std::string& host : others) {
        std::string candidate = url.substr(0, authority) + host + url.substr(host_end);
        // A candidate has to meet the same rule as a redirect target, and one that is already
        // listed is not added again.
        if (host_allowed(candidate, hosts) && std::ranges::find(routes, candidate) == routes.end())
            routes.push_back(std::move(candidate));
    }
    return routes;
}

Result<UpdateDownloadStatus> run_update_download(UpdateDownloadState& state,
                                                 const std::function<Result<Release>()>& load_release,
                                                 const DownloadEnvironment& environment) {
    bool idle = false;
    // The exchange lets exactly one caller through; a second one is refused at once instead of
    // waiting.
    if (!state.busy.compare_exchange_strong(idle, true))
        return fail(kBusy);
    // Cleared only after the busy flag is won: a refused second call must not wipe out a cancel
    // meant for the running download, and one left from an earlier run must not stop this one.
    state.cancel.store(false);
    // Gives the busy flag back on every way out, including the early returns below and an
    // exception from load_release. Without it one failed run would block all later ones.
    struct Release_ {
        std::atomic<bool>& busy;
        ~Release_() { busy.store(false); }
    } clear{state.busy};
    auto release = load_release();
    if (!release)
        return std::unexpected(std::move(release.error()));
    const auto own = parse_semantic_version(environment.target.program_version);
    if (!own)
        return fail(kOwnVersionInvalid);
    const auto offered = parse_semantic_version(release->version);
    if (!offered)
        return fail(kReleaseVersionInvalid);
    // An equal version is refused as well, so only a strictly newer one is downloaded.
    if (compare_versions(*offered, *own) <= 0)
        return fail(kUpToDate);
    // Exceptions from formatting, memory or file calls inside the run become an ordinary failure
    // text, so the caller handles one kind of error.
    try {
        return Download(state, *release, environment).run();
    } catch (const std::exception&) {
        return fail(kFirstFailure);
    }
}

}  // namespace quorvelle::updates

namespace quorvelle::updates {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kReadyMessage = "安装包已完成安全校验";

// The refusal travels as a JSON string, the form in which the text from run_update_download also
// reaches the caller.
std::unexpected<commands::Reply> refuse_with(std::string text) {
    return std::unexpected(commands::Reply(commands::Json(std::move(text))));
}

}  // namespace

// The setup lives in the handler and is read again for each call. The handler works through the
// whole download before it replies, and progress goes out as events in the meantime.
commands::Command download_update_command(DownloadSetup setup) {
    return commands::command_for("download_update")
        .state<UpdateDownloadState>("state")
        .run([setup = std::move(setup)](commands::CommandContext& context) -> commands::CommandResult {
            commands::AppHandle& app = context.app();
            auto app_state = app.states().get<commands::AppState>();
            DownloadEnvironment environment;
            // Without a client function the default options stay in place.
            if (setup.client)
                environment.client = setup.client();
            environment.user_agent = setup.user_agent;
            environment.target = setup.trust.target;
            environment.updates_folder = app_state ? app_state->current_data_dir() / "updates" : fs::path();
            // Holding the app by reference is enough because the environment is local and used
            // only until the run returns.
            environment.emit = [&app](const UpdateDownloadStatus& status) {
                // The event's payload is parsed from the same text that the reply uses, so both
                // have one shape.
                app.emit_to("main", "update-download", nlohmann::json::parse(write_download_status(status)));
            };
            // The folder is empty only when there is no AppState, and the run is then refused
            // before the busy flag is touched.
            if (environment.updates_folder.empty())
                return refuse_with("无法创建更新下载目录");
            auto done = run_update_download(
                *context.state<UpdateDownloadState>(),
                [&]() -> Result<Release> { return load_verified_release(app, false, setup.trust); }, environment);
            if (!done)
                return refuse_with(std::move(done.error()));
            return commands::Reply::ready(write_download_status(*done));
        });
}

// Only raises the flag and replies at once. The running download sees it at its next piece or at
// the start of its next attempt; with none running, the next start clears it.
commands::Command cancel_update_download_command() {
    return commands::command_for("cancel_update_download")
        .state<UpdateDownloadState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            context.state<UpdateDownloadState>()->cancel.store(true);
            return commands::Json(nullptr);
        });
}

commands::Command downloaded_update_status_command() {
    return commands::command_for("downloaded_update_status")
        .state<UpdateDownloadState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto state = context.state<UpdateDownloadState>();
            // Download::ready writes this record under the same mutex, so version and size are
            // read as a matching pair.
            std::lock_guard lock(state->mutex);
            if (!state->ready)
                return commands::Json(nullptr);
            // The installer is complete, so its size stands for both the downloaded and the total
            // bytes.
            return commands::Reply::ready(write_download_status(
                {"ready", state->ready->version, state->ready->size, state->ready->size, std::string(kReadyMessage)}));
        });
}

}  // namespace quorvelle::updates
