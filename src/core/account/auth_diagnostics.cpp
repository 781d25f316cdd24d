/*
 * Builds two JSON reports from the application log and checks the small inputs that come with
 * them. Both reports read the same window of recent entries and keep those that is_auth_event
 * accepts. The verification report then cuts them down in number and content, and can be exported
 * to a file; the connectivity report keeps them whole and adds live probes of the API host.
 * Nothing is kept between calls, so each report shows the log and the clock as they are at that
 * moment.
 */
#include "account/auth_diagnostics.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <system_error>

#include <fmt/core.h>

#include "json/reader.h"
#include "model/record_identity.h"
#include "shell/diagnostics_log.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::account {
namespace {

// Counts log lines of every kind, not account events, so a log busy with other entries can yield
// fewer events than kReportEvents, or none.
constexpr std::size_t kLogWindow = 1000;
constexpr std::size_t kReportEvents = 24;
// In bytes, not characters. A longer text is left out whole rather than cut: 42 Chinese characters
// of three bytes each (126) pass, 43 (129) do not.
constexpr std::size_t kMaxContextText = 128;
// In ascending byte order, the order they are written in.
constexpr std::array<std::string_view, 13> kReportContextKeys{
    "code", "elapsedMs", "method", "osError", "outcome", "path", "primaryCode",
    "safeToFallback", "stage", "status", "traceId", "transport", "version",
};
constexpr std::string_view kPickTxtText = "请选择诊断 TXT 文件的保存位置";

// Compares plain ranges instead of calling isxdigit, which depends on the locale and is undefined
// for negative char values.
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_auth_event(const nlohmann::json& entry) {
    if (!entry.is_object())
        return false;
    auto event = entry.find("event");
    // The type is tested before get_ref, which throws on anything but a string. The dot belongs to
    // the prefix, so "authority.changed" would not match.
    return event != entry.end() && event->is_string() && event->get_ref<const std::string&>().starts_with("auth.");
}

// Works from the list of allowed keys, not from the entry's own, so a key newly added to a log
// event stays out of the report until it is listed here. A missing or odd context gives an empty
// object.
nlohmann::ordered_json reduced_context(const nlohmann::json& entry) {
    nlohmann::ordered_json context = nlohmann::ordered_json::object();
    auto found = entry.find("context");
    if (found == entry.end() || !found->is_object())
        return context;
    for (std::string_view key : kReportContextKeys) {
        auto value = found->find(std::string(key));
        if (value == found->end())
            continue;
        // Objects and arrays fail this test even under an allowed key, so nothing nested can slip
        // past the length limit.
        if (value->is_null() || value->is_boolean() || value->is_number() ||
            (value->is_string() && value->get_ref<const std::string&>().size() <= kMaxContextText))
            context[std::string(key)] = *value;
    }
    return context;
}

// Writes null for a missing key, so each reported event has the same shape.
nlohmann::ordered_json copied_or_null(const nlohmann::json& entry, const char* key) {
    auto found = entry.find(key);
    return found == entry.end() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(*found);
}

nlohmann::ordered_json probe(const net::HttpClient& client, const ApiEndpoint& endpoint, std::string_view path,
                             std::chrono::milliseconds timeout) {
    net::HttpRequest request;
    request.url = endpoint.origin() + std::string(path);
    request.total_timeout = timeout;
    // The steady clock keeps a change of the system time from distorting the duration.
    const auto start = std::chrono::steady_clock::now();
    auto sent = client.send(
        request, [](std::string_view) { return false; }, [](const net::ResponseHead&) { return false; });
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    nlohmann::ordered_json check;
    check["path"] = path;
    // Any HTTP answer counts as reached: a 503 is reported in `status`. `code` and `osError`
    // appear only when the exchange itself failed, with `osError` null if no system error number
    // is found.
    if (sent) {
        check["status"] = sent->head.status;
    } else {
        check["code"] = net::classify_network_error(sent.error());
        if (auto number = net::find_os_error_code(sent.error()))
            check["osError"] = *number;
        else
            check["osError"] = nullptr;
    }
    check["elapsedMs"] = elapsed;
    return check;
}

}  // namespace

bool is_auth_outcome(std::string_view outcome) {
    return std::find(std::begin(kAuthOutcomes), std::end(kAuthOutcomes), outcome) != std::end(kAuthOutcomes);
}

