#include "pixels/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace orv {
namespace {
#ifdef __linux__
// On Linux the nice value belongs to the thread, and threads it starts inherit it.
void set_own_nice(int nice) noexcept {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice);
}
int own_nice() noexcept {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return errno == 0 ? nice : 0;
}
#endif
}  // namespace

void lower_worker_thread_priority() noexcept {
#ifdef _WIN32
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__linux__)
    // Ten steps below the thread that starts it, as Windows' BELOW_NORMAL is relative to the
    // process (a program started with nice 10 still keeps its interface ahead of its workers),
    // and above the background work's 19.
    constexpr int WORKER_STEPS = 10, WORKER_LOWEST = 18;
    set_own_nice(std::min(own_nice() + WORKER_STEPS, WORKER_LOWEST));
#endif
}

void lower_to_background_priority() noexcept {
#ifdef _WIN32
    // Not THREAD_PRIORITY_IDLE: the system's boost of starved threads keeps the lowest one moving.
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#elif defined(__linux__)
    // Not SCHED_IDLE: it would wait for as long as any other program keeps the processors busy.
    constexpr int LOWEST_NICE = 19;
    set_own_nice(LOWEST_NICE);
#endif
}

}  // namespace orv
