#include "processing/worker_priority.h"

namespace orv {

// The Windows build leaves workers at normal priority until the platform layer offers
// SetThreadPriority behind its interface.
void lower_worker_thread_priority() noexcept {}

}  // namespace orv