bool is_trace_id(std::string_view text) {
    // The length is tested first, so an empty text, for which all_of alone would be true, is
    // refused.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), is_hex);
}

bool is_trace_prefix(std::string_view text) {
    return (text.size() == 8 || text.size() == 32) && std::all_of(text.begin(), text.end(), is_hex);
}

Result<FrontendState> read_frontend_state(const nlohmann::json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct FrontendState"));
    FrontendState state;
    std::optional<std::string> error;
    // Reads one required key. Once an error is stored, later calls do nothing, so the order of the
    // calls decides which fault is reported: with "mode" and "pinned" both missing, the error
    // names "mode".
    auto field = [&](const char* key, auto read, auto& into) {
        if (error)
            return;
        auto found = value.find(key);
        if (found == value.end()) {
            error = json::missing_field(key);
            return;
        }
        auto read_value = read(*found);
        if (!read_value)
            error = std::move(read_value.error());
        else
            into = std::move(*read_value);
    };
    field("mode", json::read_string, state.mode);
    field("state", json::read_string, state.state);
    // Pairs each JSON key with the member it fills. The pointers lead into the local `state`,
    // which must therefore stay in place until the loop below has run.
    const std::pair<const char*, bool*> flags[] = {
        {"autoCollapse", &state.auto_collapse},
        {"pinned", &state.pinned},
        {"collapsed", &state.collapsed},
        {"sideDocked", &state.side_docked},
        {"visible", &state.visible},
        {"documentFocused", &state.document_focused},
        {"shouldStayExpanded", &state.should_stay_expanded},
        {"interaction", &state.interaction},
        {"resizeEdge", &state.resize_edge},
        {"editing", &state.editing},
        {"ui", &state.ui},
        {"activation", &state.activation},
        {"geometry", &state.geometry},
        {"revealGuard", &state.reveal_guard},
    };
    for (const auto& [key, into] : flags)
        field(key, json::read_bool, *into);
    field("sources", json::read_u16, state.sources);
    if (!error) {
        // A missing key is accepted and leaves the list empty, but a value that is present must
        // read as a list of strings, or the whole state is refused.
        if (auto surfaces = value.find("surfaces"); surfaces != value.end()) {
            auto list = json::read_string_list(*surfaces);
            if (list)
                state.surfaces = std::move(*list);
            else
                error = std::move(list.error());
        }
    }
    if (error)
        return std::unexpected(std::move(*error));
    return state;
}

std::string debian_architecture(std::string_view kernel_machine) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"x86_64", "amd64"}, {"aarch64", "arm64"}, {"i386", "i386"},    {"i686", "i386"},
        {"armv7l", "armhf"}, {"armv8l", "armhf"},  {"ppc64le", "ppc64el"}, {"riscv64", "riscv64"},
        {"s390x", "s390x"},  {"mips64", "mips64el"}, {"loongarch64", "loong64"}};
    for (const auto& [kernel, debian] : names)
        if (kernel == kernel_machine)
            return std::string(debian);
    // A name not in the table is passed through, so "unknown" from runtime_facts stays "unknown".
    return std::string(kernel_machine);
}

RuntimeFacts runtime_facts(std::string_view version) {
    utsname machine{};
    std::string arch = uname(&machine) == 0 ? std::string(machine.machine) : std::string("unknown");
    // Derived before `arch` is moved into the result below.
    std::string debian = debian_architecture(arch);
    return {std::string(version), "linux", std::move(arch), std::move(debian)};
}

std::string utc_now_text() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return model::format_timestamp(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec), 0);
}

std::vector<nlohmann::json> read_auth_log_events(const std::filesystem::path& data_folder, std::size_t limit) {
    // An empty folder means that none is set up yet. It gives an empty list here, before the log
    // reader is asked for a relative path.
    if (data_folder.empty())
        return {};
    return shell::read_recent_log_events(data_folder, limit);
}

