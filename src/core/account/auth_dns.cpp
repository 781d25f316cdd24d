#include "account/auth_dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <fmt/core.h>

#include "util/result.h"
#include "json/reader.h"

namespace quorvelle::account {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kFailureLifetime{10};
constexpr std::uint32_t kMaxTtlSeconds = 300;
constexpr std::size_t kMaxAnswerBytes = 16384;
constexpr std::size_t kMaxAnswerRecords = 64;
constexpr int kMaxAliases = 8;
constexpr std::string_view kRecoveryUnfinished = "encrypted DNS deadline exceeded";

std::string normalise_name(std::string_view name) {
    while (name.ends_with('.'))
        name.remove_suffix(1);
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool same_host(std::string_view a, std::string_view b) {
    return a.size() == b.size() && normalise_name(a) == normalise_name(b);
}

std::optional<std::string> record_name(const nlohmann::json& record) {
    if (!record.is_object())
        return std::nullopt;
    auto name = record.find("name");
    if (name == record.end() || !name->is_string())
        return std::nullopt;
    return normalise_name(name->get_ref<const std::string&>());
}

// A whole number that is not negative, however the JSON value holds it.
std::optional<std::uint64_t> unsigned_number(const nlohmann::json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

bool record_has_type(const nlohmann::json& record, int type) {
    if (!record.is_object())
        return false;
    auto found = record.find("type");
    return found != record.end() && found->is_number_integer() && found->get<std::int64_t>() == type;
}

// Lowers `ttl` to the record's TTL; false when the record has no unsigned TTL.
bool lower_ttl(const nlohmann::json& record, std::uint32_t& ttl) {
    auto found = record.find("TTL");
    const std::optional<std::uint64_t> value = found == record.end() ? std::nullopt : unsigned_number(*found);
    if (!value)
        return false;
    ttl = static_cast<std::uint32_t>(std::min<std::uint64_t>(ttl, *value));
    return true;
}

bool is_visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7f) || u == '\t';
    });
}

// Runs `work` on a worker of its own and waits at most `deadline`; none when the deadline passed (the
// worker is left to finish by itself).
template <class T, class Work>
std::optional<T> within_deadline(std::chrono::milliseconds deadline, Work work) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
    if (result.wait_for(deadline) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

}  // namespace

std::vector<DohResolver> default_doh_resolvers() {
    return {
        {"dns.google", "/resolve", {"8.8.8.8", "8.8.4.4"}, 443},
        {"cloudflare-dns.com", "/dns-query", {"1.1.1.1", "1.0.0.1"}, 443},
    };
}

bool is_public_address(std::string_view ip, int type) {
    const std::string text(ip);
    if (type == kDnsTypeA) {
        in_addr v4{};
        if (inet_pton(AF_INET, text.c_str(), &v4) != 1)
            return false;
        const std::uint32_t a = ntohl(v4.s_addr);
        auto in = [a](std::uint32_t net, int bits) {
            const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
            return (a & mask) == net;
        };
        const std::uint32_t first = a >> 24;
        if (first < 1 || first > 223)
            return false;
        return !(in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
                 in(0xAC100000, 12) || in(0xC0000200, 24) || in(0xC0A80000, 16) || in(0xC6120000, 15) ||
                 in(0xC6336400, 24) || in(0xCB007100, 24));
    }
    if (type == kDnsTypeAaaa) {
        in6_addr v6{};
        if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
            return false;
        const unsigned char* b = v6.s6_addr;
        if ((b[0] & 0xE0) != 0x20)
            return false;
        return !(b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8);
    }
    return false;
}

