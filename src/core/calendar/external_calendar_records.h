#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvelle::calendar {

// The kinds of `external_calendar_action`, in the order the reader names them.
enum class ActionKind {
    CloudRead,
    CloudCache,
    List,
    Read,
    Download,
    DownloadAccount,
    Add,
    Refresh,
    Finish,
    Details,
    Update,
    Remove,
    Visibility,
};
inline constexpr std::array<std::string_view, 13> kActionKindNames = {
    "cloudRead", "cloudCache", "list", "read", "download", "downloadAccount", "add",
    "refresh", "finish", "details", "update", "remove", "visibility"};

// The sign-in data of a calendar account; every value as the caller gave it.
struct Connection {
    std::string provider;
    std::string server;
    std::string username;
    std::string password;
};

// The command's argument: the kind and the fields that kind reads (the others stay empty).
struct Action {
    ActionKind kind = ActionKind::List;
    nlohmann::json feeds;
    std::string id;
    std::string name;
    std::string color;
    std::optional<std::string> url;
    std::optional<Connection> connection;
    std::optional<std::string> content;
    std::string ticket;
    std::uint32_t warning_count = 0;
    std::optional<std::uint32_t> event_count;
    bool automatic = false;
    bool visible = true;
};

// The tag picks the kind; a missing required field, a wrong type or an unknown kind gives the JSON
// reader's text. Optional fields that are null are absent; unknown keys are ignored.
[[nodiscard]] Result<Action> read_external_calendar_action(const nlohmann::json& value);
[[nodiscard]] Result<ActionKind> match_action_kind(std::string_view tag);

// C0, DEL or C1 controls.
[[nodiscard]] bool has_control_characters(std::string_view text);
// The trimmed name of 1 to 40 characters without controls, or "请输入 1–40 字的日历名称".
[[nodiscard]] Result<std::string> check_calendar_name(std::string_view name);
// "#" and six hex digits, or "请选择有效的日历颜色".
[[nodiscard]] Result<> check_calendar_color(std::string_view color);

// The server trimmed, "https://" put in front when it names no scheme, then the subscription address
// rules; "请输入不含凭据的 HTTPS 日历服务器地址" when they fail.
[[nodiscard]] Result<std::string> normalize_server_url(std::string_view server);
// The normalised server address of a usable connection, or the message.
[[nodiscard]] Result<std::string> validate_connection(const Connection& connection);
// "{provider}\n{server}\n{username}" with the normalised server and the trimmed user name: the account
// without its password.
[[nodiscard]] Result<std::string> connection_identity(const Connection& connection);
// The four keys in order, each value as given.
[[nodiscard]] std::string write_connection(const Connection& connection);
// From stored text or the argument; unknown keys ignored.
[[nodiscard]] Result<Connection> read_connection(const nlohmann::json& value);
[[nodiscard]] Result<Connection> read_connection(std::string_view text);

}  // namespace quorvelle::calendar
