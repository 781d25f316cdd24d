/*
 * Checks calendar subscription addresses and downloads the calendar behind one with a conditional
 * GET. Callers pass an address through check_subscription_url first, since the download itself
 * examines only redirect targets; both use the same HTTPS rule. The download loop sends, follows
 * redirects, then judges status, size, encoding and envelope in that order. A successful result
 * carries the validators to hand in at the next download, and failures come back as messages ready
 * for the user. The only lasting state is the HTTP client that SubscriptionClient makes once.
 */
#include "calendar/ics_subscription.h"

#include <memory>

#include <curl/curl.h>
#include <fmt/core.h>

#include "util/text_files.h"

namespace quorvelle::calendar {
namespace {

constexpr std::string_view kUrlTooLong = "日历订阅链接过长";
constexpr std::string_view kUrlInvalid = "请输入有效的 HTTPS 日历订阅链接";
constexpr std::string_view kUrlNotHttps = "请输入不包含用户名或密码的 HTTPS 日历订阅链接";
constexpr std::string_view kClientFailed = "无法初始化日历网络连接";
constexpr std::string_view kTimeout = "日历服务器响应超时";
constexpr std::string_view kNoConnection = "无法建立日历 HTTPS 连接，请检查网络和订阅链接";
constexpr std::string_view kNoContent = "日历服务器未返回订阅内容";
constexpr std::string_view kForbidden = "链接无权读取或已失效，请检查共享权限";
constexpr std::string_view kGone = "日历订阅链接已失效";
constexpr std::string_view kThrottled = "日历服务器暂时限制访问，请稍后刷新";
constexpr std::string_view kHttpStatus = "日历服务器返回 HTTP {}";
constexpr std::string_view kTooLarge = "日历文件超过 2 MB，请缩小导出范围";
constexpr std::string_view kReadCut = "读取日历内容中断，请重试";
constexpr std::string_view kNotUtf8 = "日历文件需要使用 UTF-8 编码";
constexpr std::string_view kNotIcs = "收到的内容不是 iCalendar（.ics）日历";
constexpr std::string_view kAccept = "text/calendar, application/octet-stream;q=0.8, */*;q=0.1";

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

using util::trim_ascii_space;

// Empty when libcurl cannot supply the part, which includes the part not being in the URL. The
// text is copied because libcurl allocates it and it has to be released with curl_free.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK)
        return std::nullopt;
    std::string out = value == nullptr ? std::string() : std::string(value);
    curl_free(value);
    return out;
}

// The address of a parsed URL when it is HTTPS with a host and no credentials, its fragment removed.
std::optional<std::string> safe_https_address(CURLU* url) {
    const auto scheme = url_part(url, CURLUPART_SCHEME);
    const auto host = url_part(url, CURLUPART_HOST);
    const auto user = url_part(url, CURLUPART_USER);
    const auto password = url_part(url, CURLUPART_PASSWORD);
    // An empty user part is tolerated, but a password part refuses the address even when it is
    // empty.
    if (!scheme || *scheme != "https" || !host || host->empty() || (user && !user->empty()) || password)
        return std::nullopt;
    // Setting a part to null removes it. This has to come before the whole URL is read back, since
    // that text is put together from the parts.
    curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
    return url_part(url, CURLUPART_URL);
}

// Where a redirect leads, when it may be followed.
std::optional<std::string> redirect_target(std::string_view from, const std::string& location) {
    // The source address is loaded first and the Location value is then set on the same handle:
    // from /a/b.ics the reference c.ics leads to /a/c.ics. The result passes the same test as a
    // typed address, so a redirect down to http is refused.
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(from).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // A relative reference resolves against the address it came from.
    if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return safe_https_address(url.get());
}

// 304 is in the same range but is not a redirect; the download treats it as "not modified".
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A validator is kept only when short and made of tab and visible ASCII.
std::optional<std::string> kept_validator(const std::string* value) {
    // Null stands for a header the server did not send. A value of exactly 512 bytes is kept.
    if (value == nullptr || value->size() > kMaxValidator)
        return std::nullopt;
    for (char c : *value) {
        const auto u = static_cast<unsigned char>(c);
        // Line breaks fall out here, which matters because the value is later sent back as a
        // request header. Dropping a validator loses no calendar data: the next request merely
        // goes out without that condition.
        if (u != '\t' && (u < 0x20 || u > 0x7e))
            return std::nullopt;
    }
    return *value;
}

// Folds only A to Z and does not depend on the locale; other bytes must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string status_message(long status) {
    switch (status) {
    case 401:
    case 403:
        return std::string(kForbidden);
    case 404:
    case 410:
        return std::string(kGone);
    case 429:
        return std::string(kThrottled);
    default:
        // Also reached by redirects that were not followed, so a 302 without a usable Location
        // reads "日历服务器返回 HTTP 302".
        return fmt::format(fmt::runtime(kHttpStatus), status);
    }
}

}  // namespace

std::expected<std::string, std::string> check_subscription_url(std::string_view text) {
    text = trim_ascii_space(text);
    // Counted in bytes after trimming, so surrounding spaces do not use up the limit.
    if (text.size() > kMaxSubscriptionUrl)
        return std::unexpected(std::string(kUrlTooLong));
    UrlHandle url(curl_url(), &curl_url_cleanup);
    // The flag lets libcurl parse schemes it does not support. An address such as webcal then gets
    // past this point and is answered with the message about HTTPS, not the one for an unreadable
    // link.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::unexpected(std::string(kUrlInvalid));
    auto address = safe_https_address(url.get());
    if (!address)
        return std::unexpected(std::string(kUrlNotHttps));
    return *address;
}

