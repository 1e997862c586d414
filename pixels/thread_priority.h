// The two priorities below the interface thread's at which the program's own threads work. Both
// lower only the calling thread and never fail: where the platform cannot lower a thread's
// priority nothing changes. Any thread may call them, at the start of its work.
#pragma once

namespace orv {

// For worker threads (upscale, blend, preview fit, photo reading, model install), so that the
// interface keeps its share of the processor while they compute. On Linux the threads a worker
// starts (the runtime's and the resampler's helpers) inherit it; Windows starts every new thread
// at normal priority, so there only the worker's own thread is lowered.
void lower_worker_thread_priority() noexcept;

// For work done ahead of need beside threads that matter more (the model's): the lowest priority
// the system gives ordinary threads, so that it runs mostly on processor time they leave, yet
// still gets a small share on a busy machine and is never stalled for good.
void lower_to_background_priority() noexcept;

}  // namespace orv
