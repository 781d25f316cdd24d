#include "calendar/activesync_client.h"

#include <map>
#include <memory>

#include <curl/curl.h>
#include <fmt/core.h>

#include "privacy/private_codec.h"
#include "util/text_files.h"

namespace quorvelle::calendar {
namespace {

constexpr std::string_view kQueryRefused = "请填写服务器地址，不要填写订阅或授权链接";
constexpr std::string_view kClientFailed = "无法初始化 Exchange 连接";
constexpr std::string_view kTimeout = "Exchange 日历连接超时";
constexpr std::string_view kNoConnection = "无法连接 Exchange 日历服务器，请检查地址、证书和网络";
constexpr std::string_view kRequestFailed = "Exchange 日历请求失败：{}";
constexpr std::string_view kTooLarge = "Exchange 日历响应超过 2 MB";
constexpr std::string_view kReadCut = "读取 Exchange 日历中断：{}";
constexpr std::string_view kForbidden = "同步账号或专用密码无效，或未获得日历访问权限";
constexpr std::string_view kDeviceManagement = "日历服务器要求设备管理授权，Quorvelle不会接管设备管理";
constexpr std::string_view kHttpStatus = "Exchange 日历服务器返回 HTTP {}";
constexpr std::string_view kKeyExpired = "日历同步密钥已失效，请重新刷新";
constexpr std::string_view kPolicy = "日历服务器要求设备管理策略，Quorvelle不会接受远程设备管理；请调整同步授权";
constexpr std::string_view kStatusFailed = "Exchange 日历同步失败（状态 {}）";
constexpr std::string_view kNoFolders = "服务器未返回日历目录";
constexpr std::string_view kNoCalendars = "没有找到可访问的日历，请检查企业微信同步授权";
constexpr std::string_view kTooManyCalendars = "日历数量超过 12 个，暂时无法完整同步";
constexpr std::string_view kTooManyPages = "日历分页过多，尚未完整读取，请缩小同步范围";
constexpr std::string_view kNoSyncResult = "服务器未返回日历同步结果";
constexpr std::string_view kBadSyncKey = "服务器未返回有效的日历同步密钥";
constexpr std::string_view kKeyStuck = "Exchange 日历同步密钥未前进，已保留上次日程，请稍后重试";
constexpr std::string_view kNoServerId = "日程缺少服务器标识";
constexpr std::string_view kNoContent = "日程内容不完整";
constexpr std::string_view kTooMuchData = "日历数据过多，暂时无法完整同步";
constexpr std::string_view kUnsupportedCommand = "服务器返回了不支持的日历变更";
constexpr std::string_view kNoExceptionStart = "重复日程例外缺少原始时间";
constexpr std::string_view kEventsTooLarge = "日历日程超过 2 MB，请缩小同步范围";
constexpr std::string_view kResultTooLarge = "日历日程超过 2 MB";

constexpr std::size_t kMaxBody = 2097152;
constexpr std::size_t kMaxFolders = 12;
constexpr int kMaxPages = 50;
constexpr std::size_t kMaxItems = 5000;
constexpr std::size_t kMaxItemBytes = 2097152;
constexpr std::size_t kMaxEventText = 2093056;
constexpr std::size_t kMaxResult = 2097152;

// Code pages and tags as the ActiveSync standard numbers them.
constexpr std::uint8_t kAirSync = 0, kCalendarPage = 4, kFolders = 7, kBase = 17;
namespace as {
constexpr std::uint8_t Sync = 0x05, Add = 0x07, Change = 0x08, Delete = 0x09, SyncKey = 0x0B, ServerId = 0x0D,
                       Status = 0x0E, Collection = 0x0F, CollectionId = 0x12, GetChanges = 0x13,
                       MoreAvailable = 0x14, WindowSize = 0x15, Commands = 0x16, Options = 0x17, FilterType = 0x18,
                       Collections = 0x1C, ApplicationData = 0x1D, SoftDelete = 0x21;
}
namespace fh {
constexpr std::uint8_t ServerId = 0x08, Type = 0x0A, Status = 0x0C, Changes = 0x0E, Add = 0x0F, SyncKey = 0x12,
                       FolderSync = 0x16;
}
namespace cal {
constexpr std::uint8_t EndTime = 0x12, Exception = 0x13, Exceptions = 0x14, Deleted = 0x15,
                       ExceptionStartTime = 0x16, MeetingStatus = 0x18, Recurrence = 0x1B, StartTime = 0x27;
}
namespace base {
constexpr std::uint8_t BodyPreference = 0x05, Type = 0x06, TruncationSize = 0x07;
}

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

WbxmlElement leaf(std::uint8_t page, std::uint8_t tag, std::string_view text) {
    return WbxmlElement{.page = page, .tag = tag, .text = std::string(text), .children = {}};
}

WbxmlElement node(std::uint8_t page, std::uint8_t tag, std::vector<WbxmlElement> children) {
    return WbxmlElement{.page = page, .tag = tag, .text = {}, .children = std::move(children)};
}

std::string remove_all(std::string text, std::string_view part) {
    if (part.empty())
        return text;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

using util::trim_ascii_space;

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK)
        return std::nullopt;
    std::string out = value == nullptr ? std::string() : std::string(value);
    curl_free(value);
    return out;
}

bool has_command(const WbxmlElement& commands) {
    return !commands.children.empty();
}

// The item store of one run: items by "{folder}/{item}", in key order.
struct ItemStore {
    std::map<std::string, std::vector<WbxmlElement>> items;
    std::size_t bytes = 0;
};

Result<> apply_command(ItemStore& store, std::string_view folder, const WbxmlElement& command) {
    const WbxmlElement* server_id = find_child(command.children, kAirSync, as::ServerId);
    if (server_id == nullptr)
        return fail(kNoServerId);
    std::string key = fmt::format("{}/{}", folder, server_id->text);
    if (command.page == kAirSync && (command.tag == as::Delete || command.tag == as::SoftDelete)) {
        store.items.erase(key);
        return {};
    }
    if (command.page != kAirSync || (command.tag != as::Add && command.tag != as::Change))
        return fail(kUnsupportedCommand);
    const WbxmlElement* data = find_child(command.children, kAirSync, as::ApplicationData);
    if (data == nullptr)
        return fail(kNoContent);
    store.bytes += encode_wbxml_document(*data).size() - 4;
    if (store.bytes > kMaxItemBytes || store.items.size() >= kMaxItems)
        return fail(kTooMuchData);
    std::vector<WbxmlElement> children = data->children;
    auto stored = store.items.find(key);
    if (command.tag == as::Change && stored != store.items.end()) {
        // A change carries only what changed; the rest stays as it was.
        for (const auto& old : stored->second) {
            if (find_child(children, old.page, old.tag) == nullptr)
                children.push_back(old);
        }
    }
    store.items.insert_or_assign(std::move(key), std::move(children));
    return {};
}

// The element list of one exception: the item without its series, overlaid with the exception.
Result<std::vector<WbxmlElement>> exception_item(const std::vector<WbxmlElement>& item, const WbxmlElement& exception) {
    std::vector<WbxmlElement> out;
    for (const auto& child : item) {
        if (child.page == kCalendarPage && (child.tag == cal::Exceptions || child.tag == cal::Recurrence))
            continue;
        out.push_back(child);
    }
    for (const auto& child : exception.children) {
        std::erase_if(out, [&](const WbxmlElement& e) { return e.page == child.page && e.tag == child.tag; });
        out.push_back(child);
    }
    const std::span<const WbxmlElement> own(exception.children);
    if (child_text(own, kCalendarPage, cal::Deleted) == "1") {
        std::erase_if(out, [](const WbxmlElement& e) { return e.page == kCalendarPage && e.tag == cal::MeetingStatus; });
        out.push_back(leaf(kCalendarPage, cal::MeetingStatus, "4"));
    }
    const std::string_view original = child_text(own, kCalendarPage, cal::ExceptionStartTime);
    if (find_child(own, kCalendarPage, cal::StartTime) == nullptr) {
        std::erase_if(out, [](const WbxmlElement& e) { return e.page == kCalendarPage && e.tag == cal::StartTime; });
        out.push_back(leaf(kCalendarPage, cal::StartTime, original));
    }
    if (find_child(own, kCalendarPage, cal::EndTime) == nullptr) {
        auto end = parse_activesync_time(child_text(item, kCalendarPage, cal::EndTime));
        if (!end)
            return std::unexpected(std::move(end.error()));
        auto start = parse_activesync_time(child_text(item, kCalendarPage, cal::StartTime));
        if (!start)
            return std::unexpected(std::move(start.error()));
        auto moved = parse_activesync_time(child_text(out, kCalendarPage, cal::StartTime));
        if (!moved)
            return std::unexpected(std::move(moved.error()));
        std::erase_if(out, [](const WbxmlElement& e) { return e.page == kCalendarPage && e.tag == cal::EndTime; });
        out.push_back(leaf(kCalendarPage, cal::EndTime, format_utc_time(*moved + (*end - *start))));
    }
    return out;
}

Result<std::vector<std::string>> calendar_folders(const ActiveSyncTransport& transport, const Connection& connection) {
    auto response = activesync_request(transport, connection, "FolderSync", activesync_folder_sync_request());
    if (!response)
        return std::unexpected(std::move(response.error()));
    if (auto status = activesync_status_error(response->children, kFolders, fh::Status); !status)
        return std::unexpected(std::move(status.error()));
    const WbxmlElement* changes = find_child(response->children, kFolders, fh::Changes);
    if (changes == nullptr)
        return fail(kNoFolders);
    std::vector<std::string> folders;
    for (const auto& change : changes->children) {
        if (change.page != kFolders || change.tag != fh::Add)
            continue;
        const std::string_view type = child_text(change.children, kFolders, fh::Type);
        if (type == "8" || type == "13")
            folders.emplace_back(child_text(change.children, kFolders, fh::ServerId));
    }
    if (folders.empty())
        return fail(kNoCalendars);
    if (folders.size() > kMaxFolders)
        return fail(kTooManyCalendars);
    return folders;
}

Result<> sync_folder(const ActiveSyncTransport& transport, const Connection& connection, std::string_view folder,
                     ItemStore& store) {
    std::string key = "0";
    for (int page = 0;; ++page) {
        if (page == kMaxPages)
            return fail(kTooManyPages);
        auto response = activesync_request(transport, connection, "Sync", activesync_sync_request(key, folder));
        if (!response)
            return std::unexpected(std::move(response.error()));
        const WbxmlElement* collections = find_child(response->children, kAirSync, as::Collections);
        const WbxmlElement* collection =
            collections == nullptr ? nullptr : find_child(collections->children, kAirSync, as::Collection);
        if (collection == nullptr)
            return fail(kNoSyncResult);
        if (auto status = activesync_status_error(collection->children, kAirSync, as::Status); !status)
            return std::unexpected(std::move(status.error()));
        const std::string_view next = child_text(collection->children, kAirSync, as::SyncKey);
        if (next.empty() || next == "0")
            return fail(kBadSyncKey);
        const WbxmlElement* commands = find_child(collection->children, kAirSync, as::Commands);
        const bool received = commands != nullptr && has_command(*commands);
        if (received && next == key)
            return fail(kKeyStuck);
        if (received) {
            for (const auto& command : commands->children) {
                if (auto applied = apply_command(store, folder, command); !applied)
                    return applied;
            }
        }
        const bool more = find_child(collection->children, kAirSync, as::MoreAvailable) != nullptr;
        const bool first = key == "0";
        key = std::string(next);
        if (!more && !received && !first)
            return {};
    }
}

}  // namespace

