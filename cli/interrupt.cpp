#include "cli/interrupt.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#endif

namespace orv::cli {

namespace {

std::atomic<bool>* g_cancel = nullptr;
std::atomic<Ort::RunOptions*> g_run_options{nullptr};
std::atomic<int> g_interrupts{0};
std::atomic<int> g_signal{0};
// Whether a result file is being written, and whether a request came meanwhile; both guarded by
// g_final_write_lock, so that a request arriving just as the write ends is never lost.
std::mutex g_final_write_lock;
bool g_final_write = false;
bool g_request_held = false;

constexpr int ctrl_c_signal = 2;  // SIGINT's number, also where there are no signals

// Sets the flags that stop the work; the first request's signal gives the exit status.
void request_stop(int signal) {
    int expected = 0;
    g_signal.compare_exchange_strong(expected, signal);
    g_cancel->store(true);
    if (Ort::RunOptions* options = g_run_options.load()) options->SetTerminate();
}

void interrupted(int signal) {
    {
        const std::lock_guard<std::mutex> lock(g_final_write_lock);
        if (g_final_write) {
            // Remembered, and honoured as soon as the file is complete (see ~FinalWrite).
            if (!g_request_held) {
                int expected = 0;
                g_signal.compare_exchange_strong(expected, signal);
            }
            g_request_held = true;
            std::fputs("\norv-upscale: finishing the file being written...\n", stderr);
            return;
        }
    }
    if (g_interrupts.fetch_add(1) > 0) {
        std::fputs("\norv-upscale: interrupted again, stopping now\n", stderr);
        std::_Exit(128 + (g_signal.load() > 0 ? g_signal.load() : signal));
    }
    request_stop(signal);
    std::fputs("\norv-upscale: stopping...\n", stderr);
}

#ifdef _WIN32
BOOL WINAPI console_handler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupted(ctrl_c_signal);  // Windows runs console handlers on a thread of their own
    return TRUE;
}
#endif

}  // namespace

void watch_interrupts(std::atomic<bool>& cancel) {
    g_cancel = &cancel;
#ifdef _WIN32
    SetConsoleCtrlHandler(console_handler, TRUE);
#else
    // The signals wait, blocked in every thread, until the watcher takes them: no work happens
    // inside a signal handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) == 0) interrupted(signal);
        }
    }).detach();
#endif
}

void terminate_on_interrupt(Ort::RunOptions& run_options) {
    g_run_options.store(&run_options);
    if (g_cancel && g_cancel->load()) run_options.SetTerminate();
}

int interrupt_exit_status() {
    const int signal = g_signal.load();
    return 128 + (signal > 0 ? signal : ctrl_c_signal);
}

FinalWrite::FinalWrite() {
    const std::lock_guard<std::mutex> lock(g_final_write_lock);
    g_final_write = true;
}

FinalWrite::~FinalWrite() {
    const std::lock_guard<std::mutex> lock(g_final_write_lock);
    g_final_write = false;
    if (!g_request_held) return;
    g_request_held = false;
    g_interrupts.fetch_add(1);  // the next request ends the process at once, as after any first one
    request_stop(g_signal.load());
}

}  // namespace orv::cli
