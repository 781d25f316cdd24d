/*
 * Turns the JSON argument of the external calendar command into a typed Action, and checks or
 * normalises the values that describe a calendar source. Reading looks at the tag first, then a
 * switch runs the field readers of that kind; they return a Result, so the first failure is what
 * the caller sees. Reading covers presence and type only: the rules for names, colours, servers
 * and accounts sit in separate check functions that the reader does not call. Connections can also
 * be written to text and read back, or reduced to an identity string. No state is kept between
 * calls.
 */
#include "calendar/external_calendar_records.h"

#include <fmt/core.h>

#include "calendar/ics_subscription.h"
#include "json/reader.h"
#include "util/text_files.h"

namespace quorvelle::calendar {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kNameInvalid = "请输入 1–40 字的日历名称";
constexpr std::string_view kColorInvalid = "请选择有效的日历颜色";
constexpr std::string_view kServerInvalid = "请输入不含凭据的 HTTPS 日历服务器地址";
constexpr std::string_view kConnectionInvalid = "请填写有效的日历同步账号和专用密码";

using util::trim_ascii_space;

// The code points of UTF-8 text (the text came through JSON, so it is valid).
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    // The lead byte gives both the length and the first bits. The bytes E6 97 A5 have a lead below
    // 0xF0, so length is 3 and point goes 0x06, 0x197, 0x65E5, which is 日.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The second bound keeps a sequence that is cut off at the end from reading past the view.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        visit(point);
        i += length;
    }
}

// Reads `key` of `object` into `out`; a required key that is missing or null is an error.
Result<> text_field(const Json& object, std::string_view key, std::string& out) {
    // On an error `out` keeps its old value, since it is assigned only after the read succeeded.
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::unexpected(json::missing_field(key));
    auto text = json::read_string(*found);
    if (!text)
        return std::unexpected(std::move(text.error()));
    out = std::move(*text);
    return {};
}

// Missing and null both leave `out` untouched and succeed, but a present value of the wrong type
// is still an error.
Result<> optional_text(const Json& object, std::string_view key, std::optional<std::string>& out) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    auto text = json::read_string(*found);
    if (!text)
        return std::unexpected(std::move(text.error()));
    out = std::move(*text);
    return {};
}

Result<> bool_field(const Json& object, std::string_view key, bool& out) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::unexpected(json::missing_field(key));
    auto value = json::read_bool(*found);
    if (!value)
        return std::unexpected(std::move(value.error()));
    out = *value;
    return {};
}

// Being optional excuses only absence: with `required` false, a value that read_u32 refuses still
// fails the whole action.
Result<> count_field(const Json& object, std::string_view key, bool required, std::optional<std::uint32_t>& out) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        if (required)
            return std::unexpected(json::missing_field(key));
        return {};
    }
    auto value = json::read_u32(*found);
    if (!value)
        return std::unexpected(std::move(value.error()));
    out = *value;
    return {};
}

// A connection that is present must be complete even where it is optional, because read_connection
// demands all four of its keys.
Result<> connection_field(const Json& object, bool required, std::optional<Connection>& out) {
    auto found = object.find("connection");
    if (found == object.end() || found->is_null()) {
        if (required)
            return std::unexpected(json::missing_field("connection"));
        return {};
    }
    auto connection = read_connection(*found);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    out = std::move(*connection);
    return {};
}

// Runs the readers in order; the first error ends the reading.
template <class... Steps>
Result<> all_of(Steps&&... steps) {
    // The comma fold runs left to right. Once `result` holds an error, later steps are not called
    // and the error is carried to the end, so the order of the arguments decides which of several
    // bad fields is reported.
    Result<> result;
    ((result = result ? steps() : result), ...);
    return result;
}

}  // namespace

