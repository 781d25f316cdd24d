#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvelle::fakes {

// A certificate authority made for one test (each of its own name), and a server certificate it signed for 127.0.0.1,
// "localhost" and the given names; PEM files in `folder`. Nothing is kept after the test.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
    // A certificate for the same names signed by nobody but itself.
    std::filesystem::path self_signed_cert_file;
    std::filesystem::path self_signed_key_file;
};
[[nodiscard]] TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& names = {});

// A loopback port that nothing listens on.
[[nodiscard]] std::uint16_t closed_loopback_port();

// Accepts connections and never answers (the kernel completes the handshake from its backlog).
class StallingPeer {
  public:
    StallingPeer();
    ~StallingPeer();
    [[nodiscard]] std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A plain TCP peer: for each connection reads the request head, writes `reply` byte for byte and
// closes, so a test can cut a response anywhere.
class RawPeer {
  public:
    explicit RawPeer(std::string reply);
    ~RawPeer();
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] int connections() const { return connections_.load(); }
    // The request head of the latest connection, byte for byte (header order and all).
    [[nodiscard]] std::string last_head() const {
        std::lock_guard lock(mutex_);
        return last_head_;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string reply_;
    mutable std::mutex mutex_;
    std::string last_head_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// One request a `ScriptedPeer` received.
struct PeerRequest {
    std::string method;
    std::string target;
    std::string head;  // byte for byte
    std::string body;
    // The first value of a header, by its name in any case; empty when absent.
    [[nodiscard]] std::string header(std::string_view name) const;
};

// An HTTPS peer on 127.0.0.1 for methods the loopback server refuses (PROPFIND, REPORT): every request
// is answered with the bytes `answer` returns, sent as they are, and the connection closed, so a test
// scripts each exchange and can cut a body anywhere. Requests are recorded in arrival order.
class ScriptedPeer {
  public:
    using Answer = std::function<std::string(const PeerRequest& request)>;
    ScriptedPeer(const TestCertificates& certificates, Answer answer);
    ~ScriptedPeer();
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::vector<PeerRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve(int client);

    int fd_ = -1;
    std::uint16_t port_ = 0;
    Answer answer_;
    void* context_ = nullptr;  // SSL_CTX
    mutable std::mutex mutex_;
    std::vector<PeerRequest> requests_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A whole HTTP/1.1 answer with Content-Length and "Connection: close"; `headers` are complete lines
// without their CR LF.
[[nodiscard]] std::string http_answer(int status, std::string_view body, const std::vector<std::string>& headers = {});

// An HTTPS (or plain HTTP) server on 127.0.0.1 running on its own thread; the test routes it before
// `start` and it stops when destroyed.
class LoopbackServer {
  public:
    // HTTPS with the given certificate and key; empty paths give plain HTTP.
    LoopbackServer(const std::filesystem::path& cert_file, const std::filesystem::path& key_file);
    ~LoopbackServer();
    [[nodiscard]] httplib::Server& routes() { return *server_; }
    void start();
    [[nodiscard]] std::uint16_t port() const { return port_; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace quorvelle::fakes
