// The estimated progress of an upscale job: the worker raises a target after each tile, and a
// tick every 80 ms eases the bar and its percent label towards it.
#include "workspace/panel.h"

#include "core/rounding.h"
#include "core/text_format.h"
#include "processing/progress_easing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>

namespace orv {

void RuzovaZorazudPanel::_set_progress_value(double value) {
    value = clamp_progress_value(value, _progress_value, _processing);
    _progress_value = value;
    if (progress_bar) {
        // The bar may have any integer range; the value is its fraction of that range.
        const int lo = progress_bar->minimum();
        const int hi = progress_bar->maximum();
        progress_bar->setValue(lo + static_cast<int>(round_half_even((hi - lo) * value / 100.0)));
        // The bar repaints by itself only for changes wider than its style's chunk (some 2 % of a
        // long bar), and would then lag behind the label: every change is drawn.
        progress_bar->update();
    }
    if (progress_percent_label) {
        const std::string text = format_text(_tr("progress_percent").toStdString(),
                                             {{"value", std::to_string(round_half_even(value))}});
        progress_percent_label->setText(QString::fromStdString(text));
    }
}

void RuzovaZorazudPanel::_set_progress_target(double value) {
    _progress_target = raise_progress_target(_progress_target, value);
}

void RuzovaZorazudPanel::_advance_estimated_progress() {
    _progress_job = 0;
    if (!_processing) return;
    const double next = eased_progress_step(_progress_value, _progress_target);
    if (next != _progress_value) _set_progress_value(next);
    _progress_job = after(PROGRESS_TICK_MS, [this] { _advance_estimated_progress(); }, "_advance_estimated_progress");
}

void RuzovaZorazudPanel::_cancel_progress_tick() {
    cancel_timer(_progress_job);
}

void RuzovaZorazudPanel::_start_progress(const QString& message) {
    _cancel_progress_tick();
    if (status_label) status_label->setText(message);
    _progress_value = 0.0;
    _progress_target = PROGRESS_START_TARGET;
    _set_progress_value(0.0);
    _update_idletasks();
    _progress_job =
        after(PROGRESS_FIRST_TICK_MS, [this] { _advance_estimated_progress(); }, "_advance_estimated_progress");
}

void RuzovaZorazudPanel::_stop_progress(bool completed) {
    _cancel_progress_tick();
    const double value = completed ? 100.0 : 0.0;
    _progress_target = value;
    _progress_value = value;
    _set_progress_value(value);
    _update_idletasks();
}

void RuzovaZorazudPanel::_update_idletasks() {
    // Pending layout first, so that geometry is current, then draw what changed right away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* top = window();
    if (top && top->isVisible()) top->repaint();
}

}  // namespace orv
