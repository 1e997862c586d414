// The keys of desktop photo tools: Esc stops a running upscale, Ctrl+0 shows the fitted view,
// Ctrl+1 the 100 % view, Ctrl+Enter starts the upscale and F1 opens the help page; and the tool
// tips that name the keys of the buttons and of the view's two choices.
#include "workspace/panel.h"

#include "workspace/segmented_button.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace orv {
namespace {

const QKeySequence OPEN_KEYS(Qt::CTRL | Qt::Key_O);
const QKeySequence SAVE_KEYS(Qt::CTRL | Qt::Key_S);
const QKeySequence CANCEL_KEYS(Qt::Key_Escape);
const QKeySequence FIT_VIEW_KEYS(Qt::CTRL | Qt::Key_0);
const QKeySequence FULL_VIEW_KEYS(Qt::CTRL | Qt::Key_1);
const QKeySequence UPSCALE_KEYS(Qt::CTRL | Qt::Key_Return);
const QKeySequence UPSCALE_KEYPAD_KEYS(Qt::CTRL | Qt::Key_Enter);  // Enter of the number pad
const QKeySequence HELP_KEYS(Qt::Key_F1);

// "Open photo (Ctrl+O)", with the key named as the platform and the language name it.
QString tip(const QPushButton* button, const QKeySequence& keys) {
    return QStringLiteral("%1 (%2)").arg(button->text(), keys.toString(QKeySequence::NativeText));
}

void set_tip(QPushButton* button, const QKeySequence& keys) {
    if (button) button->setToolTip(tip(button, keys));
}

}  // namespace

void RuzovaZorazudPanel::_bind_view_and_cancel_shortcuts() {
    const auto bind = [this](const QKeySequence& keys, const char* place, std::function<void()> fn) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, _command(place, std::move(fn)));
    };
    // Like the Cancel button: only while it is offered.
    bind(CANCEL_KEYS, "_cancel_sharpen", [this] {
        if (cancel_button && cancel_button->isEnabled()) _cancel_sharpen();
    });
    bind(HELP_KEYS, "open_help_page", [this] { open_help_page(); });
    bind(FIT_VIEW_KEYS, "_view_changed", [this] { _show_view("view_fit"); });
    bind(FULL_VIEW_KEYS, "_view_changed", [this] { _show_view("view_100"); });
    // Like the upscale button: only while it could be pressed.
    for (const QKeySequence& keys : {UPSCALE_KEYS, UPSCALE_KEYPAD_KEYS})
        bind(keys, "_start_sharpen", [this] {
            if (remove_button && remove_button->isEnabled()) _start_sharpen();
        });
}

void RuzovaZorazudPanel::_show_view(const QString& key) {
    if (view_selector && !view_selector->isEnabled()) return;  // the selector's own rule
    if (_canonical_text(view_mode.get()) == key) return;        // a repeated key keeps the place
    view_mode.set(_tr(key));
    _view_changed();
}

void RuzovaZorazudPanel::_refresh_shortcut_tips() {
    set_tip(open_button, OPEN_KEYS);
    set_tip(save_button, SAVE_KEYS);
    set_tip(remove_button, UPSCALE_KEYS);
    set_tip(cancel_button, CANCEL_KEYS);
    set_tip(help_button, HELP_KEYS);
    if (view_selector) {
        set_tip(view_selector->segment(_tr("view_fit")), FIT_VIEW_KEYS);
        set_tip(view_selector->segment(_tr("view_100")), FULL_VIEW_KEYS);
    }
}

}  // namespace orv
