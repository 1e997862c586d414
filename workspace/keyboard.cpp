// Driving the window without a mouse: the order in which Tab and Shift+Tab visit the controls,
// the ring that shows which one has the focus, where the focus is at start and waits while its
// control is switched off (a running upscale switches the editor off), and the names that
// assistive technologies read for controls whose own text does not say what they are.
#include "workspace/panel.h"

#include "workspace/focus_ring.h"
#include "workspace/segmented_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <algorithm>

namespace orv {
namespace {

// Tells which watched control was switched on.
class EnabledWatch final : public QObject {
public:
    EnabledWatch(QObject* owner, std::function<void(QWidget*)> enabled) : QObject(owner), enabled_(std::move(enabled)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isEnabled()) enabled_(widget);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QWidget*)> enabled_;
};

// Whether the keyboard can put the focus on widget now.
bool can_take_focus(const QWidget* widget, const QWidget* window) {
    return widget && widget->isVisibleTo(window) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

}  // namespace

std::vector<std::pair<QWidget*, QWidget*>> RuzovaZorazudPanel::_keyboard_stops() const {
    // As the eye reads the window: the sidebar from top to bottom with the back button below it,
    // the preview beside it, then the header's row from left to right (flags, help).
    std::vector<QWidget*> controls{open_button,    tool_selector, view_selector, size_selector, strength_slider,
                                   remove_button, cancel_button, save_button,   back_button,   canvas};
    if (main_language_bar)
        for (QAbstractButton* flag : main_language_bar->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            controls.push_back(flag);
    controls.push_back(help_button);

    std::vector<std::pair<QWidget*, QWidget*>> stops;
    for (QWidget* control : controls) {
        if (!control) continue;
        QWidget* focus = control;
        if (auto* selector = dynamic_cast<SegmentedButton*>(control)) focus = selector->tab_stop();
        // The preview is a stop while it shows a picture, whose 100 % view its arrow keys move.
        if (control == canvas.data() && result_image.isNull()) focus = nullptr;
        stops.emplace_back(control, can_take_focus(focus, this) ? focus : nullptr);
    }
    return stops;
}

bool RuzovaZorazudPanel::focusNextPrevChild(bool next) {
    const auto stops = _keyboard_stops();
    if (stops.empty()) return QWidget::focusNextPrevChild(next);  // the workspace is not there
    QWidget* focused = focusWidget();
    // Qt asks for the next control when the focused one is switched off.
    if (focused && focused != this && !focused->isEnabled()) {
        _rest_focus(focused);
        return true;
    }
    _focus_return = nullptr;  // the user moves on
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    const auto here = std::find_if(stops.begin(), stops.end(), [&](const auto& stop) {
        return focused && (stop.first == focused || stop.first->isAncestorOf(focused));
    });
    // From outside the order (the window itself), Tab starts at the first control, Shift+Tab at the last.
    std::ptrdiff_t at = here == stops.end() ? (next ? -1 : count) : here - stops.begin();
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        const std::ptrdiff_t index = ((at + (next ? step : -step)) % count + count) % count;
        if (QWidget* target = stops[static_cast<std::size_t>(index)].second) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;  // nothing can take the focus now: it stays where it is
}

void RuzovaZorazudPanel::_rest_focus(QWidget* leaving) {
    const auto stops = _keyboard_stops();
    const auto focus_of = [&](const QWidget* control) -> QWidget* {
        if (!control) return nullptr;
        for (const auto& [owner, focus] : stops)
            if (owner == control || owner->isAncestorOf(control)) return focus;
        return nullptr;
    };
    const bool returning_to_leaving =
        _focus_return && leaving && (_focus_return == leaving || _focus_return->isAncestorOf(leaving));
    if (_focus_return && !returning_to_leaving)
        if (QWidget* back = focus_of(_focus_return)) {
            _focus_return = nullptr;
            back->setFocus(Qt::OtherFocusReason);
            return;
        }
    // Once the cancel button goes, the focus belongs on the upscale button again.
    if (!_focus_return) _focus_return = leaving == cancel_button ? remove_button : leaving;
    if (QWidget* cancel = focus_of(cancel_button))
        cancel->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void RuzovaZorazudPanel::_control_enabled(QWidget* control) {
    if (!_focus_return || focusWidget() != this) return;  // the focus is not waiting
    const bool returning = _focus_return == control || control->isAncestorOf(_focus_return);
    if (!returning && control != cancel_button) return;
    for (const auto& [owner, focus] : _keyboard_stops())
        if (owner == control && focus) {
            if (returning) _focus_return = nullptr;
            focus->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void RuzovaZorazudPanel::_build_keyboard_access() {
    // The scrolling sidebar is no stop of its own: it scrolls to the control that has the focus.
    if (sidebar) sidebar->setFocusPolicy(Qt::NoFocus);
    auto* watch = new EnabledWatch(this, [this](QWidget* control) { _control_enabled(control); });
    for (const auto& stop : _keyboard_stops()) stop.first->installEventFilter(watch);
    // A control switched off inside a switched-off container (a segment of a selector) loses the
    // focus without Qt asking focusNextPrevChild: the focus is put to rest once that is over.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now || !old || old->isEnabled() || !isAncestorOf(old)) return;
        QPointer<QWidget> left(old);
        QMetaObject::invokeMethod(
            this,
            [this, left] {
                if (!QApplication::focusWidget() && isActiveWindow()) _rest_focus(left);
            },
            Qt::QueuedConnection);
    });
    new FocusRing(this);
    // The preview says what it shows when no text is written on it: the photo or the result,
    // fitted or at 100 %.
    const auto describe = [this](const QString&) {
        if (canvas) canvas->setAccessibleDescription(tool_mode.get() + QStringLiteral(", ") + view_mode.get());
    };
    tool_mode.on_change(describe);
    view_mode.on_change(describe);
    describe({});
    // The first control has the focus from the start, so that a screen reader announces where the
    // user is; it is ringed once the keyboard is used (FocusRing).
    for (const auto& [control, focus] : _keyboard_stops())
        if (focus) {
            focus->setFocus(Qt::OtherFocusReason);
            return;
        }
    setFocus(Qt::OtherFocusReason);
}

}  // namespace orv
