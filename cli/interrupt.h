// Ctrl+C and termination requests (SIGTERM) for orv-upscale: the first one sets the cancel flag and
// the terminate flag of the run options, so that the running tile stops at once; a second one ends
// the process without waiting. The exit status tells which request it was: 130 for Ctrl+C, 143 for
// SIGTERM. While a result file is being written, requests are remembered and take effect as soon as
// it is complete, so that an interrupted run leaves each result whole or not at all and starts
// nothing after it.
#pragma once

#include <onnxruntime_cxx_api.h>

#include <atomic>

namespace orv::cli {

// Starts watching. On POSIX systems it must be called before any other thread starts, so that
// every thread inherits the blocked signals and only the watcher receives them. The flag lives
// to the end of the process.
void watch_interrupts(std::atomic<bool>& cancel);

// The run options to terminate on an interrupt; they must live to the end of the process.
void terminate_on_interrupt(Ort::RunOptions& run_options);

// The exit status for a run ended by a request: 128 plus the signal's number (130 without one).
int interrupt_exit_status();

// While one lives, requests are held back: the file being written is finished first, and the
// requests take effect when it goes.
class FinalWrite {
public:
    FinalWrite();
    ~FinalWrite();
    FinalWrite(const FinalWrite&) = delete;
    FinalWrite& operator=(const FinalWrite&) = delete;
};

}  // namespace orv::cli
