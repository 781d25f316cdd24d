#include "shell/diagnostics_log.h"

#include <system_error>
#include <utility>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "json/writer.h"
#include "store/data_files.h"
#include "store/data_home_layout.h"
#include "store/local_stamps.h"
#include "util/private_files.h"
#include "util/text_files.h"
#include "json/reader.h"

namespace quorvelle::shell {

namespace fs = std::filesystem;

namespace {

// Serialises every append and every read of any log in the process, so that no line interleaves with
// another and no reader sees a half-rotated folder.
std::mutex& log_lock() {
    static std::mutex lock;
    return lock;
}

// A path that cannot even be examined counts as present, so that rotation stops rather than overwrites.
bool path_present(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Makes room for a fresh current log; false when any step failed, and then nothing may be written.
bool rotate(const fs::path& data_folder) {
    std::error_code error;
    const fs::path oldest = diagnostics_log_path(data_folder, kRotatedLogFiles);
    if (path_present(oldest) && !fs::remove(oldest, error))
        return false;
    for (int generation = kRotatedLogFiles - 1; generation >= 1; --generation) {
        const fs::path from = diagnostics_log_path(data_folder, generation);
        if (!path_present(from))
            continue;
        fs::rename(from, diagnostics_log_path(data_folder, generation + 1), error);
        if (error)
            return false;
    }
    fs::rename(diagnostics_log_path(data_folder), diagnostics_log_path(data_folder, 1), error);
    return !error;
}

}  // namespace

fs::path diagnostics_log_path(const fs::path& data_folder, int generation) {
    const fs::path folder = data_folder / store::kLogsFolderName;
    if (generation == 0)
        return folder / kLogFileName;
    return folder / fmt::format("{}.{}", kLogFileName, generation);
}

std::string diagnostic_line(std::chrono::system_clock::time_point instant, std::string_view event,
                            const nlohmann::json& context) {
    nlohmann::json line = nlohmann::json::object();
    line["at"] = store::local_rfc3339(instant);
    line["context"] = context;
    line["event"] = std::string(event);
    return json::value_to_text(line);
}

void append_diagnostic_event(const fs::path& data_folder, std::string_view event,
                             const nlohmann::json& context) {
    const std::lock_guard guard(log_lock());
    std::error_code error;
    util::create_private_directories(data_folder / store::kLogsFolderName, error);
    if (error)
        return;

    const fs::path current = diagnostics_log_path(data_folder);
    const std::uintmax_t size = fs::file_size(current, error);
    if (!error && size >= kLogRotationBytes && !rotate(data_folder))
        return;

    // The log tells what the user did: it is theirs alone, whatever the umask.
    const int fd = ::open(current.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, util::kPrivateFileMode);
    if (fd < 0)
        return;
    (void)::fchmod(fd, util::kPrivateFileMode);
    std::string text = diagnostic_line(std::chrono::system_clock::now(), event, context);
    text.push_back('\n');
    (void)util::write_all(fd, text);
    ::close(fd);
}

std::vector<nlohmann::json> read_recent_log_events(const fs::path& data_folder, std::size_t count) {
    std::expected<std::string, std::error_code> text;
    {
        const std::lock_guard guard(log_lock());
        text = util::read_whole_file(diagnostics_log_path(data_folder));
    }
    if (!text || count == 0)
        return {};

    // A final line feed ends the last line rather than starting an empty one.
    std::vector<std::string_view> lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        lines.push_back(rest.substr(0, feed));
        if (feed == std::string_view::npos)
            break;
        rest.remove_prefix(feed + 1);
    }
    const std::size_t first = lines.size() > count ? lines.size() - count : 0;

    std::vector<nlohmann::json> events;
    for (std::size_t i = first; i < lines.size(); ++i) {
        nlohmann::json value = quorvelle::json::parse_text(lines[i], nullptr, false);
        if (!value.is_discarded())
            events.push_back(std::move(value));
    }
    return events;
}

DiagnosticsQueue::DiagnosticsQueue(std::size_t capacity) : capacity_(capacity) {}

bool DiagnosticsQueue::try_push(DiagnosticRecord record) {
    {
        const std::lock_guard guard(mutex_);
        if (closed_ || records_.size() >= capacity_)
            return false;
        records_.push_back(std::move(record));
    }
    changed_.notify_one();
    return true;
}

std::optional<DiagnosticRecord> DiagnosticsQueue::pop() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return !records_.empty() || closed_ || senders_ == 0; });
    if (records_.empty())
        return std::nullopt;
    DiagnosticRecord record = std::move(records_.front());
    records_.pop_front();
    return record;
}

void DiagnosticsQueue::close() {
    {
        const std::lock_guard guard(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void DiagnosticsQueue::add_sender() {
    const std::lock_guard guard(mutex_);
    ++senders_;
}

void DiagnosticsQueue::remove_sender() {
    bool last = false;
    {
        const std::lock_guard guard(mutex_);
        last = --senders_ == 0;
    }
    if (last)
        changed_.notify_all();
}

DiagnosticsSender::DiagnosticsSender(std::shared_ptr<DiagnosticsQueue> queue) : queue_(std::move(queue)) {
    if (queue_)
        queue_->add_sender();
}

DiagnosticsSender::DiagnosticsSender(const DiagnosticsSender& other) : DiagnosticsSender(other.queue_) {}

DiagnosticsSender::DiagnosticsSender(DiagnosticsSender&& other) noexcept : queue_(std::move(other.queue_)) {}

DiagnosticsSender& DiagnosticsSender::operator=(DiagnosticsSender other) noexcept {
    std::swap(queue_, other.queue_);
    return *this;
}

DiagnosticsSender::~DiagnosticsSender() {
    if (queue_)
        queue_->remove_sender();
}

bool DiagnosticsSender::queue_diagnostic_event(std::string_view event, const nlohmann::json& context) const {
    if (!queue_)
        return false;
    return queue_->try_push(DiagnosticRecord{std::string(event), context});
}

DiagnosticsChannel open_diagnostics_queue(std::size_t capacity) {
    auto queue = std::make_shared<DiagnosticsQueue>(capacity);
    return DiagnosticsChannel{DiagnosticsSender(queue), DiagnosticsReceiver(queue)};
}

DiagnosticsWriter::DiagnosticsWriter(DiagnosticsReceiver receiver, fs::path data_folder)
    : DiagnosticsWriter(std::move(receiver),
                        [folder = std::move(data_folder)](const DiagnosticRecord& record) {
                            append_diagnostic_event(folder, record.event, record.context);
                        }) {}

DiagnosticsWriter::DiagnosticsWriter(DiagnosticsReceiver receiver, Append append)
    : receiver_(std::move(receiver)) {
    // The thread gets its own handle on the queue so that `stop` can close it from outside meanwhile.
    thread_ = std::thread([queue = receiver_, append = std::move(append)]() mutable {
        while (auto record = queue.next())
            append(*record);
        // Whatever is offered from now on is dropped rather than left waiting forever.
        queue.close();
    });
}

DiagnosticsWriter::~DiagnosticsWriter() {
    stop();
    join();
}

void DiagnosticsWriter::stop() {
    receiver_.close();
}

void DiagnosticsWriter::join() {
    if (thread_.joinable())
        thread_.join();
}

void DirectDiagnostics::log_event(std::string_view name, const nlohmann::json& context) {
    append_diagnostic_event(data_folder_, name, context);
}

void QueuedDiagnostics::log_event(std::string_view name, const nlohmann::json& context) {
    sender_.queue_diagnostic_event(name, context);
}

}  // namespace quorvelle::shell
