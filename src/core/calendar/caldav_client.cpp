#include "calendar/caldav_client.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <curl/curl.h>
#include <fmt/chrono.h>
#include <fmt/core.h>

#include "util/text_files.h"

namespace quorvelle::calendar {
namespace {

constexpr std::string_view kUnknownRequest = "未知日历请求";
constexpr std::string_view kNoClient = "无法建立日历连接";
constexpr std::string_view kBadLocation = "日历服务器跳转信息不完整";
constexpr std::string_view kTooManyRedirects = "日历服务器跳转次数过多";
constexpr std::string_view kUnauthorized = "同步账号或专用密码无效（HTTP 401）";
constexpr std::string_view kForbidden = "当前账号没有该日历的读取权限（HTTP 403）";
constexpr std::string_view kHttpStatus = "日历服务器返回 HTTP {}";
constexpr std::string_view kTooLarge = "日历响应超过 2 MB";
constexpr std::string_view kNotUtf8 = "日历服务器返回了无效的 UTF-8";
constexpr std::string_view kBadAddress = "日历服务器返回的地址有误";
constexpr std::string_view kOtherSite = "日历服务器返回了其他站点的地址，请填写官方同步服务器地址";
constexpr std::string_view kItemStatus = "日程读取失败（HTTP {}）";
constexpr std::string_view kBodyStatus = "日程正文读取失败（HTTP {}），请核对日历同步授权";
constexpr std::string_view kNoBody = "日历服务器未返回日程正文";
constexpr std::string_view kComponentsTooLarge = "日历数据超过 2 MB";
constexpr std::string_view kOpenBlock = "日历中的日程内容不完整";
constexpr std::string_view kTooManyCalendars = "该账号的日历过多，请填写单个日历的地址";
constexpr std::string_view kNoCalendar = "没有找到可读取的日历，请核对同步服务器地址";
constexpr std::string_view kNoHref = "日历服务器未返回日程地址";
constexpr std::string_view kTooManyEvents = "日历日程超过 5000 项，暂时无法完整读取";
constexpr std::string_view kMissingBodies = "日历服务器遗漏了 {} 项日程正文";

constexpr std::string_view kDiscoveryBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">\n"
    "<d:prop><d:current-user-principal/><c:calendar-home-set/><d:resourcetype/></d:prop></d:propfind>";
constexpr std::string_view kQueryBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">\n"
    "<d:prop><d:getetag/><c:calendar-data/></d:prop><c:filter><c:comp-filter name=\"VCALENDAR\">\n"
    "<c:comp-filter name=\"VEVENT\"><c:time-range start=\"{}\" end=\"{}\"/></c:comp-filter>\n"
    "</c:comp-filter></c:filter></c:calendar-query>";
constexpr std::string_view kMultigetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><c:calendar-multiget xmlns:d=\"DAV:\" "
    "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><c:calendar-data/></d:prop>";

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

using util::trim_ascii_space;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A URL taken apart by libcurl.
class Url {
  public:
    Url() : handle_(curl_url(), &curl_url_cleanup) {}
    bool set(std::string_view text) {
        return handle_ && curl_url_set(handle_.get(), CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK;
    }
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(handle_.get(), which, &value, flags) != CURLUE_OK)
            return std::nullopt;
        std::string out = value == nullptr ? std::string() : std::string(value);
        curl_free(value);
        return out;
    }
    void clear(CURLUPart which) { curl_url_set(handle_.get(), which, nullptr, 0); }
    void set_part(CURLUPart which, const char* value) { curl_url_set(handle_.get(), which, value, 0); }
    // Scheme, host and port (the default one filled in), compared in lower case.
    std::optional<std::string> origin() const {
        auto scheme = part(CURLUPART_SCHEME);
        auto host = part(CURLUPART_HOST);
        auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        if (!scheme || !host || !port)
            return std::nullopt;
        return lower(*scheme) + "://" + lower(*host) + ":" + *port;
    }

  private:
    UrlHandle handle_;
};

bool is_token(std::string_view method) {
    constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    return !method.empty() && std::ranges::all_of(method, [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kExtra.find(c) != std::string_view::npos;
    });
}

bool is_visible_ascii(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c > 0x20 && c < 0x7f; });
}

