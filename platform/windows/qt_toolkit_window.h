// ToolkitWindow for a Qt top-level widget: the application root hands its widget, its scheduler
// and its preview re-render to this adapter and gives the adapter to MainWindowPlacement and the
// program-icon functions.
//
// The widget is watched, not owned: once it is destroyed, exists() says false and the other
// operations do nothing (handles 0, state not maximised, icon not set). The adapter itself must
// outlive every callback scheduled through it. Interface thread only. The methods are virtual so
// that the root can refine one (its own flush, say) in a subclass.
#pragma once

#include "platform/windows/toolkit_window.h"

#include <QPointer>
#include <functional>

class QWidget;

namespace orv {

class QtToolkitWindow : public ToolkitWindow {
public:
    // Schedules fn after ms milliseconds (the root's `after`); place names it in failure reports.
    using AfterFunction = std::function<void(int ms, std::function<void()> fn, const char* place)>;

    QtToolkitWindow(QWidget* window, AfterFunction after, std::function<void()> schedule_render);

    bool exists() const override;
    NativeHandle frame_handle() override;
    NativeHandle client_handle() override;
    bool is_zoomed() override;
    bool request_zoomed() override;
    void set_geometry(const ScreenArea& area) override;
    void flush() override;
    std::optional<ScreenSize> screen_size() override;
    bool set_icon(const std::filesystem::path& icon_file, bool as_default) override;
    void schedule_render() override;
    // Throws std::logic_error when the adapter was made without a scheduler.
    void after(int ms, std::function<void()> fn, const char* place) override;

private:
    QPointer<QWidget> window_;
    AfterFunction after_;
    std::function<void()> schedule_render_;
};

}  // namespace orv
