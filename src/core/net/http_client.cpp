/*
 * Performs HTTP exchanges with libcurl, one easy handle per send call, and reports each as an
 * outcome or a described failure. Before the transfer, send checks the URL and headers, picks a
 * proxy and may pin the addresses its resolver gave. During it the callbacks share one Transfer:
 * on_header collects the head, on_body passes the head to its sink before the first chunk, and
 * on_progress polls for cancellation. A sink that returns false ends the exchange early, which
 * counts as an outcome; other errors go through curl_failure. The remaining functions handle URLs,
 * proxy variables, queries and credentials.
 */
#include "net/http_client.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/core.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::net {
namespace {

// libcurl's global setup has to be done before an easy handle is used. call_once makes clients
// built at the same time on several threads wait until it has finished.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Works on ASCII only and ignores the locale, so bytes of UTF-8 text pass through unchanged.
char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower_ascii(c);
    return out;
}

// The characters HTTP permits in a header name. A space, a colon or a byte above 0x7f is refused.
bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty value is accepted, an empty name is not. Control characters other than tab are refused,
// because a CR or LF would end the header line early and turn the rest of the value into another
// line.
bool valid_header(std::string_view name, std::string_view value) {
    if (name.empty())
        return false;
    for (char c : name) {
        if (!is_token_char(c))
            return false;
    }
    for (char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the `< 0x20` test;
        // the cast keeps them acceptable.
        const auto u = static_cast<unsigned char>(c);
        if (u == '\r' || u == '\n' || u == 0 || (u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// An unset variable and an empty one give the same empty string, so callers can test both with
// empty().
std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string remove_all(std::string text, std::string_view part) {
    // An empty part is found at once at position 0 and erasing it changes nothing, so the loop
    // below would never end.
    if (part.empty())
        return text;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

// Raised once for each call of `end_exchanges_in_flight`; a transfer ends when it differs from the
// count it began with.
std::atomic<std::uint64_t> g_endings{0};

// State of one send call, reached by the libcurl callbacks through their user pointer. The
// pointers are borrowed from the request and the arguments of send, which stay alive while
// curl_easy_perform runs.
struct Transfer {
    const std::atomic<bool>* cancel = nullptr;
    std::uint64_t endings = 0;
    const ChunkSink* sink = nullptr;
    const HeadSink* on_head = nullptr;
    bool head_delivered = false;
    ResponseHead head;
    // Set by the blank line after a final status, or by the first body data. curl_failure uses it
    // to tell a body that broke off from a failure before the answer.
    bool head_complete = false;
    // True once a sink has returned false. libcurl reports that as CURLE_WRITE_ERROR, and this
    // flag lets send treat it as a requested stop.
    bool stopped = false;
};

// libcurl passes one header line per call, without a terminating NUL. Each path returns the full
// byte count, since another value would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A status line starts a new head, so the headers of an interim answer are dropped. The three
    // characters after the first space are the code: "HTTP/1.1 404 Not Found" gives 404.
    if (line.starts_with("HTTP/")) {
        transfer.head = {};
        transfer.head_complete = false;
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos)
            transfer.head.status = std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
        return size * count;
    }
    if (line.empty()) {
        // An interim 1xx answer is followed by the real one.
        if (transfer.head.status >= 200)
            transfer.head_complete = true;
        return size * count;
    }
    // A line without a colon is ignored. Names are stored in lower case for ResponseHead::header,
    // and values lose outer blanks: "Content-Type:  text/html " becomes "content-type" with
    // "text/html". Repeated headers each keep their own entry.
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        transfer.head.headers.emplace_back(lower_text(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// Hands the head to its sink once; false when the sink stopped the exchange.
bool deliver_head(Transfer& transfer) {
    if (transfer.head_delivered)
        return !transfer.stopped;
    transfer.head_delivered = true;
    if (*transfer.on_head && !(*transfer.on_head)(transfer.head))
        transfer.stopped = true;
    return !transfer.stopped;
}

// libcurl calls this regularly, also while no data moves, so a stalled exchange can be ended too.
// A nonzero result aborts with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<const Transfer*>(user);
    const bool cancelled = transfer.cancel != nullptr && transfer.cancel->load();
    return cancelled || g_endings.load() != transfer.endings ? 1 : 0;
}

// Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR, which is how
// a refusal by either sink ends the transfer. The head sink runs first, so no chunk reaches the
// body sink before the head is accepted.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.head_complete = true;
    if (!deliver_head(transfer))
        return 0;
    const std::size_t length = size * count;
    if (length == 0)
        return 0;
    if (!(*transfer.sink)(std::string_view(data, length))) {
        transfer.stopped = true;
        return 0;
    }
    return length;
}

// Codes that curl_failure treats as a request that could not be set up, which keeps them from
// being marked as connection failures.
bool is_builder_code(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
        return true;
    default:
        return false;
    }
}

// For failures found before libcurl runs. The URL stays in its own field and is not added to the
// text.
NetworkFailure builder_failure(std::string url, std::string text) {
    NetworkFailure failure;
    failure.text = fmt::format("builder error: {}", text);
    failure.url = std::move(url);
    return failure;
}

// libcurl's result as a failure. Texts lose the URL and the host names of the exchange, so that only
// what went wrong is left to classify.
NetworkFailure curl_failure(CURLcode code, std::string_view error_buffer, CURL* handle, const Transfer& transfer,
                            const HttpRequest& request, const UrlHost& target, const std::optional<std::string>& proxy) {
    NetworkFailure failure;
    failure.url = request.url;
    long os_errno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
    // Remains 0 until the connection, TLS handshake included, is ready to carry the request. A 0
    // therefore places the failure in lookup, connect or handshake, unless the code says otherwise
    // below.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);

    failure.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    failure.while_connecting = pretransfer == 0 && !transfer.head_complete && !is_builder_code(code) &&
                               code != CURLE_ABORTED_BY_CALLBACK;
    std::string text = curl_easy_strerror(code);
    if (transfer.head_complete) {
        // The body broke off: libcurl's TLS-library detail would only blur what happened.
        failure.kind = code == CURLE_BAD_CONTENT_ENCODING ? FailureKind::BodyDecode : FailureKind::BodyRead;
    } else if (!error_buffer.empty()) {
        text = fmt::format("{}: {}", text, error_buffer);
    }
    // The whole URL goes first: removing the host earlier would break up the URL inside the text,
    // and the rest of it would no longer match.
    text = remove_all(std::move(text), request.url);
    text = remove_all(std::move(text), target.host);
    std::optional<UrlHost> proxy_host = proxy ? parse_url_host(*proxy) : std::nullopt;
    if (proxy && !proxy_host) {
        // "host:port" without a scheme.
        proxy_host = parse_url_host("http://" + *proxy);
    }
    if (proxy_host)
        text = remove_all(std::move(text), proxy_host->host);
    failure.text = std::move(text);
    // The answer had already begun, so its status and headers are passed on with the failure.
    if (transfer.head_complete) {
        failure.response_status = transfer.head.status;
        failure.response_headers = transfer.head.headers;
    }

    // With a proxy in use, the refused connection was the one to the proxy, so the cause says so.
    if (proxy && failure.while_connecting && code == CURLE_COULDNT_CONNECT)
        failure.causes.push_back({"proxy connection failed", std::nullopt, false});
    // Adds the system's own reason when libcurl recorded one. The last member of the cause is true
    // just for ETIMEDOUT.
    if (os_errno != 0) {
        failure.causes.push_back({fmt::format("{} (os error {})", std::strerror(static_cast<int>(os_errno)), os_errno),
                                  static_cast<std::int32_t>(os_errno), os_errno == ETIMEDOUT});
    }
    return failure;
}

// The number of certificates in PEM text.
int pem_certificate_count(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    if (!bio)
        return 0;
    int count = 0;
    // Each call moves the BIO past one certificate and returns null at the end or at text it
    // cannot parse. Each certificate is freed at once, because just the number is wanted.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        ++count;
    }
    return count;
}

// The base roots (the given file, else libcurl's own bundle when it has one) followed by the further
// roots, as one PEM text. libcurl takes a single root file, so a further root is added this way and
// the base roots keep applying.
Result<std::string> combined_ca_bundle(const HttpClientOptions& options) {
    std::string bundle;
    std::optional<std::filesystem::path> base = options.ca_file;
    // With no file given, the bundle path built into libcurl is used. An unreadable file is an
    // error only when the caller named it.
    if (!base) {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info != nullptr && info->cainfo != nullptr)
            base = std::filesystem::path(info->cainfo);
    }
    if (base) {
        auto text = util::read_whole_file(*base);
        if (text) {
            bundle = std::move(*text);
        } else if (options.ca_file) {
            return std::unexpected(fmt::format("trust file {} cannot be read: {}", base->string(),
                                               text.error().message()));
        }
        // libcurl's own bundle may be missing; its certificate folder still applies then.
    }
    for (const std::filesystem::path& extra : options.extra_ca_files) {
        auto text = util::read_whole_file(extra);
        if (!text)
            return std::unexpected(fmt::format("trust file {} cannot be read: {}", extra.string(),
                                               text.error().message()));
        // A readable file without a certificate would add nothing to the roots, and the mistake
        // would show up only later as a failed handshake.
        if (pem_certificate_count(*text) == 0)
            return std::unexpected(fmt::format("trust file {} holds no PEM certificate", extra.string()));
        // Without a line break, the END line of one file and the BEGIN line of the next would run
        // together, and the next certificate would not be recognised.
        if (!bundle.empty() && bundle.back() != '\n')
            bundle.push_back('\n');
        bundle += *text;
    }
    return bundle;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

// The comparison is exact, so the name must be given in lower case, as on_header stores it. With
// repeated headers the first one wins. The pointer refers into `headers` and is valid while that
// list is unchanged.
const std::string* ResponseHead::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name)
            return &value;
    }
    return nullptr;
}

