// The one channel from worker threads to the interface thread: an unbounded first-in, first-out
// queue of tasks. Any thread may post; only the interface thread takes, and it never waits.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orv {

class UiTaskQueue {
public:
    using Task = std::function<void()>;

    // Any thread. Never blocks for long and never throws: a task that cannot be stored is dropped.
    void post(Task task) noexcept {
        try {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        } catch (const std::exception&) {
            // No memory for the task, or the lock failed: the task is dropped, as stated above.
        }
    }

    // Interface thread. The oldest task, or nothing when the queue is empty.
    std::optional<Task> try_take() {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return std::nullopt;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace orv
