// The worker threads of one owner (the editor panel). Each worker is started through the owner,
// runs below the interface thread's priority and receives a stop token. The owner's destructor
// asks every worker still running to stop and waits for it, so that no worker outlives the object
// it works for. Workers hand their results back through the UI task queue; the owner never waits
// for one otherwise.
//
// A worker whose work can take long (an upscale, a download) stops soon once asked, through a
// std::stop_callback on its token; short work (a mix, a fit, decoding a photo) simply ends. The
// window's close ends the process at once without this destructor, as before: the workers end
// with the process.
//
// Threads: start, stop_and_join and running on the owning thread only.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace orv {

class WorkerThreads {
public:
    using Work = std::function<void(std::stop_token)>;

    WorkerThreads() = default;
    ~WorkerThreads() { stop_and_join(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs work on a thread of its own. work must catch its own failures (one that escapes ends
    // the program, as on any thread). Workers that have ended are joined here. Throws
    // std::system_error (or std::bad_alloc) when no thread can be started; work then never runs.
    void start(Work work);

    // Asks every worker to stop and waits until all have ended. start works again afterwards.
    void stop_and_join() noexcept;

    // Workers started and not yet ended.
    std::size_t running() const;

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };
    void join_ended();

    std::list<Worker> workers_;
};

}  // namespace orv
