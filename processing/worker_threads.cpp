#include "processing/worker_threads.h"

#include "pixels/thread_priority.h"

#include <algorithm>

namespace orv {

void WorkerThreads::start(Work work) {
    join_ended();
    Worker& worker = workers_.emplace_back();
    try {
        worker.thread = std::jthread([work = std::move(work), ended = worker.ended](std::stop_token stop) {
            lower_worker_thread_priority();
            work(std::move(stop));
            ended->store(true, std::memory_order_release);
        });
    } catch (...) {
        // No thread: forget the entry and let the caller end what it started.
        workers_.pop_back();
        throw;
    }
}

void WorkerThreads::stop_and_join() noexcept {
    for (Worker& worker : workers_) worker.thread.request_stop();  // all asked before any is waited for
    for (Worker& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    workers_.clear();
}

std::size_t WorkerThreads::running() const {
    return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(), [](const Worker& worker) {
        return !worker.ended->load(std::memory_order_acquire);
    }));
}

void WorkerThreads::join_ended() {
    workers_.remove_if([](Worker& worker) {
        if (!worker.ended->load(std::memory_order_acquire)) return false;
        worker.thread.join();  // its work is over; only the thread's exit is left
        return true;
    });
}

}  // namespace orv
