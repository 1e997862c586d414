// Worker threads (upscale, blend, preview fit) run below the interface thread's priority, so
// that the interface keeps its share of the processor while they compute; threads they start
// (the runtime's and the resampler's helpers) inherit it. Call at the start of the worker's
// body. Never fails: where the platform cannot lower a thread's priority nothing changes.
#pragma once

namespace orv {

void lower_worker_thread_priority() noexcept;

}  // namespace orv
