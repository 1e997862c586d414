// The program's QApplication: every event Qt delivers (mouse, keys, timers, commands of the
// controls) runs inside a guard, so that a failure escaping an event handler reaches the
// callback-failure handler instead of unwinding through Qt's event loop, which Qt does not
// allow. Interface thread only.
#pragma once

#include "core/scheduler.h"

#include <QApplication>
#include <functional>

namespace orv {

// Runs deliver; a failure that escapes it goes to handler (or, without one, to standard error as
// a failure report) and the event counts as not handled. Never throws.
bool deliver_guarded(const std::function<bool()>& deliver, const FailureHandler& handler);

class OrvApplication final : public QApplication {
public:
    OrvApplication(int& argc, char** argv);

    // The handler for failures that escape event handlers; the application root installs it.
    void set_failure_handler(FailureHandler handler) { handler_ = std::move(handler); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    FailureHandler handler_;
};

}  // namespace orv
