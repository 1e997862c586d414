// Worker threads run below the interface thread on Windows too.
#include <windows.h>

#include "pixels/thread_priority.h"

#include <gtest/gtest.h>

#include <thread>

namespace orv {
namespace {

TEST(ThreadPriorityOnWindows, LowersTheWorkersOwnThreadOnly) {
    int worker = 0;
    int started_by_worker = 0;
    std::thread([&] {
        lower_worker_thread_priority();
        worker = GetThreadPriority(GetCurrentThread());
        std::thread([&] { started_by_worker = GetThreadPriority(GetCurrentThread()); }).join();
    }).join();
    EXPECT_EQ(worker, THREAD_PRIORITY_BELOW_NORMAL);
    // Windows starts every thread at normal priority, whatever its creator's.
    EXPECT_EQ(started_by_worker, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(ThreadPriorityOnWindows, BackgroundWorkRunsAtTheLowestPriority) {
    int priority = 0;
    std::thread([&] {
        lower_to_background_priority();
        priority = GetThreadPriority(GetCurrentThread());
    }).join();
    EXPECT_EQ(priority, THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL) << "only the calling thread is lowered";
}

}  // namespace
}  // namespace orv
