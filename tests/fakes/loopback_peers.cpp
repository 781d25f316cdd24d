#include "fakes/loopback_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quorvelle::fakes {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key() {
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// The value uses OpenSSL's configuration syntax; text it cannot parse gives null and throws.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr)
        throw std::runtime_error("certificate extension");
    // The certificate takes its own copy, so the extension is still ours to free. Position -1
    // appends it.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A null issuer and issuer key make the certificate self-signed: it names itself as issuer and is
// signed with its own key.
Cert new_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca,
              const std::vector<std::string>& names, long serial) {
    Cert cert(X509_new(), &X509_free);
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Both offsets are in seconds from now: valid from an hour ago until a day ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    // This points into the certificate, so the entry added below lands there directly and the name
    // must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    // The subject must be filled in by now, because a self-signed certificate copies its own.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        std::string alt = "IP:127.0.0.1,DNS:localhost";
        for (const std::string& extra : names)
            alt += ",DNS:" + extra;
        add_extension(cert.get(), signer, NID_subject_alt_name, alt);
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field set above.
    X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256());
    return cert;
}

// Either pointer may be null, and that part is then left out. Keys are written without a
// passphrase, so they load without a prompt.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path.string());
    if (cert != nullptr)
        PEM_write_X509(file, cert);
    if (key != nullptr)
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// Returns a descriptor the caller must close, and stores the chosen port in host byte order.
// Close-on-exec keeps child processes from holding the port open.
int listening_socket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // The address was bound with port 0, so the system picked one and it has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::filesystem::create_directories(folder);
    Key ca_key = new_key();
    // Each authority its own name: verification finds an issuer by name, so two authorities of one
    // test must not share it.
    static std::atomic<int> authorities{0};
    const std::string ca_name = "Quorvelle Test CA " + std::to_string(++authorities);
    Cert ca = new_cert(ca_key.get(), ca_name, nullptr, nullptr, true, {}, 1);
    Key server_key = new_key();
    Cert server = new_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, names, 2);
    Key lone_key = new_key();
    // Same subject and names as the server certificate but no link to the authority, so a client
    // that trusts only ca_file rejects it.
    Cert lone = new_cert(lone_key.get(), "127.0.0.1", nullptr, nullptr, false, names, 3);

    TestCertificates files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem",
                           folder / "self-signed.pem", folder / "self-signed-key.pem"};
    // The authority's key is not written and is freed on return, so nothing more can be signed by
    // it afterwards.
    write_pem(files.ca_file, ca.get(), nullptr);
    write_pem(files.cert_file, server.get(), nullptr);
    write_pem(files.key_file, nullptr, server_key.get());
    write_pem(files.self_signed_cert_file, lone.get(), nullptr);
    write_pem(files.self_signed_key_file, nullptr, lone_key.get());
    return files;
}

// Binding first yields a port number that was free; after the close, connecting to it is refused.
std::uint16_t closed_loopback_port() {
    std::uint16_t port = 0;
    const int fd = listening_socket(port);
    ::close(fd);
    return port;
}

StallingPeer::StallingPeer() {
    fd_ = listening_socket(port_);
}

StallingPeer::~StallingPeer() {
    ::close(fd_);
}

RawPeer::RawPeer(std::string reply) : reply_(std::move(reply)) {
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns.
    fd_ = listening_socket(port_);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting{fd_, POLLIN, 0};
            // Waits at most 50 ms, so an idle peer sees the stop flag soon; a blocking accept
            // would hang the destructor's join.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++connections_;
            std::string head;
            char buffer[4096];
            // The head may arrive in pieces, and searching all of it each time also finds a blank
            // line split between two reads. A client that closes early leaves a partial head,
            // which is still recorded and answered.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard lock(mutex_);
                last_head_ = head;
            }
            std::size_t sent = 0;
            while (sent < reply_.size()) {
                // A send may take only part of the rest, hence the loop. MSG_NOSIGNAL turns a
                // client that has hung up into an error return instead of SIGPIPE.
                const ssize_t put = ::send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += static_cast<std::size_t>(put);
            }
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }
    });
}

RawPeer::~RawPeer() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
}

