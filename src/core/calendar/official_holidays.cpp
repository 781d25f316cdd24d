/*
 * Downloads the official holiday document from the transport's endpoint with one conditional GET,
 * and offers this as a command. Nothing is cached here: the caller hands in the tag of its stored
 * copy and gets the server's tag back with the reply. Both successful outcomes, unchanged and new,
 * use the same three keys, so a reader can test "notModified" first and then look at the document.
 * Failures end the call with a message string.
 */
#include "calendar/official_holidays.h"

#include <fmt/core.h>

#include "commands/command_catalogue.h"
#include "json/nesting.h"
#include "json/reader.h"
#include "net/http_client.h"

namespace quorvelle::calendar {
namespace {

constexpr std::string_view kTagInvalid = "节假日缓存标识无效";
constexpr std::string_view kClientFailed = "无法初始化节假日连接：{}";
constexpr std::string_view kRequestFailed = "节假日请求失败：{}";
constexpr std::string_view kHttpStatus = "节假日服务 HTTP {}";
constexpr std::string_view kTooLarge = "节假日响应过大";
constexpr std::string_view kReadCut = "节假日下载中断：{}";
constexpr std::string_view kNotJson = "节假日数据格式错误：{}";

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_holiday_etag(std::string_view tag) {
    if (tag.empty())
        return true;
    // A tag is 64 hex digits between two quotes, hence 66 characters. A weak tag with its W/
    // prefix does not begin with a quote and is refused.
    if (tag.size() != 66 || tag.front() != '"' || tag.back() != '"')
        return false;
    for (char c : tag.substr(1, 64))
        if (!is_hex(c))
            return false;
    return true;
}

net::HttpClientOptions holiday_client_options(const account::AuthTransportSettings& transport,
                                              const HolidayFetchLimits& limits) {
    net::HttpClientOptions options = account::route_client_options(transport, false);
    // Set after the route options, so these limits replace whatever times came with them.
    options.connect_timeout = limits.connect_timeout;
    options.total_timeout = limits.total_timeout;
    return options;
}

std::expected<nlohmann::ordered_json, std::string> fetch_official_holidays(
    const account::AuthTransportSettings& transport, std::string_view etag, const HolidayFetchLimits& limits) {
    // Checked before a client is made, so a malformed tag costs no request and never reaches a
    // header. The empty tag passes and means that there is no stored copy.
    if (!is_holiday_etag(etag))
        return std::unexpected(std::string(kTagInvalid));
    auto client = net::HttpClient::create(holiday_client_options(transport, limits));
    if (!client)
        return std::unexpected(fmt::format(fmt::runtime(kClientFailed), client.error()));

    net::HttpRequest request;
    request.url = transport.endpoint.origin() + std::string(kHolidaysPath);
    request.headers.emplace_back("Accept", "application/json");
    if (!etag.empty())
        request.headers.emplace_back("If-None-Match", std::string(etag));

    net::CappedBody body(kMaxHolidayBody, 200, 200);
    auto sent = client->send(request, body.chunk_sink(), body.head_sink());
    if (!sent) {
        const net::NetworkFailure& failure = sent.error();
        if (failure.kind == net::FailureKind::Other)
            return std::unexpected(fmt::format(fmt::runtime(kRequestFailed), failure.text));
        return std::unexpected(fmt::format(fmt::runtime(kReadCut), failure.text));
    }
    const net::ResponseHead& head = sent->head;
    const std::string* tag_header = head.header("etag");
    // A tag in another form is dropped without failing the download. The caller then holds an
    // empty tag, and its next request is unconditional.
    const std::string tag = tag_header != nullptr && is_holiday_etag(*tag_header) ? *tag_header : std::string();
    // The tag comes from this response alone, so it is empty when the 304 did not carry one.
    if (head.status == 304)
        return nlohmann::ordered_json{{"notModified", true}, {"etag", tag}, {"document", nullptr}};
    // Only 200 brings a document; other success codes such as 204 are reported as errors too.
    if (head.status != 200)
        return std::unexpected(fmt::format(fmt::runtime(kHttpStatus), head.status));
    if (body.too_large)
        return std::unexpected(std::string(kTooLarge));

    // Measured on the raw text before a document is built, because later steps such as dump
    // recurse once for each level.
    if (json::nesting_exceeds(body.text))
        return std::unexpected(fmt::format(fmt::runtime(kNotJson), "nesting too deep"));
    nlohmann::ordered_json document;
    try {
        document = json::parse_text<nlohmann::ordered_json>(body.text);
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format(fmt::runtime(kNotJson), json::parser_message(error)));
    }
    return nlohmann::ordered_json{{"notModified", false}, {"etag", tag}, {"document", std::move(document)}};
}

commands::Command fetch_official_holidays_command(std::shared_ptr<const account::AuthTransportSettings> transport) {
    // The command shares ownership of the settings, so they live as long as it does. The pointer
    // is dereferenced without a test and must not be null.
    return commands::command_for("fetch_official_holidays")
        .run([transport](commands::CommandContext& context) -> commands::CommandResult {
            auto reply = fetch_official_holidays(*transport, context.get<std::string>("etag"));
            if (!reply)
                return std::unexpected(commands::Json(reply.error()));
            return commands::Reply::ready(reply->dump());
        });
}

}  // namespace quorvelle::calendar
