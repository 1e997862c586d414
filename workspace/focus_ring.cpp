#include "workspace/focus_ring.h"

#include "workspace/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QScrollArea>
#include <functional>

namespace orv {
namespace {

constexpr int OUTSET = FocusRing::GAP + FocusRing::WIDTH;

// The last input: a key (true) or a mouse click. Shared by every ring of the program, so that a
// dialog opened from the keyboard shows its focus at once.
bool keyboard_last = false;
constexpr int SCROLL_MARGIN = OUTSET + 8;  // room kept around a control scrolled into view

// Keeps keyboard_last up to date from the events of the whole program, and tells its ring.
class InputWatch final : public QObject {
public:
    InputWatch(QObject* ring, std::function<void()> changed) : QObject(ring), changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            keyboard_last = true;
            changed_();
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                keyboard_last = true;
                changed_();
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            keyboard_last = false;
            changed_();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

// The scrolling area around widget, if any.
QScrollArea* scroll_area_of(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
    return nullptr;
}

}  // namespace

FocusRing::FocusRing(QWidget* window) : QWidget(window), window_(window) {
    setObjectName("focus_ring");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    // Keys and clicks anywhere tell whether the keyboard is in use.
    qApp->installEventFilter(new InputWatch(this, [this] {
        if (target_ && isHidden() == keyboard_last) place();
    }));
    follow(QApplication::focusWidget());
}

bool FocusRing::keyboard_in_use() { return keyboard_last; }

void FocusRing::follow(QWidget* focused) {
    unwatch();
    target_ = nullptr;
    if (!window_ || !focused || focused == window_ || focused == this || !window_->isAncestorOf(focused)) {
        hide();
        return;
    }
    target_ = focused;
    // Inside a scrolling area the ring lives on the scrolled content, so that it moves and is cut
    // off with its control; elsewhere on the window, above everything.
    QWidget* host = window_;
    if (QScrollArea* area = scroll_area_of(focused)) {
        if (area->widget() && area->widget()->isAncestorOf(focused)) host = area->widget();
        area->ensureWidgetVisible(focused, SCROLL_MARGIN, SCROLL_MARGIN);
    }
    if (parentWidget() != host) setParent(host);
    for (QWidget* up = focused; up && up != host; up = up->parentWidget()) {
        up->installEventFilter(this);
        watched_.emplace_back(up);
    }
    place();
}

void FocusRing::place() {
    QWidget* host = parentWidget();
    if (!target_ || !host || !target_->isVisible()) {
        hide();
        return;
    }
    if (!keyboard_last) {
        hide();
        return;
    }
    const QRect control(target_->mapTo(host, QPoint(0, 0)), target_->size());
    setGeometry(control.adjusted(-OUTSET, -OUTSET, OUTSET, OUTSET));
    raise();
    show();
    update();
}

void FocusRing::unwatch() {
    for (const QPointer<QWidget>& widget : watched_)
        if (widget) widget->removeEventFilter(this);
    watched_.clear();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(theme::FOCUS_RING_COLOUR), WIDTH);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The line covers the outer WIDTH pixels; the GAP pixels inside it show what lies there.
    const qreal half = WIDTH / 2.0;
    const QRectF line = QRectF(rect()).adjusted(half, half, -half, -half);
    const qreal radius = theme::BUTTON_RADIUS + OUTSET - half;
    painter.drawRoundedRect(line, radius, radius);
}

}  // namespace orv
