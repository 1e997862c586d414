/*
 * Checks that lower_to_background_priority gives the thread that calls it nice value 19, while the
 * test's own thread keeps the priority it had.
 */
#include "engine/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orv {
namespace {

// Passes the thread id, not the process id, so that Linux reports this thread's own nice value.
int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(BackgroundPriority, LowersOnlyTheCallingThreadToTheLowestNiceValue) {
    const int before = own_nice();
    int lowered = 0;
    std::thread([&] {
        lower_to_background_priority();
        lowered = own_nice();
    }).join();
    EXPECT_EQ(lowered, 19);
    EXPECT_EQ(own_nice(), before);
}

}  // namespace
}  // namespace orv
