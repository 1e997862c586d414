/*
 * Checks on Linux that lower_worker_thread_priority raises only the calling thread's nice value,
 * and that threads started afterwards inherit it. It also checks that lower_to_background_priority
 * goes further, to 19. Each test lowers a thread of its own, so the test's thread keeps its value.
 */
#include "pixels/thread_priority.h"

#include <gtest/gtest.h>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv {
namespace {

// On Linux, getpriority given a thread id reads that one thread's nice value.
int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(ThreadPriority, AWorkerAndTheThreadsItStartsRunBelowTheInterface) {
    const int interface_nice = own_nice();
    // With the tests at 18 or 19, there is no room for a worker above the interface.
    if (interface_nice >= 18) GTEST_SKIP() << "the tests run at nice " << interface_nice << ": nothing is below it but background work";
    int worker_nice = 0;
    int helper_nice = 0;
    std::thread([&] {
        lower_worker_thread_priority();
        worker_nice = own_nice();
        // This thread starts after the lowering, so it shows whether new threads inherit the
        // worker's value.
        std::thread([&] { helper_nice = own_nice(); }).join();
    }).join();
    EXPECT_GT(worker_nice, interface_nice);
    EXPECT_EQ(helper_nice, worker_nice);
    EXPECT_EQ(own_nice(), interface_nice);  // the calling thread keeps its own
}

TEST(ThreadPriority, BackgroundWorkRunsAtTheLowestNiceValueBelowAWorker) {
    const int before = own_nice();
    int worker = 0;
    int background = 0;
    std::thread([&] {
        lower_worker_thread_priority();
        worker = own_nice();
        lower_to_background_priority();
        background = own_nice();
    }).join();
    EXPECT_EQ(background, 19);
    EXPECT_GT(background, worker);
    EXPECT_EQ(own_nice(), before);
}

}  // namespace
}  // namespace orv
#endif
