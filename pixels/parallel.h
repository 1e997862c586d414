// Spreads independent pieces of work (rows of a picture) over the processor's cores. The calling
// thread takes part and returns once every piece is done; the first exception thrown by a piece
// is rethrown on the calling thread after the others finished. Any thread may call it.
#pragma once

#include <cstdint>
#include <functional>

namespace orv {

// Runs work(begin, end) over consecutive ranges that together cover [0, count). Each range is at
// least min_chunk items long, so that small jobs stay on the calling thread instead of paying
// for threads they do not need.
void parallel_ranges(std::int64_t count, std::int64_t min_chunk,
                     const std::function<void(std::int64_t begin, std::int64_t end)>& work);

// The number of threads parallel_ranges uses at most: the logical processors, at least 1.
int parallel_thread_count();

}  // namespace orv
