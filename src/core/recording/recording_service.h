#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "commands/account_data_commands.h"
#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kRecordingActiveText = commands::kRecordingActiveText;

// The local recorder's shared state. `phase` is "" when idle; "starting", "recording" and "saving"
// mean busy.
struct RecordingService {
    std::mutex mutex;
    std::string phase;
};

[[nodiscard]] bool recording_phase_busy(std::string_view phase);

// The process-wide lock that serialises recording-file operations (the data-home move, account
// activation and deactivation hold it for their whole run).
class RecordingOperationsLock final : public commands::RecordingOperations {
  public:
    explicit RecordingOperationsLock(std::shared_ptr<RecordingService> service)
        : service_(std::move(service)) {}

    // Refuses "请先结束并保存正在进行的录音" while a recording runs; the lock is then not kept.
    Result<commands::RecordingOperationsGuard> lock_recording_operations() override;

  private:
    std::shared_ptr<RecordingService> service_;
    std::shared_ptr<std::mutex> operations_ = std::make_shared<std::mutex>();
};

}  // namespace quorvelle::recording
