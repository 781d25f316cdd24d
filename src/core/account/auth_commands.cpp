/*
 * Builds the account commands the web side calls: each factory returns a command whose body reads
 * its arguments, calls the auth transport or a diagnostics report, and packs the answer as JSON.
 * The transport settings are made first and then shared read-only by the request and connectivity
 * commands. A confirmed account closure leaves a process-wide marker, which
 * take_closed_account_marker later uses up. Command bodies capture by value, so they outlive the
 * factory's arguments, but the raw account pointer in AuthServices must stay valid as long as its
 * command.
 */
#include "account/auth_commands.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "account/auth_diagnostics.h"
#include "commands/diagnostics.h"
#include "commands/command_catalogue.h"
#include "util/result.h"
#include "json/reader.h"

namespace quorvelle::account {
namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

constexpr std::string_view kClosurePath = "/v1/account/closure/confirm";
// The limit is inclusive: a marker set at second 100 can still be taken at second 190, but not a
// moment later.
constexpr std::chrono::seconds kClosureWindow{90};
// Applies to each probe by itself. The two probes run one after the other, so a silent host can
// hold the report up for about ten seconds.
constexpr std::chrono::milliseconds kProbeTimeout{5000};

// Swallows events when there is no log to write to, so execute_auth_request gets a valid reference
// in either case.
class NoDiagnostics final : public commands::Diagnostics {
  public:
    void log_event(std::string_view, const nlohmann::json&) override {}
};

// The data folder whose log the account events go to and are read from; none before set-up.
std::optional<std::filesystem::path> data_folder(const CommandContext& context) {
    auto state = context.app().states().get<commands::AppState>();
    if (!state)
        return std::nullopt;
    // An empty path is folded into "no folder", so callers have a single case to test. The report
    // commands turn that case back into an empty path, which read_auth_log_events answers with no
    // entries.
    std::filesystem::path folder = state->current_data_dir();
    if (folder.empty())
        return std::nullopt;
    return folder;
}

// Copies the argument out, so the result does not depend on the context. A missing argument stays
// distinct from an empty text.
std::optional<std::string> optional_text(const CommandContext& context, const std::string& key) {
    if (const auto* value = context.get_if<std::string>(key))
        return *value;
    return std::nullopt;
}

// Sets the marker only when every check passes: the exact closure path, status 200, a body with
// `closed` true, and a `userId` equal to the account signed in natively. Any failed check returns
// quietly and leaves an earlier marker as it was; the web side still gets its reply.
void apply_closure_rule(const AuthRequest& request, const AuthExchange& exchange,
                        const commands::SignedInAccount* account) {
    if (request.path != kClosurePath || exchange.status != 200 || account == nullptr)
        return;
    const nlohmann::json body = quorvelle::json::parse_text(exchange.body, nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].is_object())
        return;
    const nlohmann::json& data = body["data"];
    auto closed = data.find("closed");
    auto user = data.find("userId");
    if (closed == data.end() || !closed->is_boolean() || !closed->get<bool>() || user == data.end() ||
        !user->is_string())
        return;
    // The account is asked for after the exchange, so a reply that arrives once the user has
    // signed out, or switched to another account, marks nothing.
    auto signed_in = account->signed_in_account_id();
    if (!signed_in || *signed_in != user->get_ref<const std::string&>())
        return;
    auto guard = lock_closed_account_marker();
    // The guard's member is a reference, so this assignment changes the shared marker itself. A
    // second closure replaces the first: one account is remembered at a time.
    guard.marker = {*signed_in, std::chrono::steady_clock::now()};
}

std::string outcome_error(std::string_view outcome) {
    std::string expected;
    // Each name adds at least its backticks, so `expected` is empty only on the first pass and the
    // list reads "`success`, `http_error`, ..." without a leading comma.
    for (std::string_view known : kAuthOutcomes)
        expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", known);
    return commands::invalid_args("outcome", "record_auth_result",
                                  fmt::format("unknown variant `{}`, expected one of {}", outcome, expected));
}

}  // namespace

std::shared_ptr<const AuthTransportSettings> configured_auth_transport(std::string_view version,
                                                                     const ApiOriginConfig& config) {
    const std::optional<std::string>& address = config.address;
    auto endpoint = parse_api_endpoint(config.origin,
                                       address ? std::optional<std::string_view>(*address) : std::nullopt);
    // A refused origin or address drops both: the default origin is parsed without the address, so
    // a loopback pin is not carried over to another host.
    if (!endpoint) {
        std::fputs(fmt::format("{}; using {}\n", endpoint.error(), kDefaultApiOrigin).c_str(), stderr);
        endpoint = parse_api_endpoint(kDefaultApiOrigin);
    }
    auto settings = std::make_shared<AuthTransportSettings>();
    settings->endpoint = std::move(*endpoint);
    settings->version = std::string(version);
    settings->extra_ca_file = config.ca_file;
    ResolutionSettings resolution;
    // Read from the settings, since `endpoint` was moved from above. It is the host actually in
    // use, which after a fallback differs from the configured one.
    resolution.api_host = settings->endpoint.host;
    settings->resolution = ApiHostResolution::create(std::move(resolution));
    return settings;
}

// The function-local statics give all callers one mutex and one marker. The mutex is not
// recursive, so a thread that still holds a guard must not call this again, nor
// take_closed_account_marker.
ClosedAccountMarkerGuard lock_closed_account_marker() {
    static std::mutex mutex;
    static ClosedAccountMarker marker;
    return {std::unique_lock<std::mutex>(mutex), marker};
}

