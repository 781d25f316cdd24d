#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/network_error.h"
#include "util/result.h"

namespace quorvelle::net {

// A resolved address: an IPv4 or IPv6 literal (no brackets); the port comes from the URL.
using IpAddresses = std::vector<std::string>;

// Looks up a host name for the client: the addresses, or the failure link the client reports as a
// failure while connecting.
using HostResolver = std::function<std::expected<IpAddresses, FailureCause>(std::string_view host)>;

struct ProxySetting {
    enum class Mode {
        System,    // the environment's https_proxy / all_proxy, honouring no_proxy
        None,      // never a proxy
        Explicit,  // `url`
    };
    Mode mode = Mode::System;
    std::string url;
};

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{6000};
    std::chrono::milliseconds total_timeout{15000};
    ProxySetting proxy;
    // Trusted roots; none: libcurl's system store.
    std::optional<std::filesystem::path> ca_file;
    // PEM files of further roots trusted beside those (a test authority); each must hold a certificate.
    std::vector<std::filesystem::path> extra_ca_files;
    // Plain "http" is refused unless allowed (a development origin on a loopback address).
    bool allow_plain_http = false;
    // Resolves the URL's host when it is a name and no proxy carries the request; none: the system lookup
    // inside libcurl. Its addresses are pinned for the request.
    HostResolver resolver;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    // Replaces the client's total time limit for this request.
    std::optional<std::chrono::milliseconds> total_timeout;
    // When set and raised, the exchange is aborted at libcurl's next progress report (at least once a
    // second, even while no data flows) and fails as a failure that is neither a time-out nor while
    // connecting. The flag must outlive the call.
    const std::atomic<bool>* cancel = nullptr;
};

struct ResponseHead {
    long status = 0;
    HeaderList headers;  // names in lower case, in arrival order
    // The first value of the header, by its lower-case name.
    [[nodiscard]] const std::string* header(std::string_view lower_name) const;
};

// Receives each piece of the body as it arrives (empty trailer frames are never handed on). Returning
// false stops the reading; the exchange then ends as a success with `stopped` set.
using ChunkSink = std::function<bool(std::string_view chunk)>;
// Sees the final response head once, before any piece of the body. Returning false stops there (the
// exchange ends as a success with `stopped` set), so a caller can judge status and headers first.
using HeadSink = std::function<bool(const ResponseHead& head)>;

// True when the head declares a Content-Length above `cap`; a length that does not parse is left to the
// read's own count.
[[nodiscard]] bool declares_longer_than(const ResponseHead& head, std::size_t cap);

// The body of an answer whose status is `lowest`..`highest`, kept up to `cap` bytes; no other answer's
// body is read. `too_large` tells an answer past the cap, declared or read. Its sinks refer to it, so it
// must outlive the exchange.
struct CappedBody {
    explicit CappedBody(std::size_t cap, int lowest = 200, int highest = 299) : cap_(cap), lowest_(lowest), highest_(highest) {}
    std::string text;
    bool too_large = false;
    [[nodiscard]] HeadSink head_sink();
    [[nodiscard]] ChunkSink chunk_sink();

  private:
    std::size_t cap_;
    int lowest_;
    int highest_;
};

struct HttpOutcome {
    ResponseHead head;
    bool stopped = false;
};

// A client for one purpose: its options are fixed at build and it may be used by several threads at
// once (every request gets its own libcurl handle). Redirects are never followed: a 3xx is the answer.
class HttpClient {
  public:
    // A client whose further roots cannot be read fails every request before any traffic; `create`
    // reports that instead.
    explicit HttpClient(HttpClientOptions options);
    // The client, or why it cannot be built (a further root file that is unreadable or holds no
    // certificate).
    [[nodiscard]] static Result<HttpClient> create(HttpClientOptions options);

    // Sends the request and streams the body into `sink`. A header name or value that HTTP does not
    // allow fails before any traffic, as a failure that is neither a time-out nor while connecting.
    [[nodiscard]] std::expected<HttpOutcome, NetworkFailure> send(const HttpRequest& request,
                                                                  const ChunkSink& sink,
                                                                  const HeadSink& on_head = {}) const;

    [[nodiscard]] const HttpClientOptions& options() const { return options_; }

  private:
    HttpClientOptions options_;
    // With further roots: the base roots and them as one PEM bundle, handed to libcurl from memory.
    std::shared_ptr<const std::string> ca_bundle_;
    std::optional<std::string> build_error_;
};

// Ends every exchange in flight, of every client, at its next progress report (at least once a second)
// as a raised `cancel` does; exchanges begun afterwards are not touched. Called as the program ends,
// so that a server that does not answer cannot hold the end back for a request's whole time limit.
void end_exchanges_in_flight();

// The proxy that the environment sets for an https (or http) request to `host`, or none: https_proxy /
// HTTPS_PROXY (http_proxy for http), then all_proxy / ALL_PROXY, unless no_proxy / NO_PROXY is "*" or
// names the host or a domain above it.
[[nodiscard]] std::optional<std::string> system_proxy_for(bool https, std::string_view host);

// Appends "name=value" in form-urlencoded form to `query`, joined to earlier pairs by "&".
void append_query_pair(std::string& query, std::string_view name, std::string_view value);

// The value of a Basic authorization header: "Basic " and the padded Base64 of "user:password".
[[nodiscard]] std::string basic_auth_header(std::string_view user, std::string_view password);

// True for a text that is an IPv4 or IPv6 literal.
[[nodiscard]] bool is_ip_literal(std::string_view text);

// The host of an "http(s)://host[:port]/..." URL (IPv6 without brackets) and its port (443 or 80 by
// default), or none for any other form.
struct UrlHost {
    bool https = true;
    std::string host;
    std::uint16_t port = 443;
};
[[nodiscard]] std::optional<UrlHost> parse_url_host(std::string_view url);

}  // namespace quorvelle::net
