#include "processing/worker_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv {

void lower_worker_thread_priority() noexcept {
#ifdef __linux__
    // On Linux the nice value belongs to the thread, and threads it starts inherit it.
    constexpr int WORKER_NICE = 10;
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, thread, WORKER_NICE);
#endif
}

}  // namespace orv
