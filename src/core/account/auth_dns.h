#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "util/result.h"

namespace quorvelle::account {

using net::IpAddresses;

// The monotonic clock the recovery cache reads; tests move a fake one.
class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
};

// A public DNS-over-HTTPS service answering the JSON form, reached at fixed addresses so that it needs
// no lookup itself.
struct DohResolver {
    std::string host;  // HTTPS host name and TLS name
    std::string path;
    std::vector<std::string> addresses;
    std::uint16_t port = 443;
};

// The two services of the recovery, in the order they are asked.
[[nodiscard]] std::vector<DohResolver> default_doh_resolvers();

inline constexpr int kDnsTypeA = 1;
inline constexpr int kDnsTypeAaaa = 28;
inline constexpr int kDnsTypeCname = 5;

struct ResolutionSettings {
    std::string api_host;  // compared in lower case
    std::vector<DohResolver> resolvers = default_doh_resolvers();
    // Roots the resolvers' certificates must chain to; none: the system bundle.
    std::optional<std::filesystem::path> resolver_ca_file;
    std::chrono::milliseconds system_deadline{2000};
    std::chrono::milliseconds recovery_deadline{3500};
    std::chrono::milliseconds query_timeout{1400};
    // The operating system's lookup; none: `lookup_host_blocking`.
    net::HostResolver system_lookup;
    // None: the steady clock.
    std::shared_ptr<const MonotonicClock> clock;
};

struct DnsAnswer {
    IpAddresses addresses;
    std::uint32_t ttl_seconds = 300;
};

// True when `ip` may be the API host's address for the record type: public unicast IPv4 for "A",
// global unicast IPv6 (2000::/3 outside the documentation range) for "AAAA".
[[nodiscard]] bool is_public_address(std::string_view ip, int type);

// Checks one resolver's JSON answer for `api_host` and record `type`: header, question, alias chain
// (at most 8 aliases, no loops) and the addresses of the final name, each public and of the asked
// family. The time to live is the smallest met, at most 300 seconds. Failure texts are the recovery's.
[[nodiscard]] Result<DnsAnswer> read_dns_json_answer(const nlohmann::json& body, std::string_view api_host,
                                                     int type);

// The operating system's lookup: a literal resolves to itself, a name through getaddrinfo.
[[nodiscard]] std::expected<IpAddresses, net::FailureCause> lookup_host_blocking(std::string_view host);

// The process-wide resolution state of the API host, shared by both routes of the transport: the
// system lookup with its deadline, the encrypted recovery over the resolver table and its cache (one
// address list and one failure; one recovery at a time).
class ApiHostResolution : public std::enable_shared_from_this<ApiHostResolution> {
  public:
    [[nodiscard]] static std::shared_ptr<ApiHostResolution> create(ResolutionSettings settings);

    // Primary route: the system lookup within its deadline, then the cached recovery within its own.
    [[nodiscard]] std::expected<IpAddresses, net::FailureCause> resolve_api_host();
    // Direct route: the cached recovery only, within its deadline.
    [[nodiscard]] std::expected<IpAddresses, net::FailureCause> run_verified_dns_recovery();
    // The cached recovery, without a deadline.
    [[nodiscard]] Result<IpAddresses> resolve_with_encrypted_dns();
    // Asks the resolvers in order, both record types of one resolver at once; the first resolver with
    // addresses ends the walk.
    [[nodiscard]] Result<DnsAnswer> select_public_addresses();
    // One query of one resolver.
    [[nodiscard]] Result<DnsAnswer> query_dns_over_https(std::size_t resolver, int type);

    // The resolvers handed to the two routes' clients: the API host's name goes to the route's own
    // resolution, every other name to the system lookup.
    [[nodiscard]] net::HostResolver primary_resolver();
    [[nodiscard]] net::HostResolver direct_resolver();

    [[nodiscard]] const ResolutionSettings& settings() const { return settings_; }

  private:
    explicit ApiHostResolution(ResolutionSettings settings);
    // A caller's hold on one recovery: the caller gives it up when its deadline passes, and the recovery
    // writes its result into the cache only while the hold stands, so the placeholder failure of a
    // given-up recovery stays for its 10 seconds.
    class Claim {
      public:
        // False when the recovery has already written its result (which the caller then takes).
        bool abandon();
        // False when the caller has given up.
        bool commit();
        [[nodiscard]] bool abandoned() const;

      private:
        mutable std::mutex mutex_;
        bool abandoned_ = false;
        bool committed_ = false;
    };

    [[nodiscard]] std::chrono::steady_clock::time_point now() const;
    [[nodiscard]] Result<IpAddresses> recover_within_deadline(bool& deadline_passed);
    [[nodiscard]] Result<IpAddresses> recover(Claim* claim);
    [[nodiscard]] std::shared_ptr<const net::HttpClient> resolver_client(std::size_t resolver);

    struct Cache {
        std::optional<std::pair<IpAddresses, std::chrono::steady_clock::time_point>> addresses;
        std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> failure;
    };

    ResolutionSettings settings_;
    std::mutex cache_mutex_;  // held through a whole recovery
    Cache cache_;
    std::mutex clients_mutex_;
    std::vector<std::shared_ptr<const net::HttpClient>> clients_;
};

}  // namespace quorvelle::account