// Starting at the first CR LF skips the request line. In "GET / HTTP/1.1\r\nHost: x\r\n" that is
// offset 14, the next line is "Host: x", and the search ends at the CR LF at 23 because nothing
// follows it.
std::string PeerRequest::header(std::string_view name) const {
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // The colon is part of the match, so asking for "Content" does not find "Content-Length".
    const std::string wanted = lower(name) + ":";
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        if (lower(line).starts_with(wanted)) {
            std::string value = line.substr(wanted.size());
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            return value;
        }
        at = end;
    }
    return {};
}

ScriptedPeer::ScriptedPeer(const TestCertificates& certificates, Answer answer) : answer_(std::move(answer)) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, certificates.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, certificates.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the peer's certificate");
    context_ = context;
    fd_ = listening_socket(port_);
    thread_ = std::thread([this] {
        // A client that hangs up early (a refused body) must not end the test process with SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        // The mask applies to this thread alone. It is needed because SSL_write offers no flag
        // like MSG_NOSIGNAL; with the signal blocked, the write just fails.
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        while (!stopping_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                serve(client);
        }
    });
}

// Handles one connection from handshake to close. A failed handshake, or a client that leaves
// before the head is complete, records nothing and gets no answer.
void ScriptedPeer::serve(int client) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
        std::string data;
        char buffer[16384];
        std::size_t head_end = std::string::npos;
        std::size_t wanted = 0;
        // The total is known only once the head is in: if the blank line starts at 100 and
        // Content-Length is 20, reading goes on to 124 bytes. Without that header the body counts
        // as empty.
        while (head_end == std::string::npos || data.size() < head_end + 4 + wanted) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0)
                break;
            data.append(buffer, static_cast<std::size_t>(got));
            if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
                PeerRequest probe;
                // Keeps the CR LF of the last header line but not the blank line after it.
                probe.head = data.substr(0, head_end + 2);
                const std::string length = probe.header("Content-Length");
                wanted = length.empty() ? 0 : std::stoul(length);
            }
        }
        // A body cut short by the client still counts as a request and is answered.
        if (head_end != std::string::npos) {
            PeerRequest request;
            request.head = data.substr(0, head_end + 2);
            request.body = data.substr(head_end + 4);
            const std::size_t space = request.head.find(' ');
            request.method = request.head.substr(0, space);
            // For "PROPFIND /dav/ HTTP/1.1" the spaces are at 8 and 14, so five characters from 9
            // give "/dav/".
            request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // Runs on the peer's thread, so anything the callback shares with the test needs its
            // own locking. The mutex is already released, so the callback may call requests().
            const std::string reply = answer_(request);
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const int put = SSL_write(ssl, reply.data() + sent, static_cast<int>(reply.size() - sent));
                if (put <= 0)
                    break;
                sent += static_cast<std::size_t>(put);
            }
        }
        // Ends the TLS stream properly even after a shortened reply, so the client sees a body
        // that is too short rather than a broken connection.
        SSL_shutdown(ssl);
    }
    // SSL_set_fd does not hand over the descriptor, so it stays open here and is closed
    // separately.
    SSL_free(ssl);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
}

ScriptedPeer::~ScriptedPeer() {
    stopping_ = true;
    // The thread uses both the socket and the context, so it must have ended before either is
    // released.
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

// The length is that of the body given here, so a test that trims the returned string gets an
// answer that promises more than it delivers.
std::string http_answer(int status, std::string_view body, const std::vector<std::string>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const std::string& line : headers)
        out += line + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

LoopbackServer::LoopbackServer(const std::filesystem::path& cert_file, const std::filesystem::path& key_file) {
    // The certificate path alone decides between plain HTTP and HTTPS.
    if (cert_file.empty())
        server_ = std::make_unique<httplib::Server>();
    else
        server_ = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
    const int bound = server_->bind_to_any_port("127.0.0.1");
    if (bound <= 0)
        throw std::runtime_error("cannot bind the loopback server");
    port_ = static_cast<std::uint16_t>(bound);
}

void LoopbackServer::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returns only when the server is running, so a test can send requests straight away.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    server_->stop();
    // There is no thread to join when start was not called.
    if (thread_.joinable())
        thread_.join();
}

}  // namespace quorvelle::fakes
