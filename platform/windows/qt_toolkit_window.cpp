#include "platform/windows/qt_toolkit_window.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QScreen>
#include <QWidget>
#include <stdexcept>
#include <utility>

namespace orv {

QtToolkitWindow::QtToolkitWindow(QWidget* window, AfterFunction after, std::function<void()> schedule_render)
    : window_(window), after_(std::move(after)), schedule_render_(std::move(schedule_render)) {}

bool QtToolkitWindow::exists() const { return !window_.isNull(); }

// Qt gives a top-level widget one native window, which carries the frame itself; asking for it
// creates it, which placement needs anyway.
NativeHandle QtToolkitWindow::frame_handle() {
    return window_ ? static_cast<NativeHandle>(window_->window()->winId()) : 0;
}

NativeHandle QtToolkitWindow::client_handle() { return frame_handle(); }

bool QtToolkitWindow::is_zoomed() { return window_ && window_->isMaximized(); }

bool QtToolkitWindow::request_zoomed() {
    if (!window_) return false;
    // Like a window manager's "zoomed" request, this also brings a minimised window back.
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    return window_->windowState().testFlag(Qt::WindowMaximized);
}

void QtToolkitWindow::set_geometry(const ScreenArea& area) {
    if (!window_) return;
    // resize() sets the client size and move() the outer corner, as the area asks.
    window_->resize(area.width, area.height);
    window_->move(area.x, area.y);
}

void QtToolkitWindow::flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (window_ && window_->isVisible()) window_->repaint();
}

std::optional<ScreenSize> QtToolkitWindow::screen_size() {
    QScreen* screen = window_ ? window_->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    const QSize size = screen->geometry().size();
    return ScreenSize{size.width(), size.height()};
}

bool QtToolkitWindow::set_icon(const std::filesystem::path& icon_file, bool as_default) {
    if (!window_) return false;
    const QIcon icon(QString::fromStdU16String(icon_file.u16string()));
    // A file Qt cannot read gives an icon without sizes; using it would blank the current icon.
    if (icon.availableSizes().isEmpty()) return false;
    if (as_default) QApplication::setWindowIcon(icon);
    window_->setWindowIcon(icon);
    return true;
}

void QtToolkitWindow::schedule_render() {
    if (schedule_render_) schedule_render_();
}

void QtToolkitWindow::after(int ms, std::function<void()> fn, const char* place) {
    if (!after_) throw std::logic_error("QtToolkitWindow has no scheduler");
    after_(ms, std::move(fn), place);
}

}  // namespace orv
