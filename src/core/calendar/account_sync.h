#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>

#include "calendar/external_calendar_action.h"
#include "calendar/external_calendar_records.h"
#include "util/result.h"

namespace quorvelle::calendar {

// One protocol's pass over an account; it stops soon after `cancel` is raised.
using AccountRun = std::function<Result<std::string>(const Connection& connection, const std::atomic<bool>& cancel)>;
// Waits up to `limit` for `done`; true when the run came first. The real one waits on the steady clock.
using DeadlineWait = std::function<bool(const std::shared_future<void>& done, std::chrono::milliseconds limit)>;

struct AccountSyncOptions {
    // "wecom".
    AccountRun activesync;
    // "feishu" and "dingtalk"; none: those accounts cannot be synced yet, and saying so is the answer.
    AccountRun caldav;
    std::chrono::milliseconds activesync_deadline{45000};
    std::chrono::milliseconds caldav_deadline{30000};
    DeadlineWait wait;
};

// Checks the connection, runs its protocol under the provider's deadline and returns the calendar text
// or one message; on the deadline the running request is cancelled. Stores nothing.
class AccountSyncDriver : public CalendarAccountSync {
  public:
    explicit AccountSyncDriver(AccountSyncOptions options);
    [[nodiscard]] Result<std::string> sync_calendar_account(const Connection& connection) override;

  private:
    AccountSyncOptions options_;
};

[[nodiscard]] DeadlineWait steady_deadline_wait();
// The ActiveSync pass over the shared account-calendar client (trusting the system store and
// `extra_ca_file`).
[[nodiscard]] AccountRun shared_activesync_run(std::optional<std::filesystem::path> extra_ca_file);

}  // namespace quorvelle::calendar
