#include "processing/worker_priority.h"

#include <windows.h>

namespace orv {

// Windows starts every thread at normal priority, whatever its creator's, so this lowers the
// worker's own thread only; the threads it starts keep their normal priority.
void lower_worker_thread_priority() noexcept {
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace orv
