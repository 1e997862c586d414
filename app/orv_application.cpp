/*
 * Routes every Qt event delivery through deliver_guarded, which runs it under run_guarded and
 * answers false when a failure escaped the handler.
 */
#include "app/orv_application.h"

namespace orv {

bool deliver_guarded(const std::function<bool()>& deliver, const FailureHandler& handler) {
    bool handled = false;
    run_guarded([&] { handled = deliver(); }, "event handler", handler);
    return handled;
}

OrvApplication::OrvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrvApplication::notify(QObject* receiver, QEvent* event) {
    return deliver_guarded([&] { return QApplication::notify(receiver, event); }, handler_);
}

}  // namespace orv