std::expected<void, std::string> check_ics_envelope(std::string_view text) {
    if (text.size() > kMaxCalendarText)
        return std::unexpected(std::string(kTooLarge));
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // A loop, because more than one byte order mark may stand at the front, and a single one left
    // over would spoil the comparison of the first line.
    while (text.starts_with(kBom))
        text.remove_prefix(kBom.size());
    // Trimmed before splitting, so that blank space after END:VCALENDAR is not taken for the last
    // line.
    text = trim_ascii_space(text);
    auto line_of = [](std::string_view line) {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return trim_ascii_space(line);
    };
    const std::size_t first_end = text.find('\n');
    const std::size_t last_start = text.rfind('\n');
    const std::string_view first = line_of(text.substr(0, first_end));
    // Without a line break both views cover the whole text, which cannot equal both markers, so a
    // one-line text is refused. Lines between the first and the last are not examined.
    const std::string_view last = line_of(last_start == std::string_view::npos ? text : text.substr(last_start + 1));
    if (!equals_ignoring_case(first, "BEGIN:VCALENDAR") || !equals_ignoring_case(last, "END:VCALENDAR"))
        return std::unexpected(std::string(kNotIcs));
    return {};
}

net::HttpClientOptions subscription_client_options(std::vector<std::filesystem::path> extra_ca_files) {
    net::HttpClientOptions options;
    options.connect_timeout = std::chrono::milliseconds(6000);
    options.total_timeout = std::chrono::milliseconds(15000);
    options.extra_ca_files = std::move(extra_ca_files);
    return options;
}

const net::HttpClient* SubscriptionClient::get() {
    // Concurrent first callers wait for one creation. A failed creation also counts as done, so
    // later calls on this object return null without another try. The pointer refers into this
    // object and is valid only while it lives.
    std::call_once(once_, [this] {
        auto made = net::HttpClient::create(options_);
        if (made)
            client_.emplace(std::move(*made));
    });
    return client_ ? &*client_ : nullptr;
}

std::expected<SubscriptionDownload, std::string> fetch_calendar_subscription(
    SubscriptionClient& client, std::string_view url, const std::optional<std::string>& etag,
    const std::optional<std::string>& last_modified) {
    const net::HttpClient* http = client.get();
    if (http == nullptr)
        return std::unexpected(std::string(kClientFailed));

    net::HttpRequest request;
    request.url = std::string(url);
    request.headers.emplace_back("Accept", std::string(kAccept));
    if (etag)
        request.headers.emplace_back("If-None-Match", *etag);
    if (last_modified)
        request.headers.emplace_back("If-Modified-Since", *last_modified);
    // Remembered because a 304 makes sense only if the request named a stored copy; without one
    // there would be no text to show.
    const bool conditional = etag || last_modified;

    // Hops 0, 1 and 2 may follow a redirect, so at most four requests are sent. The loop needs no
    // end condition, as each pass that does not follow a redirect returns.
    for (int hop = 0;; ++hop) {
        // Made anew for each hop, so the page sent along with a redirect neither counts towards
        // the cap nor mixes with the calendar text.
        net::CappedBody body(kMaxCalendarText);
        auto sent = http->send(request, body.chunk_sink(), body.head_sink());
        if (!sent) {
            const net::NetworkFailure& failure = sent.error();
            // The timeout flag is consulted only for the kind Other; the remaining kinds are
            // reported as an interrupted read.
            if (failure.kind != net::FailureKind::Other)
                return std::unexpected(std::string(kReadCut));
            return std::unexpected(std::string(failure.timed_out ? kTimeout : kNoConnection));
        }
        const net::ResponseHead& head = sent->head;
        if (is_redirect(head.status) && hop < kMaxSubscriptionRedirects) {
            const std::string* location = head.header("location");
            if (location != nullptr) {
                if (auto next = redirect_target(request.url, *location)) {
                    // Only the address changes between hops; Accept and the validators go along to
                    // the new target.
                    request.url = std::move(*next);
                    continue;
                }
            }
        }
        // Has to come before the range test below, which would report 304 as an error.
        if (head.status == 304) {
            if (!conditional)
                return std::unexpected(std::string(kNoContent));
            return SubscriptionDownload{.not_modified = true};
        }
        if (head.status < 200 || head.status > 299)
            return std::unexpected(status_message(head.status));
        // Tested after the status, so an oversized error page is reported by its status, and
        // before the encoding, since a text stopped at the cap could end in the middle of a
        // character.
        if (body.too_large)
            return std::unexpected(std::string(kTooLarge));
        if (!util::is_valid_utf8(body.text))
            return std::unexpected(std::string(kNotUtf8));
        if (auto envelope = check_ics_envelope(body.text); !envelope)
            return std::unexpected(envelope.error());
        return SubscriptionDownload{.not_modified = false,
                                    .text = std::move(body.text),
                                    .etag = kept_validator(head.header("etag")),
                                    .last_modified = kept_validator(head.header("last-modified"))};
    }
}

// Sets the same three fields as subscription_client_options and differs only in the total time, 12
// s against 15 s.
net::HttpClientOptions account_calendar_client_options(std::vector<std::filesystem::path> extra_ca_files) {
    net::HttpClientOptions options;
    options.connect_timeout = std::chrono::milliseconds(6000);
    options.total_timeout = std::chrono::milliseconds(12000);
    options.extra_ca_files = std::move(extra_ca_files);
    return options;
}

}  // namespace quorvelle::calendar
