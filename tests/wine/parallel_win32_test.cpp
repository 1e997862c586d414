// parallel_ranges on Windows threads (MinGW's posix thread model over Win32 threads).
#include "pixels/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>
#include <windows.h>

namespace orv {
namespace {

// With 1000 items and a grain of 1, every item has to be visited exactly once across the pieces;
// the counters are atomic because pieces run concurrently, and the mutex guards the set of thread
// ids.
TEST(ParallelRangesOnWindows, CoversEveryItemOnceOnOneThreadPerPiece) {
    constexpr std::int64_t count = 1000;
    std::vector<std::atomic<int>> visits(count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    parallel_ranges(count, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) ++visits[i];
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(visits[i], 1) << i;
    // The number of distinct threads has to match parallel_thread_count, and the calling thread is
    // counted among them.
    EXPECT_EQ(static_cast<int>(threads.size()), parallel_thread_count());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << "the calling thread takes part";
}

// Only the piece whose end is 100, the last one, throws, and its exception has to reach the
// caller.
TEST(ParallelRangesOnWindows, PassesAPiecesFailureToTheCaller) {
    EXPECT_THROW(parallel_ranges(100, 1,
                                 [](std::int64_t, std::int64_t end) {
                                     if (end == 100) throw std::runtime_error("the last piece failed");
                                 }),
                 std::runtime_error);
}

}  // namespace
}  // namespace orv