std::string status_message(long status) {
    if (status == 401)
        return std::string(kUnauthorized);
    if (status == 403)
        return std::string(kForbidden);
    return fmt::format(fmt::runtime(kHttpStatus), status);
}

// The XML text of an address: its path and query with "&", "<" and ">" escaped.
std::string multiget_href(std::string_view url) {
    Url parsed;
    std::string target;
    if (parsed.set(url)) {
        target = parsed.part(CURLUPART_PATH).value_or("/");
        if (auto query = parsed.part(CURLUPART_QUERY))
            target += "?" + *query;
    }
    std::string out;
    for (char c : target) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string utc_day(std::chrono::system_clock::time_point at) {
    return fmt::format("{:%Y%m%d}T000000Z", std::chrono::floor<std::chrono::days>(at));
}

// The first non-empty href chosen by `pick` among the records.
std::string first_href(const std::vector<DavRecord>& records, std::string DavRecord::*pick) {
    for (const DavRecord& record : records)
        if (!trim_ascii_space(record.*pick).empty())
            return record.*pick;
    return {};
}

class CaldavPass {
  public:
    CaldavPass(const net::HttpClient* client, const Connection& connection, std::string base_url)
        : client_(client), connection_(connection), base_url_(std::move(base_url)) {}

    Result<std::string> run() {
        auto calendars = discover();
        if (!calendars)
            return std::unexpected(std::move(calendars.error()));
        const auto now = std::chrono::system_clock::now();
        const std::string query = fmt::format(fmt::runtime(kQueryBody), utc_day(now - std::chrono::days(93)),
                                              utc_day(now + std::chrono::days(366)));
        std::string components;
        for (const std::string& calendar : *calendars)
            if (auto read = read_calendar(calendar, query, components); !read)
                return std::unexpected(std::move(read.error()));
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvelle//Calendar//EN\r\n" + components +
               "END:VCALENDAR\r\n";
    }

  private:
    Result<CaldavResult> send(std::string_view method, std::string url, std::string_view depth, std::string body) {
        return caldav_request(client_, CaldavRequest{.method = std::string(method),
                                                     .url = std::move(url),
                                                     .depth = std::string(depth),
                                                     .body = std::move(body),
                                                     .base_url = base_url_,
                                                     .connection = &connection_});
    }

    Result<std::string> resolve(std::string_view from, std::string_view href) {
        return check_caldav_redirect(base_url_, from, href);
    }

    Result<std::vector<std::string>> discover() {
        auto root = send("PROPFIND", base_url_, "0", std::string(kDiscoveryBody));
        if (!root)
            return std::unexpected(std::move(root.error()));
        if (std::ranges::any_of(root->records, [](const DavRecord& r) { return r.is_calendar; }))
            return std::vector<std::string>{root->url};

        std::string home = root->url;
        if (std::string href = first_href(root->records, &DavRecord::home_set); !href.empty()) {
            auto resolved = resolve(root->url, href);
            if (!resolved)
                return std::unexpected(std::move(resolved.error()));
            home = std::move(*resolved);
        } else if (std::string principal = first_href(root->records, &DavRecord::principal); !principal.empty()) {
            auto url = resolve(root->url, principal);
            if (!url)
                return std::unexpected(std::move(url.error()));
            auto asked = send("PROPFIND", std::move(*url), "0", std::string(kDiscoveryBody));
            if (!asked)
                return std::unexpected(std::move(asked.error()));
            if (std::string named = first_href(asked->records, &DavRecord::home_set); !named.empty()) {
                auto resolved = resolve(asked->url, named);
                if (!resolved)
                    return std::unexpected(std::move(resolved.error()));
                home = std::move(*resolved);
            }
        }

        auto listed = send("PROPFIND", home, "1", std::string(kDiscoveryBody));
        if (!listed)
            return std::unexpected(std::move(listed.error()));
        std::vector<std::string> calendars;
        for (const DavRecord& record : listed->records) {
            if (!record.is_calendar || trim_ascii_space(record.href).empty())
                continue;
            auto url = resolve(listed->url, record.href);
            if (!url)
                return std::unexpected(std::move(url.error()));
            if (std::ranges::find(calendars, *url) != calendars.end())
                continue;
            if (calendars.size() == kMaxCalendars)
                return std::unexpected(std::string(kTooManyCalendars));
            calendars.push_back(std::move(*url));
        }
        if (calendars.empty())
            return std::unexpected(std::string(kNoCalendar));
        return calendars;
    }

    Result<> read_calendar(const std::string& calendar, const std::string& query, std::string& components) {
        auto answer = send("REPORT", calendar, "1", query);
        if (!answer)
            return std::unexpected(std::move(answer.error()));
        std::vector<std::string> pending;
        for (const DavRecord& record : answer->records) {
            auto data = caldav_item_error(record, CaldavItemMode::Query);
            if (!data)
                return std::unexpected(std::move(data.error()));
            if (!data->empty()) {
                if (auto added = extract_ics_components(components, *data); !added)
                    return added;
                continue;
            }
            if (trim_ascii_space(record.href).empty())
                return std::unexpected(std::string(kNoHref));
            auto url = resolve(calendar, record.href);
            if (!url)
                return std::unexpected(std::move(url.error()));
            if (std::ranges::find(pending, *url) != pending.end())
                continue;
            if (pending.size() == kMaxPendingEvents)
                return std::unexpected(std::string(kTooManyEvents));
            pending.push_back(std::move(*url));
        }
        for (std::size_t start = 0; start < pending.size(); start += kMultigetBatch) {
            const std::size_t end = std::min(pending.size(), start + kMultigetBatch);
            if (auto read = multiget(calendar, {pending.begin() + static_cast<std::ptrdiff_t>(start),
                                                pending.begin() + static_cast<std::ptrdiff_t>(end)},
                                     components);
                !read)
                return read;
        }
        return {};
    }

    Result<> multiget(const std::string& calendar, std::vector<std::string> batch, std::string& components) {
        std::string body(kMultigetHead);
        for (const std::string& url : batch)
            body += "<d:href>" + multiget_href(url) + "</d:href>";
        body += "</c:calendar-multiget>";
        auto answer = send("REPORT", calendar, "1", std::move(body));
        if (!answer)
            return std::unexpected(std::move(answer.error()));
        for (const DavRecord& record : answer->records) {
            auto url = resolve(calendar, record.href);
            if (!url)
                return std::unexpected(std::move(url.error()));
            auto wanted = std::ranges::find(batch, *url);
            if (wanted == batch.end())
                continue;
            batch.erase(wanted);
            auto data = caldav_item_error(record, CaldavItemMode::Multiget);
            if (!data)
                return std::unexpected(std::move(data.error()));
            if (auto added = extract_ics_components(components, *data); !added)
                return added;
        }
        if (!batch.empty())
            return std::unexpected(fmt::format(fmt::runtime(kMissingBodies), batch.size()));
        return {};
    }

    const net::HttpClient* client_;
    const Connection& connection_;
    std::string base_url_;
};

}  // namespace