Result<DnsAnswer> read_dns_json_answer(const nlohmann::json& body, std::string_view api_host, int type) {
    using std::unexpected;
    if (!body.is_object())
        return unexpected("DNS error or truncated answer");
    auto status = body.find("Status");
    auto tc = body.find("TC");
    if (status == body.end() || unsigned_number(*status) != std::uint64_t{0} ||
        tc == body.end() || !tc->is_boolean() || tc->get<bool>())
        return unexpected("DNS error or truncated answer");

    auto question = body.find("Question");
    const nlohmann::json* asked = nullptr;
    if (question != body.end() && question->is_object())
        asked = &*question;
    else if (question != body.end() && question->is_array() && question->size() == 1)
        asked = &(*question)[0];
    if (asked == nullptr || !asked->is_object())
        return unexpected("invalid DNS question");
    const std::optional<std::string> asked_name = record_name(*asked);
    if (!asked_name || *asked_name != normalise_name(api_host) || !record_has_type(*asked, type))
        return unexpected("DNS question mismatch");

    static const nlohmann::json kNoRecords = nlohmann::json::array();
    const nlohmann::json* records = &kNoRecords;
    if (auto answer = body.find("Answer"); answer != body.end()) {
        if (!answer->is_array())
            return unexpected("invalid DNS answer");
        if (answer->size() > kMaxAnswerRecords)
            return unexpected("too many DNS records");
        records = &*answer;
    }

    DnsAnswer result;
    result.ttl_seconds = kMaxTtlSeconds;
    std::string target = normalise_name(api_host);
    std::vector<std::string> seen{target};
    for (int alias = 0; alias < kMaxAliases; ++alias) {
        auto found = std::find_if(records->begin(), records->end(), [&](const nlohmann::json& record) {
            return record_has_type(record, kDnsTypeCname) && record_name(record) == target;
        });
        if (found == records->end())
            break;
        if (!lower_ttl(*found, result.ttl_seconds))
            return unexpected("invalid DNS TTL");
        auto data = found->find("data");
        if (data == found->end() || !data->is_string())
            return unexpected("invalid DNS alias");
        std::string next = normalise_name(data->get_ref<const std::string&>());
        if (next.empty() || std::find(seen.begin(), seen.end(), next) != seen.end())
            return unexpected("invalid DNS alias chain");
        seen.push_back(next);
        target = std::move(next);
    }

    for (const nlohmann::json& record : *records) {
        if (!record_has_type(record, type) || record_name(record) != target)
            continue;
        auto data = record.find("data");
        if (data == record.end() || !data->is_string() || !net::is_ip_literal(data->get_ref<const std::string&>()))
            return unexpected("invalid DNS address");
        const std::string& address = data->get_ref<const std::string&>();
        if (!is_public_address(address, type))
            return unexpected("non-public or mismatched DNS address");
        if (!lower_ttl(record, result.ttl_seconds))
            return unexpected("invalid DNS TTL");
        if (std::find(result.addresses.begin(), result.addresses.end(), address) == result.addresses.end())
            result.addresses.push_back(address);
    }
    return result;
}

