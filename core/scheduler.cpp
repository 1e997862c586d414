/*
 * QtScheduler gives each pending callback its own single-shot QTimer, owned by the scheduler and
 * kept in a map under a handle counted up from 1. A timer's timeout calls fire with that handle,
 * and fire takes the entry out of the map before it runs the callback. ManualScheduler keeps the
 * same map, but stores due times on a clock that only advance moves. Both schedulers run every
 * callback through run_guarded, passing the failure handler set on them.
 */
#include "core/scheduler.h"

#include "core/failure_report.h"

#include <QTimer>
#include <cstdio>

namespace orv {

// The handler gets the failure first. If the handler throws, its own exception replaces the
// original one, and that exception is printed to standard error as a report.
void run_guarded(const std::function<void()>& fn, const std::string& place, const FailureHandler& handler) {
    try {
        fn();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (handler) {
            try {
                handler(error, place);
                return;
            } catch (...) {
                error = std::current_exception();  // the handler itself failed: report that
            }
        }
        const std::string report = failure_report(error, {place});
        std::fprintf(stderr, "%s\n", report.c_str());
        std::fflush(stderr);
    }
}

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

QtScheduler::~QtScheduler() { cancel_all(); }

// A negative delay is treated as 0.
TimerHandle QtScheduler::after(int ms, std::function<void()> fn, std::string place) {
    const TimerHandle handle = next_++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The lambda captures the handle, not the timer, so fire looks the entry up. A timeout that
    // arrives after the entry was cancelled finds nothing and does nothing.
    connect(timer, &QTimer::timeout, this, [this, handle] { fire(handle); });
    timers_.emplace(handle, Pending{timer, std::move(fn), std::move(place)});
    timer->start(ms < 0 ? 0 : ms);
    return handle;
}

TimerHandle QtScheduler::after_idle(std::function<void()> fn, std::string place) {
    // Zero-delay timers fire in the order they were started once pending events are handled.
    return after(0, std::move(fn), std::move(place));
}

void QtScheduler::after_cancel(TimerHandle handle) {
    const auto it = timers_.find(handle);
    if (it == timers_.end()) return;
    it->second.timer->stop();
    // deleteLater leaves the deletion to the event loop, so a timer whose timeout is still being
    // delivered is not destroyed under it.
    it->second.timer->deleteLater();
    timers_.erase(it);
}

void QtScheduler::cancel_all() {
    for (auto& [handle, pending] : timers_) {
        pending.timer->stop();
        pending.timer->deleteLater();
    }
    timers_.clear();
}

void QtScheduler::fire(TimerHandle handle) {
    const auto it = timers_.find(handle);
    if (it == timers_.end()) return;
    // The entry is moved out and erased before the callback runs. The callback can then schedule
    // or cancel work without touching this entry, and pending() no longer counts it.
    Pending pending = std::move(it->second);
    timers_.erase(it);
    pending.timer->deleteLater();
    run_guarded(pending.fn, pending.place, failure_handler());
}

TimerHandle ManualScheduler::after(int ms, std::function<void()> fn, std::string place) {
    const TimerHandle handle = next_++;
    // For example, at now_ 100, after(50) gives due 150 and scheduled_at 100, and delay_of then
    // returns 50.
    queue_.emplace(handle, Pending{now_ + (ms < 0 ? 0 : ms), now_, std::move(fn), std::move(place)});
    return handle;
}

TimerHandle ManualScheduler::after_idle(std::function<void()> fn, std::string place) {
    return after(0, std::move(fn), std::move(place));
}

void ManualScheduler::after_cancel(TimerHandle handle) { queue_.erase(handle); }

// For example, at now 0 with handle 1 due at 30 and handle 2 due at 10, advance(20) runs handle 2
// with the clock at 10 and leaves handle 1 pending. If that callback calls after(5), the new entry
// is due at 15 and runs in this same call. The clock ends at 20.
void ManualScheduler::advance(std::int64_t ms) {
    const std::int64_t end = now_ + (ms < 0 ? 0 : ms);
    for (;;) {
        auto next = queue_.end();
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (it->second.due <= end && (next == queue_.end() || it->second.due < next->second.due))
                next = it;  // handles grow with scheduling order, so ties keep that order
        if (next == queue_.end()) break;
        Pending pending = std::move(next->second);
        queue_.erase(next);
        // The clock is set to the callback's due time, so work it schedules is timed from that
        // moment.
        if (pending.due > now_) now_ = pending.due;
        run_guarded(pending.fn, pending.place, failure_handler());
    }
    now_ = end;
}

// Scanning goes in handle order, so the earliest scheduled pending entry under place is the one
// reported.
std::int64_t ManualScheduler::delay_of(const std::string& place) const {
    for (const auto& [handle, pending] : queue_)
        if (pending.place == place) return pending.due - pending.scheduled_at;
    return -1;
}

}  // namespace orv