std::string caldav_base_url(std::string_view provider, std::string_view server, const CaldavSettings& settings) {
    if (provider != "dingtalk")
        return std::string(server);
    Url url;
    if (!url.set(server) || url.part(CURLUPART_QUERY))
        return std::string(server);
    const auto host = url.part(CURLUPART_HOST);
    const auto path = url.part(CURLUPART_PATH);
    if (!host || lower(*host) != lower(settings.dingtalk_host) || !path ||
        (*path != "/" && *path != "/dav" && *path != "/dav/"))
        return std::string(server);
    url.set_part(CURLUPART_PATH, "/.well-known/caldav");
    return url.part(CURLUPART_URL).value_or(std::string(server));
}

Result<std::string> check_caldav_redirect(std::string_view base_url, std::string_view from, std::string_view reference) {
    Url url;
    if (!url.set(from) || !url.set(trim_ascii_space(reference)))
        return std::unexpected(std::string(kBadAddress));
    Url base;
    const auto scheme = url.part(CURLUPART_SCHEME);
    const auto host = url.part(CURLUPART_HOST);
    const bool credentials = url.part(CURLUPART_USER).has_value() || url.part(CURLUPART_PASSWORD).has_value();
    if (!scheme || lower(*scheme) != "https" || !host || host->empty() || credentials || !base.set(base_url) ||
        url.origin() != base.origin())
        return std::unexpected(std::string(kOtherSite));
    url.clear(CURLUPART_FRAGMENT);
    auto resolved = url.part(CURLUPART_URL);
    if (!resolved)
        return std::unexpected(std::string(kBadAddress));
    return *resolved;
}

