#include "workspace/choice_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <mutex>

namespace orv {
namespace {

class ChoiceAccessible final : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(ChoiceButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const QString name = widget()->accessibleName();
        if (!name.isEmpty()) return name;
        QString shown = button()->text();
        return shown.remove(QLatin1Char('&'));
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    // Press (and toggle, which some tools send to anything checkable) chooses at once, exactly
    // as a click does; there is no way to un-choose the chosen one.
    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            if (widget()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ChoiceButton* button() const { return static_cast<ChoiceButton*>(widget()); }
};

QAccessibleInterface* choice_accessible(const QString&, QObject* object) {
    if (auto* button = dynamic_cast<ChoiceButton*>(object)) return new ChoiceAccessible(button);
    return nullptr;
}

}  // namespace

ChoiceButton::ChoiceButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(choice_accessible); });
    // Qt may have asked for this button's interface while it was still being built as a plain
    // push button, and keeps the answer: that one is dropped, so that the next question gets ours.
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(this);
        early && !dynamic_cast<ChoiceAccessible*>(early))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
}

void ChoiceButton::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (plain) {
            click();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (plain && on_arrow) {
            on_arrow(event->key() == Qt::Key_Left || event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        break;
    default:
        break;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace orv
