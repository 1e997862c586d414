/*
 * Tests WorkerThreads: destroying it stops and joins every worker, stop_and_join reaches a worker
 * through a std::stop_callback, running() counts only workers still inside their function, and
 * start works again after a stop. On Linux a further test checks that workers run at the nice
 * value that lower_worker_thread_priority gives. Promises and futures make the tests wait for a
 * worker to reach a given point before they check the count or request a stop.
 */
#include "processing/worker_threads.h"

#include "pixels/thread_priority.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace orv {
namespace {

// Blocks a worker until its stop is requested: the way a long job's loop learns of it.
void wait_for_stop(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // Nothing ever notifies this local condition variable and the predicate is always false, so
    // the wait returns only when a stop is requested on the token.
    woken.wait(lock, stop, [] { return false; });
}

TEST(WorkerThreads, TheOwnerGoingAwayStopsAndJoinsEveryWorker) {
    std::atomic<int> stopped{0};
    std::promise<void> both_started;
    std::atomic<int> started{0};
    {
        WorkerThreads workers;
        for (int i = 0; i < 2; ++i)
            workers.start([&](std::stop_token stop) {
                if (++started == 2) both_started.set_value();
                wait_for_stop(stop);
                ++stopped;
            });
        // Waits until both workers are inside their function, so running() must read 2 and the
        // owner's destructor finds both blocked in wait_for_stop.
        both_started.get_future().wait();
        EXPECT_EQ(workers.running(), 2u);
    }
    // This is checked after the block, so both increments must have happened during destruction:
    // the destructor requested the stop and joined before returning.
    EXPECT_EQ(stopped, 2) << "every worker ended before the owner was gone";
}

TEST(WorkerThreads, AStopCallbackReachesTheWorkersOwnCancelFlag) {
    // The pattern of the panel's long workers: a stop sets the flag their loop already checks.
    std::atomic<bool> cancel{false};
    std::promise<void> registered;
    bool saw_cancel = false;
    WorkerThreads workers;
    workers.start([&](std::stop_token stop) {
        // If the stop was already requested when the callback is built, it runs at once. In either
        // order cancel becomes true, and the loop below ends.
        const std::stop_callback on_stop(stop, [&] { cancel = true; });
        registered.set_value();
        while (!cancel) std::this_thread::yield();
        saw_cancel = true;
    });
    registered.get_future().wait();
    workers.stop_and_join();
    EXPECT_TRUE(saw_cancel);
    EXPECT_EQ(workers.running(), 0u);
}

TEST(WorkerThreads, EndedWorkersAreNotCountedAndStartingGoesOnAfterAStop) {
    WorkerThreads workers;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    workers.start([released](std::stop_token) { released.wait(); });
    EXPECT_EQ(workers.running(), 1u);
    release.set_value();
    while (workers.running() != 0) std::this_thread::yield();  // ends once the worker returns
    workers.stop_and_join();
    std::promise<int> answer;
    workers.start([&](std::stop_token) { answer.set_value(42); });
    EXPECT_EQ(answer.get_future().get(), 42);
}

#ifdef __linux__
// On Linux, getpriority with PRIO_PROCESS and a thread id from gettid reads the nice value of that
// thread alone.
int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(WorkerThreads, WorkersRunAtTheWorkerPriority) {
    int expected = 0;
    // The reference nice value is taken on a separate thread, so the test thread's own priority is
    // never lowered.
    std::thread([&] {
        lower_worker_thread_priority();
        expected = own_nice();
    }).join();
    std::promise<int> worker_nice;
    WorkerThreads workers;
    workers.start([&](std::stop_token) { worker_nice.set_value(own_nice()); });
    EXPECT_EQ(worker_nice.get_future().get(), expected);
}
#endif

}  // namespace
}  // namespace orv