Result<CaldavResult> caldav_request(const net::HttpClient* client, const CaldavRequest& request) {
    if (!is_token(request.method))
        return std::unexpected(std::string(kUnknownRequest));
    if (client == nullptr)
        return std::unexpected(std::string(kNoClient));
    net::HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    http.headers = {
        {"Authorization", net::basic_auth_header(trim_ascii_space(request.connection->username), request.connection->password)},
        {"Depth", request.depth},
        {"Content-Type", "application/xml; charset=utf-8"},
    };
    http.body = request.body;

    for (int sends = 1;; ++sends) {
        net::CappedBody body(kMaxCaldavResponse);
        auto sent = client->send(http, body.chunk_sink(), body.head_sink());
        if (!sent)
            return std::unexpected(net::calendar_network_message(sent.error()));
        const long status = sent->head.status;
        if (status >= 300 && status <= 399) {
            const std::string* location = sent->head.header("location");
            if (location == nullptr || !is_visible_ascii(*location))
                return std::unexpected(std::string(kBadLocation));
            auto next = check_caldav_redirect(request.base_url, http.url, *location);
            if (!next)
                return std::unexpected(std::move(next.error()));
            if (sends == kMaxCaldavSends)
                return std::unexpected(std::string(kTooManyRedirects));
            http.url = std::move(*next);
            continue;
        }
        if (status < 200 || status > 299)
            return std::unexpected(status_message(status));
        if (body.too_large)
            return std::unexpected(std::string(kTooLarge));
        if (!util::is_valid_utf8(body.text))
            return std::unexpected(std::string(kNotUtf8));
        auto records = read_multistatus(body.text);
        if (!records)
            return std::unexpected(std::move(records.error()));
        return CaldavResult{.url = std::move(http.url), .records = std::move(*records)};
    }
}

Result<std::string> caldav_item_error(const DavRecord& record, CaldavItemMode mode) {
    if (auto code = parse_status_line_code(record.status); code && (*code < 200 || *code > 299))
        return std::unexpected(fmt::format(fmt::runtime(kItemStatus), *code));
    if (auto code = record.propstat_code; code && (*code < 200 || *code > 299) &&
                                          !(mode == CaldavItemMode::Query && *code == 404))
        return std::unexpected(fmt::format(fmt::runtime(kBodyStatus), *code));
    std::string data(trim_ascii_space(record.calendar_data));
    if (mode == CaldavItemMode::Multiget && data.empty())
        return std::unexpected(std::string(kNoBody));
    return data;
}

Result<> extract_ics_components(std::string& components, std::string_view calendar_data) {
    if (auto envelope = check_ics_envelope(calendar_data); !envelope)
        return std::unexpected(envelope.error());
    int depth = 0;
    std::string_view rest = calendar_data;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (depth == 0) {
            if (line != "BEGIN:VEVENT" && line != "BEGIN:VTIMEZONE")
                continue;
            depth = 1;
        } else if (line.starts_with("BEGIN:")) {
            ++depth;
        } else if (line.starts_with("END:")) {
            --depth;
        }
        components.append(line);
        components.append("\r\n");
        if (components.size() > kMaxComponentText)
            return std::unexpected(std::string(kComponentsTooLarge));
    }
    if (depth != 0)
        return std::unexpected(std::string(kOpenBlock));
    return {};
}

Result<std::string> sync_caldav_account(const net::HttpClient* client, const Connection& connection,
                                        const CaldavSettings& settings) {
    auto server = validate_connection(connection);
    if (!server)
        return std::unexpected(std::move(server.error()));
    return CaldavPass(client, connection, caldav_base_url(connection.provider, *server, settings)).run();
}

CaldavAccountSync::CaldavAccountSync(CaldavSettings settings, std::shared_ptr<CalendarAccountSync> other_providers)
    : settings_(std::move(settings)),
      client_(account_calendar_client_options(settings_.extra_ca_files)),
      other_providers_(std::move(other_providers)) {}

Result<std::string> CaldavAccountSync::sync_calendar_account(const Connection& connection) {
    if (connection.provider == "feishu" || connection.provider == "dingtalk")
        return sync_caldav_account(client_.get(), connection, settings_);
    if (other_providers_)
        return other_providers_->sync_calendar_account(connection);
    return std::unexpected(std::string(kAccountSyncUnavailable));
}

}  // namespace quorvelle::calendar
