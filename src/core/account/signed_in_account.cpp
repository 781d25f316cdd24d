/*
 * Answers who is signed in, from two sources: a user id the account service confirmed during this
 * run, and failing that the session record in the credential store. The confirm command passes an
 * authorization value to a lookup, and the id that comes back is kept in `confirmed_` under a
 * mutex, where later queries find it first. A failed lookup or a call without authorization clears
 * that id, after which queries fall back to the stored record. Replies and records are both parsed
 * as untyped JSON and must carry a usable `userId`.
 */
#include "account/signed_in_account.h"

#include "commands/command_catalogue.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>

#include "account/secrets.h"
#include "commands/diagnostics.h"
#include "util/result.h"
#include "json/reader.h"

namespace quorvelle::account {
namespace {

using commands::ArgType;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

// Inclusive and counted in bytes, so an id of 256 ASCII characters passes and one of 257 does not.
constexpr std::size_t kMaxUserIdBytes = 256;

// Shared by the stored record and the service reply, so both sources accept the same ids: a JSON
// string, not empty, within the byte limit.
bool usable_user_id(const nlohmann::json& value) {
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return !text.empty() && text.size() <= kMaxUserIdBytes;
}

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// An RFC 3339 instant ("2026-01-02T03:04:05.678Z" or with an offset) to the millisecond, as the web side
// reads it; none when it does not read. Milliseconds hold every four-digit year, which the clock's
// nanoseconds do not (they end in 2262).
std::optional<Millis> parse_instant(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    if (in.fail())
        return std::nullopt;
    // What follows the seconds is read by hand: an optional fraction, then a required zone. A text
    // that ends after the seconds gives none.
    std::string rest;
    std::getline(in, rest);
    std::size_t at = 0;
    std::chrono::milliseconds fraction{0};
    if (at < rest.size() && rest[at] == '.') {
        const std::size_t first = ++at;
        while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9')
            ++at;
        // The first three digits are the milliseconds; later ones are dropped, not rounded.
        std::string digits = rest.substr(first, std::min<std::size_t>(at - first, 3));
        // Padding makes ".5" read as "500", half a second, rather than 5 ms. It also turns a bare
        // "." into "000", where std::stoi would throw on an empty string.
        digits.resize(3, '0');
        fraction = std::chrono::milliseconds(std::stoi(digits));
    }
    long offset_minutes = 0;
    if (at < rest.size() && (rest[at] == 'Z' || rest[at] == 'z')) {
        ++at;
    } else if (at + 6 == rest.size() && (rest[at] == '+' || rest[at] == '-') && rest[at + 3] == ':') {
        // std::stol throws when the two characters do not start a number; that becomes none
        // instead of an exception for the caller.
        try {
            const long hours = std::stol(rest.substr(at + 1, 2));
            const long minutes = std::stol(rest.substr(at + 4, 2));
            // "+08:00" gives 480 and "-03:30" gives -210.
            offset_minutes = (rest[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
        } catch (...) {
            return std::nullopt;
        }
        at += 6;
    } else {
        return std::nullopt;
    }
    // Refuses text left over after the zone, such as "Zx".
    if (at != rest.size())
        return std::nullopt;
    // timegm takes the fields as UTC; mktime would shift them by the machine's own time zone.
    const std::chrono::sys_seconds seconds{std::chrono::seconds(timegm(&tm))};
    // Local time minus offset is UTC: 03:04:05+08:00 becomes 19:04:05 of the day before.
    return Millis(seconds) + fraction - std::chrono::minutes(offset_minutes);
}

}  // namespace

std::optional<std::string> stored_session_user(std::string_view record, std::chrono::system_clock::time_point now) {
    const nlohmann::json session = quorvelle::json::parse_text(record, nullptr, false);
    // The object test must come first, since value() throws on other JSON types.
    if (!session.is_object() || !usable_user_id(session.value("userId", nlohmann::json())))
        return std::nullopt;
    // Same rule as the web side: a `serverTime` that reads and lies seven days back ends the session.
    auto server_time = session.find("serverTime");
    if (server_time != session.end() && server_time->is_string()) {
        auto at = parse_instant(server_time->get<std::string>());
        // Flooring `now` keeps the subtraction in milliseconds, as nanoseconds would overflow for
        // far-off years. The limit itself is already too old: a `serverTime` of
        // 2026-01-01T00:00:00Z stops counting at 2026-01-08T00:00:00Z. A missing or unreadable
        // `serverTime` does not end the session.
        if (at && std::chrono::floor<std::chrono::milliseconds>(now) - *at >= kStoredSessionAge)
            return std::nullopt;
    }
    return session["userId"].get<std::string>();
}

// Status 200 with {"data":{"userId":"42"}} gives "42"; the same body with status 401 gives the
// failure text, as does an id that is not a usable string.
Result<std::string> session_reply_user(int status, std::string_view body) {
    const nlohmann::json reply = quorvelle::json::parse_text(body, nullptr, false);
    if (status != 200 || !reply.is_object())
        return std::unexpected(std::string(kSessionUnconfirmedText));
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_object() || !usable_user_id(data->value("userId", nlohmann::json())))
        return std::unexpected(std::string(kSessionUnconfirmedText));
    return (*data)["userId"].get<std::string>();
}

SignedInSession::SignedInSession(platform::CredentialStore& store, Clock clock)
    : store_(store), clock_(std::move(clock)) {}

// A store that fails, a missing entry and a record past its age all end in the same not-signed-in
// text, so callers cannot tell them apart.
Result<std::string> SignedInSession::signed_in_account_id() const {
    std::lock_guard lock(mutex_);
    if (confirmed_)
        return *confirmed_;
    auto record = load_secret(store_, kAccountSessionSecret, kAccountSessionUser);
    if (record && *record) {
        if (auto user = stored_session_user(**record, clock_()))
            return *user;
    }
    return std::unexpected(std::string(commands::kNotSignedInText));
}

Result<std::string> SignedInSession::confirm(std::string_view authorization, const SessionLookup& lookup) {
    // The lookup runs outside the lock: a slow service never blocks the data commands' guard.
    auto user = lookup(authorization);
    std::lock_guard lock(mutex_);
    if (!user) {
        // A failed lookup also drops an account confirmed earlier, so a stale id is not kept after
        // the service stops naming it.
        confirmed_.reset();
        return std::unexpected(user.error());
    }
    confirmed_ = *user;
    return *user;
}

void SignedInSession::forget() {
    std::lock_guard lock(mutex_);
    confirmed_.reset();
}

SessionLookup account_service_session_lookup(std::shared_ptr<const AuthTransportSettings> transport) {
    // The shared pointer is captured by value, so the settings live as long as the lookup does.
    return [transport](std::string_view authorization) -> Result<std::string> {
        // The request needs a diagnostics sink; this one discards the events it is given.
        class Silent final : public commands::Diagnostics {
          public:
            void log_event(std::string_view, const nlohmann::json&) override {}
        } silent;
        AuthRequest request{"/v1/account/session", "GET", std::nullopt, std::string(authorization), std::nullopt};
        auto exchange = execute_auth_request(*transport, request, silent);
        if (!exchange)
            return std::unexpected(std::string(kSessionUnconfirmedText));
        return session_reply_user(exchange->status, exchange->body);
    };
}

// The command holds `session` by reference, so the session must outlive it; the lookup is copied
// in.
commands::Command confirm_signed_in_account_command(SignedInSession& session, SessionLookup lookup) {
    return commands::command_for("confirm_signed_in_account")
        .run([&session, lookup](CommandContext& context) -> CommandResult {
            const auto* authorization = context.get_if<std::string>("authorization");
            // Missing and empty authorization count alike as signing out, and the service is not
            // asked.
            if (authorization == nullptr || authorization->empty()) {
                session.forget();
                return Json(nullptr);
            }
            auto user = session.confirm(*authorization, lookup);
            if (!user)
                return std::unexpected(Json(user.error()));
            return Json{{"userId", *user}};
        });
}

}  // namespace quorvelle::account