std::expected<IpAddresses, net::FailureCause> lookup_host_blocking(std::string_view host) {
    if (net::is_ip_literal(host))
        return IpAddresses{std::string(host)};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string name(host);
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return std::unexpected(net::FailureCause{fmt::format("failed to lookup address information: {}", gai_strerror(rc)),
                                                 std::nullopt, false});
    IpAddresses addresses;
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (at->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr, text, sizeof text);
        else if (at->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(at->ai_addr)->sin6_addr, text, sizeof text);
        else
            continue;
        addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

std::shared_ptr<ApiHostResolution> ApiHostResolution::create(ResolutionSettings settings) {
    return std::shared_ptr<ApiHostResolution>(new ApiHostResolution(std::move(settings)));
}

ApiHostResolution::ApiHostResolution(ResolutionSettings settings) : settings_(std::move(settings)) {
    settings_.api_host = normalise_name(settings_.api_host);
    if (!settings_.system_lookup)
        settings_.system_lookup = &lookup_host_blocking;
    clients_.resize(settings_.resolvers.size());
}

Clock::time_point ApiHostResolution::now() const {
    return settings_.clock ? settings_.clock->now() : Clock::now();
}

std::expected<IpAddresses, net::FailureCause> ApiHostResolution::resolve_api_host() {
    net::HostResolver lookup = settings_.system_lookup;
    const std::string host = settings_.api_host;
    auto system = within_deadline<std::expected<IpAddresses, net::FailureCause>>(
        settings_.system_deadline, [lookup, host] { return lookup(host); });
    std::string original;
    if (!system)
        original = "system DNS deadline exceeded";
    else if (!*system)
        original = system->error().text;
    else if ((*system)->empty())
        original = "DNS returned no addresses";
    else
        return std::move(**system);

    bool deadline_passed = false;
    auto recovered = recover_within_deadline(deadline_passed);
    if (recovered)
        return std::move(*recovered);
    return std::unexpected(net::FailureCause{
        fmt::format("DNS lookup failed: {}; encrypted recovery: {}", original, recovered.error()), std::nullopt,
        false});
}

std::expected<IpAddresses, net::FailureCause> ApiHostResolution::run_verified_dns_recovery() {
    bool deadline_passed = false;
    auto recovered = recover_within_deadline(deadline_passed);
    if (recovered)
        return std::move(*recovered);
    if (deadline_passed)
        return std::unexpected(net::FailureCause{"verified DNS recovery deadline exceeded", std::nullopt, true});
    return std::unexpected(
        net::FailureCause{fmt::format("verified DNS recovery failed: {}", recovered.error()), std::nullopt, false});
}

bool ApiHostResolution::Claim::abandon() {
    std::lock_guard lock(mutex_);
    if (committed_)
        return false;
    abandoned_ = true;
    return true;
}

bool ApiHostResolution::Claim::commit() {
    std::lock_guard lock(mutex_);
    if (abandoned_)
        return false;
    committed_ = true;
    return true;
}

bool ApiHostResolution::Claim::abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

Result<IpAddresses> ApiHostResolution::recover_within_deadline(bool& deadline_passed) {
    auto self = shared_from_this();
    auto claim = std::make_shared<Claim>();
    auto promise = std::make_shared<std::promise<Result<IpAddresses>>>();
    auto result = promise->get_future();
    std::thread([self, claim, promise] { promise->set_value(self->recover(claim.get())); }).detach();
    if (result.wait_for(settings_.recovery_deadline) != std::future_status::ready && claim->abandon()) {
        // The unfinished recovery keeps its placeholder failure cached for 10 seconds.
        deadline_passed = true;
        return std::unexpected(std::string(kRecoveryUnfinished));
    }
    // Ready, or written into the cache just as the deadline passed: its result stands.
    return result.get();
}

Result<IpAddresses> ApiHostResolution::resolve_with_encrypted_dns() {
    return recover(nullptr);
}

Result<IpAddresses> ApiHostResolution::recover(Claim* claim) {
    std::lock_guard lock(cache_mutex_);
    const Clock::time_point start = now();
    if (cache_.addresses && start < cache_.addresses->second)
        return cache_.addresses->first;
    if (cache_.failure && start < cache_.failure->second)
        return std::unexpected(cache_.failure->first);
    // Given up while it queued: nobody waits for a new recovery.
    if (claim != nullptr && claim->abandoned())
        return std::unexpected(std::string(kRecoveryUnfinished));
    cache_.addresses.reset();
    cache_.failure = {std::string(kRecoveryUnfinished), start + kFailureLifetime};

    auto selected = select_public_addresses();
    const Clock::time_point done = now();
    const bool keep = claim == nullptr || claim->commit();
    if (selected && !selected->addresses.empty()) {
        if (keep) {
            cache_.failure.reset();
            const std::uint32_t ttl = std::min(selected->ttl_seconds, kMaxTtlSeconds);
            if (ttl != 0)
                cache_.addresses = {selected->addresses, done + std::chrono::seconds(ttl)};
        }
        return selected->addresses;
    }
    std::string text = selected || selected.error().empty() ? std::string("encrypted DNS returned no addresses")
                                                            : selected.error();
    if (keep)
        cache_.failure = {text, done + kFailureLifetime};
    return std::unexpected(std::move(text));
}

Result<DnsAnswer> ApiHostResolution::select_public_addresses() {
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < settings_.resolvers.size(); ++i) {
        auto aaaa = std::async(std::launch::async, [this, i] { return query_dns_over_https(i, kDnsTypeAaaa); });
        auto a = query_dns_over_https(i, kDnsTypeA);
        auto v6 = aaaa.get();
        DnsAnswer combined;
        for (auto* result : {&a, &v6}) {
            if (!*result) {
                failures.push_back(fmt::format("{}: {}", settings_.resolvers[i].host, result->error()));
            } else if (!(*result)->addresses.empty()) {
                combined.addresses.insert(combined.addresses.end(), (*result)->addresses.begin(),
                                          (*result)->addresses.end());
                combined.ttl_seconds = std::min(combined.ttl_seconds, (*result)->ttl_seconds);
            }
        }
        if (!combined.addresses.empty())
            return combined;
    }
    std::string joined;
    for (const std::string& failure : failures)
        joined += (joined.empty() ? "" : "; ") + failure;
    return std::unexpected(fmt::format("no public API address; {}", joined));
}