Result<std::string> activesync_endpoint(std::string_view normalized_server) {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(normalized_server).c_str(), 0) != CURLUE_OK)
        return fail("请输入不含凭据的 HTTPS 日历服务器地址");
    if (auto query = url_part(url.get(), CURLUPART_QUERY); query)
        return fail(kQueryRefused);
    const auto path = url_part(url.get(), CURLUPART_PATH);
    if (!path || path->empty() || *path == "/") {
        curl_url_set(url.get(), CURLUPART_PATH, "/Microsoft-Server-ActiveSync", 0);
        auto full = url_part(url.get(), CURLUPART_URL);
        if (!full)
            return fail("请输入不含凭据的 HTTPS 日历服务器地址");
        return *full;
    }
    return std::string(normalized_server);
}

Result<std::string> activesync_device_id(const Connection& connection) {
    auto identity = connection_identity(connection);
    if (!identity)
        return std::unexpected(std::move(identity.error()));
    return privacy::sha256_digest(*identity).substr(0, 32);
}

WbxmlElement activesync_folder_sync_request() {
    return node(kFolders, fh::FolderSync, {leaf(kFolders, fh::SyncKey, "0")});
}

WbxmlElement activesync_sync_request(std::string_view sync_key, std::string_view folder) {
    std::vector<WbxmlElement> fields = {leaf(kAirSync, as::SyncKey, sync_key), leaf(kAirSync, as::CollectionId, folder)};
    if (sync_key != "0") {
        fields.push_back(leaf(kAirSync, as::GetChanges, "1"));
        fields.push_back(leaf(kAirSync, as::WindowSize, "100"));
        fields.push_back(node(kAirSync, as::Options,
                              {leaf(kAirSync, as::FilterType, "0"),
                               node(kBase, base::BodyPreference,
                                    {leaf(kBase, base::Type, "1"), leaf(kBase, base::TruncationSize, "0")})}));
    }
    return node(kAirSync, as::Sync,
                {node(kAirSync, as::Collections, {node(kAirSync, as::Collection, std::move(fields))})});
}

