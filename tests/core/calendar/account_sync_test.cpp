#include "calendar/account_sync.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvelle::calendar {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Time that moves only when a fake run says so; it starts at 0 with the run. Each move waits until the
// driver's wait has looked at it, so a slow machine cannot let the run outpace the deadline.
struct FakeClock {
    std::mutex mutex;
    std::condition_variable moved;
    milliseconds now{0};
    int moves = 0;
    int seen = 0;
    bool expired = false;
    // Moves the clock and answers whether the wait found the deadline passed.
    bool advance(milliseconds by) {
        std::unique_lock lock(mutex);
        now += by;
        const int mine = ++moves;
        moved.notify_all();
        moved.wait_for(lock, seconds(10), [&] { return seen >= mine; });
        return expired;
    }
    DeadlineWait wait() {
        return [this](const std::shared_future<void>& done, milliseconds limit) {
            std::unique_lock lock(mutex);
            while (true) {
                seen = moves;
                if (now >= limit) {
                    expired = true;
                    moved.notify_all();
                    return false;
                }
                moved.notify_all();
                if (done.wait_for(milliseconds(0)) == std::future_status::ready)
                    return true;
                moved.wait_for(lock, milliseconds(1));
            }
        };
    }
};

// A run whose every request takes `each` of fake time; it finishes after `requests` of them. Once the
// deadline has passed it waits for the driver's cancel, noting it.
AccountRun paced_run(FakeClock& clock, milliseconds each, int requests, std::atomic<bool>& saw_cancel) {
    return [&clock, each, requests, &saw_cancel](const Connection&, const std::atomic<bool>& cancel) -> Result<std::string> {
        for (int i = 0; i < requests; ++i) {
            if (clock.advance(each)) {
                for (int spin = 0; spin < 10000 && !cancel; ++spin)
                    std::this_thread::sleep_for(milliseconds(1));
                saw_cancel = cancel.load();
                return std::unexpected(std::string("cancelled"));
            }
        }
        return std::string("BEGIN:VCALENDAR");
    };
}

const Connection kWeCom{"wecom", "https://mail.example/", "alice", "secret"};
const Connection kFeishu{"feishu", "https://caldav.example/", "alice", "secret"};

TEST(AccountSyncDriver, DeadlinesCancelTheRunningPassWithFakeClocks) {
    struct Case {
        Connection connection;
        milliseconds each;
        int requests;
        Result<std::string> expected;
        bool cancelled;
    };
    const Case cases[] = {
        {kWeCom, seconds(11), 5, std::unexpected(std::string("Exchange 日历读取超时；上次日程已保留，请稍后重试")), true},
        {kWeCom, seconds(11), 4, std::string("BEGIN:VCALENDAR"), false},
        {kFeishu, seconds(11), 3, std::unexpected(std::string("读取日历超时，请检查网络后重试")), true},
        {kFeishu, seconds(10), 2, std::string("BEGIN:VCALENDAR"), false},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        std::atomic<bool> saw_cancel{false};
        AccountSyncDriver driver({.activesync = paced_run(clock, c.each, c.requests, saw_cancel),
                                  .caldav = paced_run(clock, c.each, c.requests, saw_cancel),
                                  .wait = clock.wait()});
        EXPECT_EQ(driver.sync_calendar_account(c.connection), c.expected) << c.connection.provider << c.requests;
        EXPECT_EQ(saw_cancel.load(), c.cancelled);
    }
}

TEST(AccountSyncDriver, ConnectionChecksComeFirst) {
    bool ran = false;
    AccountRun run = [&](const Connection&, const std::atomic<bool>&) -> Result<std::string> {
        ran = true;
        return std::string();
    };
    AccountSyncDriver driver({.activesync = run, .caldav = run});
    EXPECT_EQ(driver.sync_calendar_account({"WeCom", "https://mail.example/", "alice", "secret"}).error(),
              "请填写有效的日历同步账号和专用密码");
    EXPECT_EQ(driver.sync_calendar_account({"wecom", "http://mail.example/", "alice", "secret"}).error(),
              "请输入不含凭据的 HTTPS 日历服务器地址");
    EXPECT_FALSE(ran);
}

// The real steady clock, once per deadline: the pass blocks until it is cancelled.
TEST(AccountSyncDriver, RealDeadlines) {
    AccountRun blocked = [](const Connection&, const std::atomic<bool>& cancel) -> Result<std::string> {
        while (!cancel)
            std::this_thread::sleep_for(milliseconds(20));
        return std::string("late");
    };
    AccountSyncDriver driver({.activesync = blocked, .caldav = blocked});
    EXPECT_EQ(driver.sync_calendar_account(kWeCom).error(), "Exchange 日历读取超时；上次日程已保留，请稍后重试");
    EXPECT_EQ(driver.sync_calendar_account(kFeishu).error(), "读取日历超时，请检查网络后重试");
}

}  // namespace
}  // namespace quorvelle::calendar
