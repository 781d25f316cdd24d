#include "recording/recording_service.h"

#include "util/result.h"

namespace quorvelle::recording {

bool recording_phase_busy(std::string_view phase) {
    return phase == "starting" || phase == "recording" || phase == "saving";
}

Result<std::shared_ptr<void>> RecordingOperationsLock::lock_recording_operations() {
    auto held = std::make_shared<std::unique_lock<std::mutex>>(*operations_);
    {
        std::lock_guard phase_lock(service_->mutex);
        if (recording_phase_busy(service_->phase))
            return std::unexpected(std::string(kRecordingActiveText));
    }
    // The guard keeps the mutex it locks alive as long as it is held.
    return std::shared_ptr<void>(held.get(), [held, keep = operations_](void*) mutable { held.reset(); });
}

}  // namespace quorvelle::recording