// A missing, empty or non-numeric length counts as not too long here; the chunk sink of CappedBody
// still counts the bytes that arrive. A length equal to the cap is allowed.
bool declares_longer_than(const ResponseHead& head, std::size_t cap) {
    const std::string* length = head.header("content-length");
    if (length == nullptr || length->empty() || length->find_first_not_of("0123456789 \t") != std::string::npos)
        return false;
    try {
        return std::stoull(*length) > cap;
    } catch (const std::exception&) {
        return true;  // more digits than a 64-bit length holds
    }
}

// Refuses a status outside the inclusive range without setting too_large, so the caller can tell
// that case from an oversized body. The callable holds `this`, so the object must stay in place
// while the exchange runs.
HeadSink CappedBody::head_sink() {
    return [this](const ResponseHead& head) {
        if (head.status < lowest_ || head.status > highest_)
            return false;
        too_large = declares_longer_than(head, cap_);
        return !too_large;
    };
}

// The check comes before the append, so `text` does not grow past the cap. With a cap of 10 and 8
// bytes held, a chunk of 3 is refused whole and `text` stays at 8; a chunk of 2 still fits.
ChunkSink CappedBody::chunk_sink() {
    return [this](std::string_view chunk) {
        if (text.size() + chunk.size() > cap_) {
            too_large = true;
            return false;
        }
        text.append(chunk);
        return true;
    };
}

