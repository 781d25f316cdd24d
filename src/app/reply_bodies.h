#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QIODevice>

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

    // Keeps `body` for `owner` (the bridge that answers with it); answers its path. The text is kept
    // as the reply was written and served as it is: a reply of megabytes is never copied on its way.
    [[nodiscard]] std::string keep(std::uintptr_t owner, std::string body);
    // The body at `path`, handed over once; none for any other path.
    [[nodiscard]] std::optional<std::string> take(std::string_view path);
    // Drops the bodies `owner` kept that were not read.
    void drop(std::uintptr_t owner);
    [[nodiscard]] std::size_t size() const;

  private:
    struct Body {
        std::uintptr_t owner = 0;
        std::chrono::steady_clock::time_point kept;
        std::string bytes;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Body> bodies_;
};

// A read-only device over a text it owns, for a reply body the engine reads after the handler returns.
class TextDevice final : public QIODevice {
  public:
    explicit TextDevice(std::string text, QObject* parent = nullptr);
    [[nodiscard]] qint64 size() const override { return static_cast<qint64>(text_.size()); }

  protected:
    qint64 readData(char* data, qint64 max_size) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    std::string text_;
};

}  // namespace quorvelle::app
