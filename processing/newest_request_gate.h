// One worker at a time, and the newest request wins. A request made while a worker runs does not
// start another one; it is remembered (only that one waits, however many came), and when the
// running worker's result arrives the caller starts the waiting request, which then reads the
// state of that moment: values passed over meanwhile are never computed.
//
// The gate only keeps the two flags; the caller starts its thread and hands the result back
// through the UI task queue. Interface thread only.
#pragma once

namespace orv {

class NewestRequestGate {
public:
    // True when nothing runs: the caller starts its worker now. Otherwise false, and the request
    // waits for the running worker to finish.
    bool start_or_wait() {
        if (running_) {
            waiting_ = true;
            return false;
        }
        running_ = true;
        waiting_ = false;
        return true;
    }
    // The running worker's result has arrived. True when a request waited meanwhile: the caller
    // makes it now (through start_or_wait, reading the current state).
    bool finish() {
        running_ = false;
        const bool again = waiting_;
        waiting_ = false;
        return again;
    }
    // The waiting request has been served another way (the result was made on the spot).
    void forget_waiting() { waiting_ = false; }

    bool running() const { return running_; }
    bool waiting() const { return waiting_; }

private:
    bool running_ = false;
    bool waiting_ = false;
};

}  // namespace orv
