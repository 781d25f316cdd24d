#include "recording/recording_service.h"

#include "util/result.h"

namespace quorvelle::recording {

bool recording_phase_busy(std::string_view phase) {
    return phase == "starting" || phase == "recording" || phase == "saving";
}

Result<commands::RecordingOperationsGuard> RecordingOperationsLock::lock_recording_operations() {
    std::unique_lock held(*operations_);
    {
        std::lock_guard phase_lock(service_->mutex);
        if (recording_phase_busy(service_->phase))
            return std::unexpected(std::string(kRecordingActiveText));
    }
    // The guard keeps the mutex it locks alive as long as it is held.
    return commands::RecordingOperationsGuard(
        [held = std::move(held), keep = operations_]() mutable { held.unlock(); });
}

}  // namespace quorvelle::recording
