#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/diagnostics.h"

namespace quorvelle::shell {

// The log of a data folder lives in its "logs" folder: "tivelark.log", then "tivelark.log.1" (newest)
// to "tivelark.log.3" (oldest).
inline constexpr std::string_view kLogFileName = "tivelark.log";
inline constexpr int kRotatedLogFiles = 3;
// A log at or above this size, measured before an append, is rotated first.
inline constexpr std::uintmax_t kLogRotationBytes = 524288;
inline constexpr std::size_t kDiagnosticsQueueCapacity = 64;

// "{data_folder}/logs/tivelark.log"; `generation` 1 to 3 gives the rotated files.
[[nodiscard]] std::filesystem::path diagnostics_log_path(const std::filesystem::path& data_folder,
                                                         int generation = 0);

// The line for an event, without its line feed: {"at","context","event"} compactly, the keys of every
// object in byte order.
[[nodiscard]] std::string diagnostic_line(std::chrono::system_clock::time_point instant,
                                          std::string_view event, const nlohmann::json& context);

// Appends one line to the folder's log under the process-wide log lock, rotating first when the log
// has reached the limit. Any failure (folder, rotation, open, write) drops the line silently; a failed
// rotation step writes nothing.
void append_diagnostic_event(const std::filesystem::path& data_folder, std::string_view event,
                             const nlohmann::json& context);

// The last `count` lines of the folder's current log, read under the log lock, oldest first: the lines
// that parse as JSON, as their values; the others still count toward `count`. An unreadable or missing
// file gives an empty list.
[[nodiscard]] std::vector<nlohmann::json> read_recent_log_events(const std::filesystem::path& data_folder,
                                                                 std::size_t count);

struct DiagnosticRecord {
    std::string event;
    nlohmann::json context;
};

// The bounded multi-producer queue between the senders and the one writer. It counts its senders:
// once none is left (or it is closed) and it is empty, the receiving side sees the end.
class DiagnosticsQueue {
  public:
    explicit DiagnosticsQueue(std::size_t capacity);
    DiagnosticsQueue(const DiagnosticsQueue&) = delete;
    DiagnosticsQueue& operator=(const DiagnosticsQueue&) = delete;

    // Never waits for room: false (the record dropped) when full or closed.
    bool try_push(DiagnosticRecord record);
    // Waits for the next record in the order pushed; nullopt once empty and either closed or without
    // senders.
    [[nodiscard]] std::optional<DiagnosticRecord> pop();
    // Later pushes are dropped; what is queued is still handed out.
    void close();

    void add_sender();
    void remove_sender();

  private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DiagnosticRecord> records_;
    std::size_t senders_ = 0;
    bool closed_ = false;
};

// A sending end: copies share the queue, and the queue's end comes when the last copy is gone. A
// moved-from sender drops everything.
class DiagnosticsSender {
  public:
    explicit DiagnosticsSender(std::shared_ptr<DiagnosticsQueue> queue);
    DiagnosticsSender(const DiagnosticsSender& other);
    DiagnosticsSender(DiagnosticsSender&& other) noexcept;
    DiagnosticsSender& operator=(DiagnosticsSender other) noexcept;
    ~DiagnosticsSender();

    // Offers the record without waiting; true when queued, false when dropped (the queue holds 64
    // records or the writer has ended). Dropping is silent by design, so callers may ignore it.
    bool queue_diagnostic_event(std::string_view event, const nlohmann::json& context) const;

  private:
    std::shared_ptr<DiagnosticsQueue> queue_;
};

// The receiving end, given to one writer.
class DiagnosticsReceiver {
  public:
    explicit DiagnosticsReceiver(std::shared_ptr<DiagnosticsQueue> queue) : queue_(std::move(queue)) {}

    [[nodiscard]] std::optional<DiagnosticRecord> next() { return queue_->pop(); }
    void close() { queue_->close(); }

  private:
    std::shared_ptr<DiagnosticsQueue> queue_;
};

struct DiagnosticsChannel {
    DiagnosticsSender sender;
    DiagnosticsReceiver receiver;
};
[[nodiscard]] DiagnosticsChannel open_diagnostics_queue(std::size_t capacity = kDiagnosticsQueueCapacity);

// The writer thread: appends every record in queue order and ends when every sender is gone or on
// `stop`. The destructor stops and joins: it never waits for senders, but writes what was already
// queued first.
class DiagnosticsWriter {
  public:
    using Append = std::function<void(const DiagnosticRecord&)>;

    // Appends with `append_diagnostic_event` to `data_folder`, fixed at start.
    DiagnosticsWriter(DiagnosticsReceiver receiver, std::filesystem::path data_folder);
    // Hands each record to `append` instead (tests play a slow disk with it).
    DiagnosticsWriter(DiagnosticsReceiver receiver, Append append);
    DiagnosticsWriter(const DiagnosticsWriter&) = delete;
    DiagnosticsWriter& operator=(const DiagnosticsWriter&) = delete;
    ~DiagnosticsWriter();

    // Ends the thread once what is queued has been written; later records are dropped.
    void stop();
    // Waits for the thread to end (after `stop`, or once every sender is gone).
    void join();

  private:
    DiagnosticsReceiver receiver_;
    std::thread thread_;
};

// `Diagnostics` for commands: appends directly to one data folder, the caller waiting for the disk.
class DirectDiagnostics : public commands::Diagnostics {
  public:
    explicit DirectDiagnostics(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}
    void log_event(std::string_view name, const nlohmann::json& context) override;

  private:
    std::filesystem::path data_folder_;
};

// `Diagnostics` for callers that must not wait for the disk: offers each event to the writer's queue.
class QueuedDiagnostics : public commands::Diagnostics {
  public:
    explicit QueuedDiagnostics(DiagnosticsSender sender) : sender_(std::move(sender)) {}
    void log_event(std::string_view name, const nlohmann::json& context) override;

  private:
    DiagnosticsSender sender_;
};

}  // namespace quorvelle::shell