std::shared_ptr<const net::HttpClient> ApiHostResolution::resolver_client(std::size_t resolver) {
    std::lock_guard lock(clients_mutex_);
    if (!clients_[resolver]) {
        const DohResolver& descriptor = settings_.resolvers[resolver];
        net::HttpClientOptions options;
        options.connect_timeout = settings_.query_timeout;
        options.total_timeout = settings_.query_timeout;
        options.proxy.mode = net::ProxySetting::Mode::None;
        options.ca_file = settings_.resolver_ca_file;
        const std::string host = normalise_name(descriptor.host);
        const IpAddresses fixed = descriptor.addresses;
        options.resolver = [host, fixed](std::string_view name) -> std::expected<IpAddresses, net::FailureCause> {
            if (normalise_name(name) == host)
                return fixed;
            return lookup_host_blocking(name);
        };
        clients_[resolver] = std::make_shared<const net::HttpClient>(std::move(options));
    }
    return clients_[resolver];
}

Result<DnsAnswer> ApiHostResolution::query_dns_over_https(std::size_t resolver, int type) {
    using std::unexpected;
    const DohResolver& descriptor = settings_.resolvers[resolver];
    auto client = resolver_client(resolver);
    if (!client)
        return unexpected("DNS client initialization failed");

    std::string query;
    net::append_query_pair(query, "name", settings_.api_host);
    net::append_query_pair(query, "type", type == kDnsTypeA ? "A" : "AAAA");
    net::HttpRequest request;
    request.url = fmt::format("https://{}{}{}?{}", normalise_name(descriptor.host),
                              descriptor.port == 443 ? std::string() : fmt::format(":{}", descriptor.port),
                              descriptor.path, query);
    request.headers = {{"Accept", "application/dns-json"}};

    std::optional<std::string> refused;
    std::string body;
    auto on_head = [&](const net::ResponseHead& head) {
        const std::string* content_type = head.header("content-type");
        if (head.status < 200 || head.status > 299)
            refused = fmt::format("DNS provider HTTP {}", head.status);
        else if (content_type == nullptr || !is_visible_ascii(*content_type) ||
                 !(content_type->starts_with("application/json") ||
                   content_type->starts_with("application/dns-json")))
            refused = "DNS provider returned a non-JSON response";
        return !refused;
    };
    auto on_chunk = [&](std::string_view chunk) {
        if (body.size() + chunk.size() > kMaxAnswerBytes) {
            refused = "DNS response too large";
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto sent = client->send(request, on_chunk, on_head);
    if (refused)
        return unexpected(*refused);
    if (!sent) {
        if (sent.error().kind != net::FailureKind::Other)
            return unexpected("DNS response read failed");
        return unexpected(sent.error().timed_out ? "DNS provider timeout" : "DNS provider connection failed");
    }
    nlohmann::json parsed = quorvelle::json::parse_text(body, nullptr, false);
    if (parsed.is_discarded())
        return unexpected("invalid DNS JSON");
    return read_dns_json_answer(parsed, settings_.api_host, type);
}

net::HostResolver ApiHostResolution::primary_resolver() {
    auto self = shared_from_this();
    return [self](std::string_view host) -> std::expected<IpAddresses, net::FailureCause> {
        if (same_host(host, self->settings_.api_host))
            return self->resolve_api_host();
        return self->settings_.system_lookup(host);
    };
}

net::HostResolver ApiHostResolution::direct_resolver() {
    auto self = shared_from_this();
    return [self](std::string_view host) -> std::expected<IpAddresses, net::FailureCause> {
        if (same_host(host, self->settings_.api_host))
            return self->run_verified_dns_recovery();
        return self->settings_.system_lookup(host);
    };
}

}  // namespace quorvelle::account