// A constructor cannot return an error, so a failed bundle is stored in build_error_. create turns
// it into a failed result, and send reports it for a client that was constructed directly.
HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
    init_curl_once();
    // Without further roots there is nothing to join, and send gives ca_file to libcurl by path.
    if (options_.extra_ca_files.empty())
        return;
    auto bundle = combined_ca_bundle(options_);
    if (bundle)
        ca_bundle_ = std::make_shared<const std::string>(std::move(*bundle));
    else
        build_error_ = std::move(bundle.error());
}

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
    HttpClient client(std::move(options));
    if (client.build_error_)
        return std::unexpected(*client.build_error_);
    return client;
}

// Blocks until the exchange ends. An HTTP error status such as 404 is an outcome, not a failure.
// The request and both sinks must stay alive for the whole call, and the sinks run on the calling
// thread.
std::expected<HttpOutcome, NetworkFailure> HttpClient::send(const HttpRequest& request, const ChunkSink& sink,
                                                             const HeadSink& on_head) const {
    if (build_error_)
        return std::unexpected(builder_failure(request.url, *build_error_));
    const std::optional<UrlHost> target = parse_url_host(request.url);
    if (!target || (!target->https && !options_.allow_plain_http))
        return std::unexpected(builder_failure(request.url, "URL scheme is not allowed"));
    for (const auto& [name, value] : request.headers) {
        if (!valid_header(name, value))
            return std::unexpected(builder_failure(request.url, "invalid HTTP header"));
    }

    // Stays empty when the exchange goes direct.
    std::optional<std::string> proxy;
    switch (options_.proxy.mode) {
    case ProxySetting::Mode::System:
        proxy = system_proxy_for(target->https, target->host);
        break;
    case ProxySetting::Mode::None:
        break;
    case ProxySetting::Mode::Explicit:
        proxy = options_.proxy.url;
        break;
    }

    CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        return std::unexpected(builder_failure(request.url, "HTTP client initialization failed"));
    CURL* h = handle.get();

    CurlList pinned(nullptr, &curl_slist_free_all);
    // With a proxy, the proxy looks up the target's name, so the resolver is skipped; an IP
    // literal needs no lookup. In the other cases libcurl is tied to the resolver's addresses and
    // does not look the name up again.
    if (!proxy && options_.resolver && !is_ip_literal(target->host)) {
        auto addresses = options_.resolver(target->host);
        if (!addresses || addresses->empty()) {
            NetworkFailure failure;
            failure.while_connecting = true;
            failure.text = "error trying to connect";
            failure.url = request.url;
            failure.causes.push_back(addresses ? FailureCause{"DNS returned no addresses", std::nullopt, false}
                                               : addresses.error());
            return std::unexpected(std::move(failure));
        }
        // Builds libcurl's "host:port:address,address" form. IPv6 addresses go in brackets because
        // their colons would clash with the separators.
        std::string entry = fmt::format("{}:{}:", target->host, target->port);
        for (std::size_t i = 0; i < addresses->size(); ++i) {
            const std::string& address = (*addresses)[i];
            if (i > 0)
                entry += ',';
            entry += address.find(':') == std::string::npos ? address : "[" + address + "]";
        }
        pinned.reset(curl_slist_append(nullptr, entry.c_str()));
        curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
    }

    CurlList headers(nullptr, &curl_slist_free_all);
    // curl_slist_append returns the head of the same list. Ownership is released first because
    // reset would otherwise free the nodes that `next` still points to.
    auto add_header = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        headers.release();
        headers.reset(next);
    };
    // libcurl takes "Name:" as a request to remove a header, so an empty value has to be written
    // as "Name;" to be sent.
    for (const auto& [name, value] : request.headers)
        add_header(value.empty() ? name + ";" : name + ": " + value);
    // No "Expect: 100-continue" round trip before a body.
    add_header("Expect:");

    // Zeroed so that it reads as an empty string when libcurl has no detail to add.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.sink = &sink;
    transfer.on_head = &on_head;

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options_.allow_plain_http ? "http,https" : "https");
    // Redirects are returned to the caller as ordinary 3xx answers, so a new target passes through
    // the checks at the top of send only if the caller sends it.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    // The request's own limit replaces the client's when present, and it covers the whole
    // exchange, connecting included.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(request.total_timeout.value_or(options_.total_timeout).count()));
    // An empty string turns proxies off. Leaving the option unset would let libcurl read the proxy
    // variables itself and override Mode::None.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    // Otherwise a proxy's answer to CONNECT would reach on_header and be taken for the head of the
    // real response.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_blob roots{};
    if (ca_bundle_) {
        // NOCOPY makes libcurl read the text in place; ca_bundle_ belongs to the client and
        // outlasts the transfer.
        roots = {const_cast<char*>(ca_bundle_->data()), ca_bundle_->size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
    } else if (options_.ca_file) {
        curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    transfer.cancel = request.cancel;
    // Taken just before the transfer, so calls of end_exchanges_in_flight made earlier do not end
    // this exchange.
    transfer.endings = g_endings.load();
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // libcurl skips the progress callback by default, and without it neither cancellation nor
    // end_exchanges_in_flight would take effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // The size is given explicitly because the body may hold NUL bytes. libcurl does not copy
        // the data, so the body must remain unchanged during the transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
        // Without an explicit empty body, libcurl would try to read the POST data from its read
        // callback, which is standard input by default.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }

    const CURLcode code = curl_easy_perform(h);
    // A write error with `stopped` set was asked for by a sink, so it counts as a finished
    // exchange whose outcome carries the flag.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stopped)) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 0)
            transfer.head.status = status;
        // A response without a body never reaches on_body, so its head is handed over here; after
        // a body this call does nothing. It may still set `stopped`, so it has to come before the
        // outcome is built.
        deliver_head(transfer);
        return HttpOutcome{std::move(transfer.head), transfer.stopped};
    }
    return std::unexpected(curl_failure(code, error_buffer, h, transfer, request, *target, proxy));
}

