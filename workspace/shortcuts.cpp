// The keys of desktop photo tools: Esc stops a running upscale, Ctrl+0 shows the fitted view,
// Ctrl+1 the 100 % view and Ctrl+Enter starts the upscale; and the tool tips that name the
// buttons' keys.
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

// "Open photo (Ctrl+O)", with the key named as the platform and the language name it.
QString tip(const QPushButton* button, const QKeySequence& keys) {
    return QStringLiteral("%1 (%2)").arg(button->text(), keys.toString(QKeySequence::NativeText));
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
    if (open_button) open_button->setToolTip(tip(open_button, OPEN_KEYS));
    if (save_button) save_button->setToolTip(tip(save_button, SAVE_KEYS));
    if (remove_button) remove_button->setToolTip(tip(remove_button, UPSCALE_KEYS));
    if (cancel_button) cancel_button->setToolTip(tip(cancel_button, CANCEL_KEYS));
}

}  // namespace orv
