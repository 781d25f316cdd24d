#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QByteArray>

namespace quorvelle::app {

// Replies at least this long go to the page as a body it reads from its own origin: through the
// channel, a reply of megabytes is converted and escaped twice natively and parsed twice on the page.
inline constexpr std::size_t kReplyBodyBytes = 1024u * 1024;

// Where those bodies are read on the application's origin: "{prefix}{token}".
inline constexpr std::string_view kReplyBodyPrefix = "/.reply/";

// The reply bodies waiting for their page's read, each under a random token and read at most once.
// A body its page never reads goes with its bridge, or when another is kept after `kReplyBodyLifetime`.
// Thread-safe: bodies are kept on the answering thread and read on the main thread.
class ReplyBodies {
  public:
    static constexpr std::chrono::minutes kReplyBodyLifetime{5};

    // Keeps `body` for `owner` (the bridge that answers with it); answers its path.
    [[nodiscard]] std::string keep(std::uintptr_t owner, QByteArray body);
    // The body at `path`, handed over once; none for any other path.
    [[nodiscard]] std::optional<QByteArray> take(std::string_view path);
    // Drops the bodies `owner` kept that were not read.
    void drop(std::uintptr_t owner);
    [[nodiscard]] std::size_t size() const;

  private:
    struct Body {
        std::uintptr_t owner = 0;
        std::chrono::steady_clock::time_point kept;
        QByteArray bytes;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Body> bodies_;
};

}  // namespace quorvelle::app
