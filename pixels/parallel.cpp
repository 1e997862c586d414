#include "pixels/parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orv {

int parallel_thread_count() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void parallel_ranges(std::int64_t count, std::int64_t min_chunk,
                     const std::function<void(std::int64_t, std::int64_t)>& work) {
    if (count <= 0) return;
    const std::int64_t pieces =
        std::clamp<std::int64_t>(count / std::max<std::int64_t>(1, min_chunk), 1, parallel_thread_count());
    if (pieces == 1) {
        work(0, count);
        return;
    }
    std::mutex error_mutex;
    std::exception_ptr first_error;
    auto run_piece = [&](std::int64_t piece) {
        try {
            work(count * piece / pieces, count * (piece + 1) / pieces);
        } catch (...) {
            // The first failure of any piece is thrown on the calling thread once all have ended.
            std::lock_guard lock(error_mutex);
            if (!first_error) first_error = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(pieces - 1));
    try {
        for (std::int64_t piece = 1; piece < pieces; ++piece) helpers.emplace_back(run_piece, piece);
    } catch (...) {
        // Starting a thread failed (no thread or no memory for it): the remaining pieces run here.
        for (std::int64_t piece = static_cast<std::int64_t>(helpers.size()) + 1; piece < pieces; ++piece)
            run_piece(piece);
    }
    run_piece(0);
    for (std::thread& helper : helpers) helper.join();
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace orv
