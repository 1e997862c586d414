// The UI task queue on the panel: workers post, the interface thread drains every 30 ms.
#include "workspace/panel.h"

#include "core/failure_report.h"
#include "core/text_format.h"
#include "processing/ui_task_queue.h"

#include <QLabel>
#include <cstdio>

namespace orv {

namespace {
constexpr int UI_PUMP_INTERVAL_MS = 30;
}

void RuzovaZorazudPanel::_post_ui(std::function<void()> task) { _ui_queue->post(std::move(task)); }

void RuzovaZorazudPanel::_pump_ui_queue() {
    if (_closing) return;  // the pump ends for good
    for (;;) {
        std::optional<UiTaskQueue::Task> task;
        try {
            task = _ui_queue->try_take();
        } catch (...) {
            break;  // the queue itself failed: try again on the next run
        }
        if (!task) break;
        try {
            (*task)();
        } catch (...) {
            // One failing task must not keep the ones behind it from running.
            const std::string report = failure_report(std::current_exception(), {"_pump_ui_queue"});
            std::fprintf(stderr, "%s\n", report.c_str());
            std::fflush(stderr);
        }
    }
    try {
        after(UI_PUMP_INTERVAL_MS, [this] { _pump_ui_queue(); }, "_pump_ui_queue");
    } catch (const std::exception&) {
        // No memory for the next timer: the pump stops, as it does when closing.
    }
}

void RuzovaZorazudPanel::_queue_processing_status(const QString& key, double progress, TextArgs values) {
    _post_ui([this, key, progress, values = std::move(values)] {
        // A late report of a job that has ended must not overwrite its final status.
        if (!_processing) return;
        FormatArgs args;
        for (const auto& [name, value] : values) args.emplace(name, value.toStdString());
        const std::string text = format_text(_tr(key).toStdString(), args);
        if (status_label) status_label->setText(QString::fromStdString(text));
        _set_progress_target(progress);
    });
}

}  // namespace orv
