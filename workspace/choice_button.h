// A button that stands for one choice of a group (a segment of a segmented button, a language
// flag): it shows whether it is the chosen one, but only its owner decides that, so a click, a
// key or an assistive technology's action asks the owner through clicked() and never flips the
// mark by itself. Assistive technologies see a radio button: its checked state, and a "press"
// action that chooses it at once (Qt's own action for a checkable button would only toggle the
// mark, leaving the group with two marks and its value unchanged). Space, Enter and Return press
// it; the arrow keys go to on_arrow when the owner sets one. Interface thread only.
#pragma once

#include <QPushButton>
#include <functional>

namespace orv {

class ChoiceButton : public QPushButton {
public:
    explicit ChoiceButton(const QString& text, QWidget* parent = nullptr);

    // Called with -1 for Left and Up, +1 for Right and Down; unset: the keys do nothing here.
    std::function<void(int step)> on_arrow;

protected:
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace orv