Result<WbxmlElement> activesync_request(const ActiveSyncTransport& transport, const Connection& connection,
                                        std::string_view command, const WbxmlElement& tree) {
    if (transport.client == nullptr)
        return fail(kClientFailed);
    auto server = validate_connection(connection);
    if (!server)
        return std::unexpected(std::move(server.error()));
    auto endpoint = activesync_endpoint(*server);
    if (!endpoint)
        return std::unexpected(std::move(endpoint.error()));
    auto device = activesync_device_id(connection);
    if (!device)
        return std::unexpected(std::move(device.error()));
    const std::string_view user = trim_ascii_space(connection.username);
    std::string query;
    net::append_query_pair(query, "Cmd", command);
    net::append_query_pair(query, "User", user);
    net::append_query_pair(query, "DeviceId", *device);
    net::append_query_pair(query, "DeviceType", "Quorvelle");

    net::HttpRequest request;
    request.method = "POST";
    request.url = fmt::format("{}?{}", *endpoint, query);
    request.headers = {{"Authorization", net::basic_auth_header(user, connection.password)},
                       {"MS-ASProtocolVersion", "14.0"},
                       {"Content-Type", "application/vnd.ms-sync.wbxml"}};
    request.body = encode_wbxml_document(tree);
    request.cancel = transport.cancel;

    net::CappedBody body(kMaxBody);
    auto sent = transport.client->send(request, body.chunk_sink(), body.head_sink());
    if (!sent) {
        const net::NetworkFailure& failure = sent.error();
        // Neither the address (it may hold the user name) nor the password ever reaches a message.
        const std::string text = remove_all(remove_all(failure.text, request.url), connection.password);
        if (failure.kind != net::FailureKind::Other)
            return std::unexpected(fmt::format(fmt::runtime(kReadCut), text));
        if (failure.timed_out)
            return fail(kTimeout);
        if (failure.while_connecting)
            return fail(kNoConnection);
        return std::unexpected(fmt::format(fmt::runtime(kRequestFailed), text));
    }
    const long status = sent->head.status;
    if (status == 401 || status == 403)
        return fail(kForbidden);
    if (status == 449)
        return fail(kDeviceManagement);
    if (status < 200 || status > 299)
        return std::unexpected(fmt::format(fmt::runtime(kHttpStatus), status));
    if (body.too_large)
        return fail(kTooLarge);
    return decode_wbxml_document(body.text);
}