// The index in kActionKindNames is cast straight to the enum, so both lists must keep the same
// order: "add" is at index 6 and ActionKind::Add has the value 6. A new kind has to go into both
// at the same position.
Result<ActionKind> match_action_kind(std::string_view tag) {
    for (std::size_t i = 0; i < kActionKindNames.size(); ++i) {
        if (kActionKindNames[i] == tag)
            return static_cast<ActionKind>(i);
    }
    std::string expected;
    for (std::string_view name : kActionKindNames)
        expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name);
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", tag, expected));
}

// Fields that the kind does not use are not looked at, so a list action with a number as its "id"
// still reads successfully and leaves `id` empty.
Result<Action> read_external_calendar_action(const Json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "internally tagged enum Action"));
    std::string tag;
    if (auto read = text_field(value, "kind", tag); !read)
        return std::unexpected(std::move(read.error()));
    auto kind = match_action_kind(tag);
    if (!kind)
        return std::unexpected(std::move(kind.error()));
    Action action;
    action.kind = *kind;
    auto id = [&] { return text_field(value, "id", action.id); };
    auto name_and_color = [&] {
        return all_of([&] { return text_field(value, "name", action.name); },
                      [&] { return text_field(value, "color", action.color); });
    };
    // Kept outside the action because count_field fills an optional while Action holds a plain
    // number; the two are joined after the switch.
    std::optional<std::uint32_t> warnings;
    Result<> read;
    switch (action.kind) {
    case ActionKind::CloudRead:
    case ActionKind::List:
    case ActionKind::Read:
        break;
    case ActionKind::CloudCache: {
        // Unlike the other required fields, a null here counts as present: the value is copied
        // whatever its type, and its shape is left for the user of `feeds` to judge.
        auto found = value.find("feeds");
        if (found == value.end())
            read = std::unexpected(json::missing_field("feeds"));
        else
            action.feeds = *found;
        break;
    }
    case ActionKind::Download: {
        std::string url;
        read = text_field(value, "url", url);
        // The assignment also happens after a failed read. That has no effect, because the error
        // return below the switch discards the whole action.
        action.url = std::move(url);
        break;
    }
    case ActionKind::DownloadAccount:
        read = connection_field(value, true, action.connection);
        break;
    case ActionKind::Add:
        // Neither "url" nor "connection" is required here, and a request with both or neither is
        // read without complaint. "warningCount" must be given, whereas Finish lets it default.
        read = all_of(name_and_color, [&] { return optional_text(value, "url", action.url); },
                      [&] { return connection_field(value, false, action.connection); },
                      [&] {
                          std::string content;
                          auto r = text_field(value, "content", content);
                          action.content = std::move(content);
                          return r;
                      },
                      [&] { return count_field(value, "warningCount", true, warnings); },
                      [&] { return count_field(value, "eventCount", false, action.event_count); });
        break;
    case ActionKind::Refresh:
        read = all_of(id, [&] { return bool_field(value, "automatic", action.automatic); });
        break;
    case ActionKind::Finish:
        read = all_of(id, [&] { return text_field(value, "ticket", action.ticket); },
                      [&] { return optional_text(value, "content", action.content); },
                      [&] { return count_field(value, "warningCount", false, warnings); },
                      [&] { return count_field(value, "eventCount", false, action.event_count); });
        break;
    case ActionKind::Details:
    case ActionKind::Remove:
        read = id();
        break;
    case ActionKind::Update:
        read = all_of(id, name_and_color, [&] { return optional_text(value, "url", action.url); },
                      [&] { return connection_field(value, false, action.connection); });
        break;
    case ActionKind::Visibility:
        read = all_of(id, [&] { return bool_field(value, "visible", action.visible); });
        break;
    }
    if (!read)
        return std::unexpected(std::move(read.error()));
    // Absent warnings become 0, while an absent event count stays empty, so a reader can tell "not
    // given" from zero only for events.
    action.warning_count = warnings.value_or(0);
    return action;
}

