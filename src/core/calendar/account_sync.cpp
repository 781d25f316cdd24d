#include "calendar/account_sync.h"

#include <memory>
#include <mutex>
#include <thread>

#include "calendar/activesync_client.h"

namespace quorvelle::calendar {
namespace {

constexpr std::string_view kActiveSyncTimeout = "Exchange 日历读取超时；上次日程已保留，请稍后重试";
constexpr std::string_view kCalDavTimeout = "读取日历超时，请检查网络后重试";
constexpr std::string_view kUnavailable = "日历账号同步暂不可用";

Result<std::string> run_with_deadline(const AccountRun& run, const Connection& connection,
                                      std::chrono::milliseconds limit, const DeadlineWait& wait,
                                      std::string_view timeout_message) {
    struct Shared {
        std::atomic<bool> cancel{false};
        std::promise<void> done;
        Result<std::string> result;
    };
    auto shared = std::make_shared<Shared>();
    const std::shared_future<void> done = shared->done.get_future().share();
    std::thread worker([shared, run, connection] {
        shared->result = run(connection, shared->cancel);
        shared->done.set_value();
    });
    const bool finished = wait(done, limit);
    if (!finished)
        shared->cancel = true;
    // The cancel flag ends the request in flight within a second, so the late run is waited for rather
    // than left running with the password.
    worker.join();
    if (!finished)
        return std::unexpected(std::string(timeout_message));
    return std::move(shared->result);
}

}  // namespace

AccountSyncDriver::AccountSyncDriver(AccountSyncOptions options) : options_(std::move(options)) {
    if (!options_.wait)
        options_.wait = steady_deadline_wait();
}

Result<std::string> AccountSyncDriver::sync_calendar_account(const Connection& connection) {
    if (auto valid = validate_connection(connection); !valid)
        return std::unexpected(std::move(valid.error()));
    if (connection.provider == "wecom") {
        if (!options_.activesync)
            return std::unexpected(std::string(kUnavailable));
        return run_with_deadline(options_.activesync, connection, options_.activesync_deadline, options_.wait,
                                 kActiveSyncTimeout);
    }
    if (!options_.caldav)
        return std::unexpected(std::string(kUnavailable));
    return run_with_deadline(options_.caldav, connection, options_.caldav_deadline, options_.wait, kCalDavTimeout);
}

DeadlineWait steady_deadline_wait() {
    return [](const std::shared_future<void>& done, std::chrono::milliseconds limit) {
        return done.wait_for(limit) == std::future_status::ready;
    };
}

AccountRun shared_activesync_run(std::optional<std::filesystem::path> extra_ca_file) {
    std::vector<std::filesystem::path> extra;
    if (extra_ca_file)
        extra.push_back(std::move(*extra_ca_file));
    auto client = std::make_shared<SubscriptionClient>(account_calendar_client_options(std::move(extra)));
    return [client](const Connection& connection, const std::atomic<bool>& cancel) -> Result<std::string> {
        ActiveSyncZoneTable zones;
        return sync_activesync_account({.client = client->get(), .cancel = &cancel}, connection, zones);
    };
}

}  // namespace quorvelle::calendar