bool take_closed_account_marker(std::string_view user_id, std::chrono::steady_clock::time_point now) {
    auto guard = lock_closed_account_marker();
    const ClosedAccountMarker& marker = guard.marker;
    // Clamped at zero because `now` is read by the caller before the lock is taken, and the marker
    // may be set in between.
    const auto passed = now > marker.at ? now - marker.at : std::chrono::steady_clock::duration::zero();
    if (!marker.user_id || *marker.user_id != user_id || passed > kClosureWindow)
        return false;
    // Emptied under the same lock as the check, so of two callers with the same id just one gets
    // true.
    guard.marker = {};
    return true;
}

commands::Command auth_http_request_command(AuthServices services) {
    return commands::command_for("auth_http_request")
        .run([services](CommandContext& context) -> CommandResult {
            AuthRequest request{context.get<std::string>("path"), context.get<std::string>("method"),
                                optional_text(context, "body"), optional_text(context, "authorization"),
                                optional_text(context, "idempotencyKey")};
            NoDiagnostics none;
            // Shared ownership keeps the logger alive until the exchange is over, even if it is
            // replaced in the meantime.
            std::shared_ptr<commands::Diagnostics> diagnostics;
            if (data_folder(context))
                diagnostics = context.app().states().get<commands::Diagnostics>();
            auto result = execute_auth_request(*services.transport, request, diagnostics ? *diagnostics : none);
            if (!result)
                return std::unexpected(commands::Reply::ready(auth_failure_json(result.error()).dump()));
            // Runs before the reply is handed back, so the marker is already set when the page
            // learns of the closure and acts on it.
            apply_closure_rule(request, *result, services.account);
            return commands::Reply::ready(auth_response_json(*result).dump());
        });
}

commands::Command get_auth_diagnostics_command(std::shared_ptr<const AuthTransportSettings> transport) {
    return commands::command_for("get_auth_diagnostics")
        .run([transport](CommandContext& context) -> CommandResult {
            // Without a data folder the report still holds the live probes; just its event list is
            // empty.
            const std::filesystem::path folder = data_folder(context).value_or(std::filesystem::path());
            return commands::Reply::ready(
                build_connectivity_report(*transport, folder, runtime_facts(transport->version), kProbeTimeout).dump());
        });
}

commands::Command record_auth_result_command() {
    return commands::command_for("record_auth_result")
        .run([](CommandContext& context) -> CommandResult {
            const std::string& trace_id = context.get<std::string>("traceId");
            const std::string& outcome = context.get<std::string>("outcome");
            // An unknown outcome is a caller's mistake and fails, while a malformed trace id below
            // is dropped with a null reply. With both wrong, the outcome error wins.
            if (!is_auth_outcome(outcome))
                return std::unexpected(Json(outcome_error(outcome)));
            if (!is_trace_id(trace_id))
                return Json(nullptr);
            if (data_folder(context)) {
                if (auto diagnostics = context.app().states().get<commands::Diagnostics>()) {
                    nlohmann::json event;
                    event["traceId"] = trace_id;
                    event["outcome"] = outcome;
                    event["status"] = context.get<std::uint16_t>("status");
                    // The name starts with "auth.", the prefix by which is_auth_event picks
                    // entries for the reports.
                    diagnostics->log_event("auth.response_processed", event);
                }
            }
            return Json(nullptr);
        });
}

commands::Command get_account_verification_diagnostics_command(std::string version) {
    return commands::command_for("get_account_verification_diagnostics")
        .run([version](CommandContext& context) -> CommandResult {
            const std::optional<std::string> prefix = optional_text(context, "tracePrefix");
            // Checked only when given; without a prefix the report covers all traces.
            if (prefix && !is_trace_prefix(*prefix))
                return std::unexpected(Json("诊断编号无效"));
            const std::filesystem::path folder = data_folder(context).value_or(std::filesystem::path());
            return commands::Reply::ready(build_verification_report(folder, prefix, runtime_facts(version)).dump());
        });
}

commands::Command export_auth_diagnostics_command(std::string version) {
    return commands::command_for("export_auth_diagnostics")
        .run([version](CommandContext& context) -> CommandResult {
            const std::string& path = context.get<std::string>("path");
            const std::filesystem::path folder = data_folder(context).value_or(std::filesystem::path());
            auto written = export_verification_report(folder, path, runtime_facts(version));
            if (!written)
                return std::unexpected(Json(written.error()));
            return Json(path);
        });
}

commands::Command record_frontend_collapse_diagnostic_command() {
    // Wraps the typed state in std::any, the form a record argument is handed over in. The command
    // body never looks at it, so a well-formed state is refused as well.
    commands::RecordReader reader = [](const Json& value) -> Result<std::any> {
        auto state = read_frontend_state(value);
        if (!state)
            return std::unexpected(std::move(state.error()));
        return std::any(std::move(*state));
    };
    return commands::command_for("record_frontend_collapse_diagnostic", {{"state", std::move(reader)}})
        .run([](CommandContext&) -> CommandResult { return std::unexpected(Json("COLLAPSE_DIAGNOSTICS_DISABLED")); });
}

commands::Command client_runtime_info_command(std::string version, std::string api_origin,
                                             std::vector<std::string> download_hosts) {
    return commands::command_for("client_runtime_info")
        .run([version, api_origin, download_hosts](CommandContext&) -> CommandResult {
            // Worked out anew at each call. On a 64-bit PC `arch` is "x86_64" while `releaseArch`
            // is "amd64", so the two are not interchangeable when matching package names.
            const RuntimeFacts facts = runtime_facts(version);
            nlohmann::ordered_json reply;
            reply["version"] = facts.version;
            reply["platform"] = facts.os;
            reply["arch"] = facts.arch;
            reply["apiOrigin"] = api_origin;
            reply["releaseArch"] = facts.debian_arch;
            reply["downloadHosts"] = download_hosts;
            return commands::Reply::ready(reply.dump());
        });
}

}  // namespace quorvelle::account