Result<> activesync_status_error(std::span<const WbxmlElement> list, std::uint8_t page, std::uint8_t tag) {
    const std::string_view status = child_text(list, page, tag);
    if (status == "1")
        return {};
    if (status == "3")
        return fail(kKeyExpired);
    if (status == "142" || status == "143" || status == "144")
        return fail(kPolicy);
    return std::unexpected(fmt::format(fmt::runtime(kStatusFailed), status.empty() ? std::string_view("缺失") : status));
}

Result<std::string> sync_activesync_account(const ActiveSyncTransport& transport, const Connection& connection,
                                            ActiveSyncZoneTable& zones) {
    auto folders = calendar_folders(transport, connection);
    if (!folders)
        return std::unexpected(std::move(folders.error()));
    ItemStore store;
    for (const auto& folder : *folders) {
        if (auto synced = sync_folder(transport, connection, folder, store); !synced)
            return std::unexpected(std::move(synced.error()));
    }
    std::string events;
    for (const auto& [key, item] : store.items) {
        if (auto made = activesync_event_to_ics(item, key, std::nullopt, zones, events); !made)
            return std::unexpected(std::move(made.error()));
        const WbxmlElement* exceptions = find_child(item, kCalendarPage, cal::Exceptions);
        const std::span<const WbxmlElement> each =
            exceptions == nullptr ? std::span<const WbxmlElement>() : std::span<const WbxmlElement>(exceptions->children);
        for (const auto& exception : each) {
            if (exception.page != kCalendarPage || exception.tag != cal::Exception)
                continue;
            const std::string_view original = child_text(exception.children, kCalendarPage, cal::ExceptionStartTime);
            if (original.empty())
                return fail(kNoExceptionStart);
            auto list = exception_item(item, exception);
            if (!list)
                return std::unexpected(std::move(list.error()));
            if (auto made = activesync_event_to_ics(*list, key, original, zones, events); !made)
                return std::unexpected(std::move(made.error()));
        }
        if (events.size() > kMaxEventText)
            return fail(kEventsTooLarge);
    }
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvelle//Exchange Calendar//EN\r\n";
    out += activesync_zone_blocks(zones);
    out += events;
    out += "END:VCALENDAR\r\n";
    if (out.size() > kMaxResult)
        return fail(kResultTooLarge);
    return out;
}

}  // namespace quorvelle::calendar