// Works on code points rather than bytes, since C1 controls share their values with UTF-8
// continuation bytes: the middle byte of 日 is 0x97, which a byte test would take for a control.
bool has_control_characters(std::string_view text) {
    bool found = false;
    for_each_code_point(text, [&](char32_t point) { found = found || point < 32 || (point >= 127 && point <= 159); });
    return found;
}

// Length is counted in code points after trimming, so 40 Chinese characters pass although they
// take 120 bytes. The caller should store the returned text, not its own input, to get the trimmed
// form.
Result<std::string> check_calendar_name(std::string_view name) {
    name = trim_ascii_space(name);
    std::size_t characters = 0;
    for_each_code_point(name, [&](char32_t) { ++characters; });
    if (characters < 1 || characters > 40 || has_control_characters(name))
        return std::unexpected(std::string(kNameInvalid));
    return std::string(name);
}

Result<> check_calendar_color(std::string_view color) {
    // The size test comes first, so front() is not reached for an empty view. "#1a2B3c" passes and
    // the short form "#abc" does not.
    if (color.size() != 7 || color.front() != '#')
        return std::unexpected(std::string(kColorInvalid));
    for (char c : color.substr(1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::unexpected(std::string(kColorInvalid));
    }
    return {};
}

Result<std::string> normalize_server_url(std::string_view server) {
    server = trim_ascii_space(server);
    // Text that already names a scheme is passed on unchanged, so a plain http server is refused
    // by the check below instead of being upgraded to https.
    const std::string full = server.find("://") != std::string_view::npos ? std::string(server)
                                                                          : fmt::format("https://{}", server);
    auto checked = check_subscription_url(full);
    // The message from check_subscription_url speaks of a subscription link, so it is replaced by
    // the one about servers.
    if (!checked)
        return std::unexpected(std::string(kServerInvalid));
    return *checked;
}

Result<std::string> validate_connection(const Connection& connection) {
    // The user name must have something left after trimming, while the password only has to be
    // non-empty, as spaces may belong to it. Both limits count raw bytes: 1024 passes, 1025 fails.
    const bool provider = connection.provider == "wecom" || connection.provider == "feishu" ||
                          connection.provider == "dingtalk";
    if (!provider || trim_ascii_space(connection.username).empty() || connection.username.size() > 1024 ||
        connection.password.empty() || connection.password.size() > 1024)
        return std::unexpected(std::string(kConnectionInvalid));
    return normalize_server_url(connection.server);
}

Result<std::string> connection_identity(const Connection& connection) {
    auto server = normalize_server_url(connection.server);
    if (!server)
        return std::unexpected(std::move(server.error()));
    return fmt::format("{}\n{}\n{}", connection.provider, *server, trim_ascii_space(connection.username));
}

std::string write_connection(const Connection& connection) {
    nlohmann::ordered_json out;
    out["provider"] = connection.provider;
    out["server"] = connection.server;
    out["username"] = connection.username;
    out["password"] = connection.password;
    // The ordered type keeps the keys in insertion order, so equal connections give equal text.
    // The strict handler throws when a value is not valid UTF-8 instead of altering it.
    return out.dump(-1, ' ', false, Json::error_handler_t::strict);
}

Result<Connection> read_connection(const Json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct Connection"));
    Connection connection;
    auto read = all_of([&] { return text_field(value, "provider", connection.provider); },
                       [&] { return text_field(value, "server", connection.server); },
                       [&] { return text_field(value, "username", connection.username); },
                       [&] { return text_field(value, "password", connection.password); });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return connection;
}

Result<Connection> read_connection(std::string_view text) {
    Json value;
    try {
        // A syntax error arrives as an exception and is turned into a Result here; a wrong shape
        // is reported by the overload called below.
        value = json::parse_text<Json>(text);
    } catch (const std::exception& error) {
        return std::unexpected(json::parser_message(error));
    }
    return read_connection(value);
}

}  // namespace quorvelle::calendar
