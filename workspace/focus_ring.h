// The keyboard focus drawn as a ring around the focused control of one window: a line of
// theme::FOCUS_RING_COLOUR a little outside the control's edges, over whatever lies there, so that
// the control itself looks exactly as it does without focus. The ring follows the focus and the
// control's moves; inside a scrolling area it scrolls (and is cut off) with its control, and the
// area scrolls the focused control into view. No ring while the window itself holds the focus.
// As browsers do, the ring shows once the keyboard is in use: from a key pressed anywhere in the
// program (or the focus moved by Tab) until the next mouse click, so that a control that has the
// focus from the start, for assistive technologies, is not ringed for a mouse user.
// The ring takes no mouse clicks and no focus. Interface thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace orv {

class FocusRing final : public QWidget {
public:
    // Follows the focus within window, which owns the ring.
    explicit FocusRing(QWidget* window);

    // The control that has the focus, which the ring is drawn around while the keyboard is in
    // use; nullptr while the window itself (or nothing in it) has the focus.
    QWidget* target() const { return target_; }
    // Whether the keyboard is in use now (program-wide).
    static bool keyboard_in_use();

    // Space between the control's edge and the ring, and the ring's width (logical pixels).
    static constexpr int GAP = 1;
    static constexpr int WIDTH = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();
    void unwatch();

    QPointer<QWidget> window_;
    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;  // the target and its ancestors below the ring's host
};

}  // namespace orv
