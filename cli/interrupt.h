// Ctrl+C (and a termination request) for orv-upscale: the first one sets the cancel flag and the
// terminate flag of the run options, so that the running tile stops at once; a second one ends
// the process with status 130 without waiting.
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

}  // namespace orv::cli