// The variable for the scheme comes before all_proxy, and lower case before upper case; the first
// one that is not empty is used. A match in no_proxy then cancels it.
std::optional<std::string> system_proxy_for(bool https, std::string_view host) {
    std::string proxy = https ? env_value("https_proxy") : env_value("http_proxy");
    if (proxy.empty())
        proxy = env_value(https ? "HTTPS_PROXY" : "HTTP_PROXY");
    if (proxy.empty())
        proxy = env_value("all_proxy");
    if (proxy.empty())
        proxy = env_value("ALL_PROXY");
    if (proxy.empty())
        return std::nullopt;
    std::string no_proxy = env_value("no_proxy");
    if (no_proxy.empty())
        no_proxy = env_value("NO_PROXY");
    const std::string name = lower_text(host);
    std::string_view rest = no_proxy;
    // Walks the comma-separated list, ignoring spaces around entries and empty entries. A lone "*"
    // matches every host, and a leading dot is dropped, so ".example.com" acts like "example.com".
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item == "*")
            return std::nullopt;
        if (item.starts_with('.'))
            item.remove_prefix(1);
        if (item.empty())
            continue;
        const std::string domain = lower_text(item);
        // A suffix counts only at a dot. For "example.com", "api.example.com" matches because the
        // character at 15 - 11 - 1 = 3 is a dot, while "myexample.com" has a "y" at index 1 and
        // does not.
        if (name == domain || (name.size() > domain.size() && name.ends_with(domain) &&
                               name[name.size() - domain.size() - 1] == '.'))
            return std::nullopt;
    }
    return proxy;
}

