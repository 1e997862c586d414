/*
 * Builds the panel with its folders, UI task queue and session opener, passes every timer call on
 * to the scheduler it was given, and gathers the flags that lock the editor into busy().
 */
#include "workspace/panel.h"

#include "core/folders.h"
#include "core/program_folders.h"
#include "model/model_location.h"
#include "processing/ui_task_queue.h"
#include "processing/upscale_road.h"

namespace orv {

// The scheduler is kept by reference, so it must outlive the panel.
RuzovaZorazudPanel::RuzovaZorazudPanel(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), _resource_directory(_runtime_base_directory()),
      _model_directory(orv_ai_directory(APPDATA_DIRECTORY)),
      _ui_queue(std::make_unique<UiTaskQueue>()), _session_opener(open_upscale_session) {}

RuzovaZorazudPanel::~RuzovaZorazudPanel() {
    // First of all: the workers use the members below, which are destroyed after this body.
    _workers.stop_and_join();
}

TimerHandle RuzovaZorazudPanel::after(int ms, std::function<void()> fn, std::string place) {
    return scheduler_.after(ms, std::move(fn), std::move(place));
}

TimerHandle RuzovaZorazudPanel::after_idle(std::function<void()> fn, std::string place) {
    return scheduler_.after_idle(std::move(fn), std::move(place));
}

void RuzovaZorazudPanel::after_cancel(TimerHandle handle) { scheduler_.after_cancel(handle); }

bool RuzovaZorazudPanel::busy() const {
    // The model dialog counts through its QPointer, so a dialog Qt has already deleted reads null
    // and no longer holds the editor.
    return _processing || _closing || _file_dialog_open || _reading_photo || !_model_dialog.isNull();
}

// Zeroing the handle marks the timer as gone, so a later call that tests or cancels it finds
// nothing pending.
void RuzovaZorazudPanel::cancel_timer(TimerHandle& handle) {
    scheduler_.after_cancel(handle);  // a handle that already ran, or 0, is ignored
    handle = 0;
}

}  // namespace orv
