#include "util/task_pool.h"

#include <algorithm>
#include <utility>

namespace quorvelle::util {

TaskPool::TaskPool(std::size_t threads) {
    if (threads == 0)
        threads = std::max<std::size_t>(std::thread::hardware_concurrency(), 4);
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void TaskPool::spawn(std::function<void()> task) {
    if (!task)
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Stopping still drains the queue, so tasks spawned by running tasks also run.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task answers for its own failures; one that throws must not take the worker down.
        }
        // `task` (and what it captured) is released here, before the next wait.
    }
}

}  // namespace quorvelle::util