// Appends in form encoding, byte by byte. Adding "q" and "a b&c" to "x=1" gives "x=1&q=a+b%26c",
// so separators inside a value cannot be mistaken for real ones.
void append_query_pair(std::string& query, std::string_view name, std::string_view value) {
    auto encode = [&](std::string_view text) {
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '*') {
                query.push_back(c);
            } else if (c == ' ') {
                query.push_back('+');
            } else {
                query += fmt::format("%{:02X}", u);
            }
        }
    };
    if (!query.empty())
        query.push_back('&');
    encode(name);
    query.push_back('=');
    encode(value);
}

std::string basic_auth_header(std::string_view user, std::string_view password) {
    const std::string plain = fmt::format("{}:{}", user, password);
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also
    // writes a NUL. For "a:b" that is 4 + 1 = 5 bytes; the returned length of 4 leaves out the
    // NUL, and the resize drops it.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        reinterpret_cast<const unsigned char*>(plain.data()),
                                        static_cast<int>(plain.size()));
    encoded.resize(static_cast<std::size_t>(written));
    return "Basic " + encoded;
}

bool is_ip_literal(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise. The 16-byte
    // buffer fits an IPv6 address, the larger of the two kinds.
    const std::string copy(text);
    unsigned char buffer[16];
    return inet_pton(AF_INET, copy.c_str(), buffer) == 1 || inet_pton(AF_INET6, copy.c_str(), buffer) == 1;
}

std::optional<UrlHost> parse_url_host(std::string_view url) {
    UrlHost result;
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        result.https = false;
        result.port = 80;
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view port;
    // The brackets mark an IPv6 host, whose own colons would otherwise be read as the port
    // separator. They are not kept in `host`, and only a port may follow them.
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        result.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return std::nullopt;
            port = rest.substr(1);
        }
    } else {
        const std::size_t colon = rest.find(':');
        result.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos)
            port = rest.substr(colon + 1);
    }
    if (result.host.empty())
        return std::nullopt;
    // A colon with nothing after it is refused and not read as the default port. At most five
    // digits are taken, so the number stays at or below 99999 and cannot overflow before the range
    // check.
    if (!port.empty() || rest.ends_with(':')) {
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        result.port = static_cast<std::uint16_t>(value);
    }
    return result;
}

// Does not wait: each running transfer sees the changed count at its next progress call and then
// fails as aborted. Exchanges begun afterwards take the new count and are not affected.
void end_exchanges_in_flight() {
    g_endings.fetch_add(1);
}

}  // namespace quorvelle::net