nlohmann::ordered_json build_verification_report(const std::filesystem::path& data_folder,
                                                 const std::optional<std::string>& trace_prefix,
                                                 const RuntimeFacts& facts) {
    const std::vector<nlohmann::json> entries = read_auth_log_events(data_folder, kLogWindow);
    std::vector<const nlohmann::json*> kept;
    // Walks from the newest entry back and stops at 24 matches, so older entries are not examined
    // once the report is full.
    for (auto it = entries.rbegin(); it != entries.rend() && kept.size() < kReportEvents; ++it) {
        if (!is_auth_event(*it))
            continue;
        // With a prefix, an event that has no text `traceId` is dropped, since it cannot be tied
        // to a trace; without one it is kept.
        if (trace_prefix) {
            auto context = it->find("context");
            if (context == it->end() || !context->is_object())
                continue;
            auto trace = context->find("traceId");
            if (trace == context->end() || !trace->is_string() ||
                !trace->get_ref<const std::string&>().starts_with(*trace_prefix))
                continue;
        }
        // Points into `entries` instead of copying, so that vector must not change or go away
        // before the events are written below.
        kept.push_back(&*it);
    }
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    // Reversed again to put the oldest first. With 30 matches, `kept` holds numbers 30 down to 7
    // and the report lists 7 up to 30.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        nlohmann::ordered_json event;
        event["at"] = copied_or_null(**it, "at");
        event["event"] = copied_or_null(**it, "event");
        event["context"] = reduced_context(**it);
        events.push_back(std::move(event));
    }
    nlohmann::ordered_json report;
    report["appVersion"] = facts.version;
    report["os"] = facts.os;
    report["arch"] = facts.arch;
    report["exportedAt"] = utc_now_text();
    report["events"] = std::move(events);
    return report;
}

// The strict handler throws on text that is not valid UTF-8 rather than replacing bytes;
// export_verification_report catches this.
std::string to_pretty_json(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

nlohmann::ordered_json build_connectivity_report(const AuthTransportSettings& settings,
                                                 const std::filesystem::path& data_folder, const RuntimeFacts& facts,
                                                 std::chrono::milliseconds probe_timeout) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    // A client that cannot be built probes nothing.
    if (auto client = net::HttpClient::create(route_client_options(settings, false))) {
        for (std::string_view path : {"/healthz", "/readyz"})
            checks.push_back(probe(*client, settings.endpoint, path, probe_timeout));
    }

    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    // No cap of 24 and no reduced context here: every account event in the window goes in with its
    // full content.
    for (const nlohmann::json& entry : read_auth_log_events(data_folder, kLogWindow)) {
        if (is_auth_event(entry))
            events.push_back(nlohmann::ordered_json::parse(entry.dump()));
    }
    nlohmann::ordered_json report;
    report["version"] = facts.version;
    report["os"] = facts.os;
    report["arch"] = facts.arch;
    report["exportedAt"] = utc_now_text();
    report["connectivityChecks"] = std::move(checks);
    report["events"] = std::move(events);
    return report;
}

Result<> export_verification_report(const std::filesystem::path& data_folder, std::string_view path,
                                    const RuntimeFacts& facts) {
    const std::filesystem::path target{std::string(path)};
    std::error_code error;
    std::string extension = target.extension().string();
    // Lowers ASCII letters only, whatever the locale: "Report.TXT" passes. A file named just
    // ".txt" has no extension for std::filesystem and is refused.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The error_code overload does not throw. A target that does not exist yet is not a directory,
    // so a new file passes.
    if (!target.is_absolute() || std::filesystem::is_directory(target, error) || extension != ".txt")
        return std::unexpected(std::string(kPickTxtText));
    std::string text;
    try {
        // The text is complete before the target is opened, because O_TRUNC empties an existing
        // file at once. A report that fails here leaves the user's old file untouched.
        text = to_pretty_json(build_verification_report(data_folder, std::nullopt, facts));
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(std::string("诊断生成失败"));
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::error_code written = fd < 0 ? std::error_code(errno, std::generic_category()) : util::write_all(fd, text);
    // An opened file is closed even after a failed write. A failing close counts as an error too,
    // since some file systems report lost data only then, but it does not hide an earlier write
    // error.
    if (fd >= 0 && ::close(fd) != 0 && !written)
        written = std::error_code(errno, std::generic_category());
    if (written)
        return std::unexpected(fmt::format("无法保存诊断文件，请选择其他保存位置：{}", written.message()));
    return {};
}

}  // namespace quorvelle::account
