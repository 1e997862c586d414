// Worker threads (upscale, blend, preview fit) run below the interface thread's priority, so
// that the interface keeps its share of the processor while they compute. On Linux the threads
// they start (the runtime's and the resampler's helpers) inherit it; Windows starts every new
// thread at normal priority, so there only the worker's own thread is lowered. Call at the start
// of the worker's body. Never fails: where the platform cannot lower a thread's priority nothing
// changes.
#pragma once

namespace orv {

void lower_worker_thread_priority() noexcept;

}  // namespace orv
