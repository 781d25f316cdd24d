#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvelle::util {

// The asynchronous runtime of the commands: a fixed set of worker threads taking tasks in order.
// Tasks may block (file and database work); the destructor finishes queued tasks and joins.
class TaskPool {
public:
    explicit TaskPool(std::size_t threads = 0);  // 0: one per core, at least 4
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quorvelle::util
