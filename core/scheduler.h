// Timers and idle work on the interface thread, with every pending callback remembered so that
// shutdown can cancel all of them at once.
//
// `after`, `after_idle` and `after_cancel` keep the toolkit's meaning: a callback runs once, on
// the thread that owns the scheduler, `ms` milliseconds after it was scheduled (idle work as soon
// as the event loop is free, in the order it was scheduled). Every callback runs inside a guard:
// an exception that escapes it goes to the failure handler instead of the event loop.
//
// QtScheduler drives callbacks from the Qt event loop; ManualScheduler runs them when a test
// advances its clock. Neither is thread-safe: call them from the interface thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>

class QTimer;

namespace orv {

using TimerHandle = std::uint64_t;  // 0 is never a live handle
using FailureHandler = std::function<void(std::exception_ptr, const std::string& place)>;

// Runs fn; a failure that escapes it goes to handler (or, without one, to standard error as a
// failure report). Never throws.
void run_guarded(const std::function<void()>& fn, const std::string& place, const FailureHandler& handler);

class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual TimerHandle after(int ms, std::function<void()> fn, std::string place = "timer") = 0;
    virtual TimerHandle after_idle(std::function<void()> fn, std::string place = "idle") = 0;
    // Cancelling a handle that already ran, was cancelled or is 0 does nothing.
    virtual void after_cancel(TimerHandle handle) = 0;
    virtual void cancel_all() = 0;
    virtual std::size_t pending() const = 0;

    void set_failure_handler(FailureHandler handler) { failure_handler_ = std::move(handler); }
    const FailureHandler& failure_handler() const { return failure_handler_; }

private:
    FailureHandler failure_handler_;
};

class QtScheduler final : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    TimerHandle after(int ms, std::function<void()> fn, std::string place = "timer") override;
    TimerHandle after_idle(std::function<void()> fn, std::string place = "idle") override;
    void after_cancel(TimerHandle handle) override;
    void cancel_all() override;
    std::size_t pending() const override { return timers_.size(); }

private:
    struct Pending {
        QTimer* timer;
        std::function<void()> fn;
        std::string place;
    };
    void fire(TimerHandle handle);

    TimerHandle next_ = 1;
    std::map<TimerHandle, Pending> timers_;
};

// A scheduler for tests: nothing runs until advance() moves its clock.
class ManualScheduler final : public Scheduler {
public:
    TimerHandle after(int ms, std::function<void()> fn, std::string place = "timer") override;
    TimerHandle after_idle(std::function<void()> fn, std::string place = "idle") override;
    void after_cancel(TimerHandle handle) override;
    void cancel_all() override { queue_.clear(); }
    std::size_t pending() const override { return queue_.size(); }

    // Runs, in time order (ties in scheduling order), every callback due within ms from now,
    // including ones scheduled meanwhile that fall due in that span.
    void advance(std::int64_t ms);
    // Runs only the idle work and timers already due now.
    void run_idle() { advance(0); }
    std::int64_t now() const { return now_; }
    // The delay asked for by the pending callback scheduled under place, or -1.
    std::int64_t delay_of(const std::string& place) const;

private:
    struct Pending {
        std::int64_t due;
        std::int64_t scheduled_at;
        std::function<void()> fn;
        std::string place;
    };
    std::int64_t now_ = 0;
    TimerHandle next_ = 1;
    std::map<TimerHandle, Pending> queue_;
};

}  // namespace orv
