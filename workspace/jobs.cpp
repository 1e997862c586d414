// Upscale jobs: the upscale button copies the photo, locks the editor and, 120 ms later, starts a
// worker thread that runs the tiled upscaler; the result comes back through the UI task queue.
// The cancel button asks the worker to stop, through the cancel flag between tiles and the run
// options' terminate flag during a tile.
#include "workspace/panel.h"

#include "core/failure_report.h"
#include "core/text_format.h"
#include "engine/model_location.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "engine/tiler.h"
#include "engine/transparency.h"
#include "processing/upscale_road.h"
#include "i18n/dialogs.h"
#include "core/program_folders.h"
#include "processing/worker_priority.h"
#include "core/paths.h"

#include <QLabel>
#include <QPushButton>
#include <thread>

namespace orv {
namespace fs = std::filesystem;

namespace {
constexpr int LAUNCH_DELAY_MS = 120;

fs::path sharpen_model_directory() { return orv_ai_directory(APPDATA_DIRECTORY); }

// The model's path as the message names it, in Windows' spelling on every platform.
std::string windows_spelling(const fs::path& path) {
    QString text = path_to_qstring(path);
    text.replace('/', '\\');
    return text.toStdString();
}

bool is_cancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SharpenCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace

bool RuzovaZorazudPanel::_ai_runtime_loaded() const { return onnx_runtime_status().loaded; }

SharpenSession& RuzovaZorazudPanel::_get_sharpen_session() {
    if (!_sharpen_session) {
        // The model path was resolved on the interface thread when the job started.
        _sharpen_session = _session_opener(_sharpen_model, sharpen_intra_op_threads(std::thread::hardware_concurrency()));
        if (!_sharpen_session) throw std::runtime_error("no session could be built for the model");
    }
    return *_sharpen_session;
}

UpscaleOutcome RuzovaZorazudPanel::_run_upscale_road(const QImage& image, double factor, bool with_base) {
    SharpenSession& session = _get_sharpen_session();
    const std::shared_ptr<Ort::RunOptions> run_options = _run_options;
    if (!run_options) throw std::logic_error("an upscale runs without run options");
    const SharpenProgress progress = [this](std::string_view key, int value, int done, int total) {
        _queue_processing_status(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), value,
                                 {{"done", QString::number(done)}, {"total", QString::number(total)}});
    };
    return run_upscale(session, image, factor, _cancel_requested, *run_options, progress, with_base);
}

QImage RuzovaZorazudPanel::_run_sharpen(const QImage& image, double factor) {
    return _run_upscale_road(image, factor, false).ai;
}

void RuzovaZorazudPanel::_start_sharpen() {
    if (_processing || _closing || _reading_photo || !_model_dialog.isNull() || original_image.isNull()) return;
    if (!_ai_runtime_loaded()) {
        show_error(this, _tr("ai_runtime_missing").toStdString(), _tr("ai_runtime_missing_message").toStdString());
        return;
    }
    _sharpen_model = _resolve_sharpen_model_path(sharpen_model_directory());
    if (!fs::is_regular_file(_sharpen_model)) {
        // The dialog names where the model goes and offers to put it there; a successful install
        // starts this upscale again.
        _offer_model_install(QString::fromStdString(windows_spelling(orv_ai_path(sharpen_model_directory()))));
        return;
    }
    const auto [factor, limited] = _effective_factor(original_image.width(), original_image.height());
    _limited_size = limited;
    // Photos are RGB888, or RGBA8888 with transparency (engine/transparency.h): both as they are.
    const QImage copy = is_translucent(original_image) ? original_image : original_image.convertToFormat(QImage::Format_RGB888);
    _processing = true;
    _cancel_requested = false;
    _run_options = std::make_shared<Ort::RunOptions>();
    _set_editor_enabled(false);
    if (cancel_button) cancel_button->setEnabled(true);
    _start_progress(_tr("sharpen_preparing"));
    after(LAUNCH_DELAY_MS, [this, copy, factor] { _launch_sharpen_worker(copy, factor); }, "_launch_sharpen_worker");
}

void RuzovaZorazudPanel::_launch_sharpen_worker(QImage copy, double factor) {
    if (!_processing) return;
    try {
        std::thread([this, copy, factor] { _sharpen_worker(copy, factor); }).detach();
    } catch (...) {
        // No thread, no job: end it now instead of leaving the editor locked for good.
        _finish_sharpen({}, {}, factor, std::current_exception());
    }
}

void RuzovaZorazudPanel::_sharpen_worker(QImage copy, double factor) {
    lower_worker_thread_priority();
    UpscaleOutcome outcome;
    std::exception_ptr error;
    try {
        std::lock_guard lock(_work_lock);
        outcome = _run_upscale_road(copy, factor, true);
    } catch (...) {
        error = std::current_exception();  // whatever it is: the finish reports it
    }
    _post_ui([this, result = outcome.ai, base = outcome.base, factor, error] { _finish_sharpen(result, base, factor, error); });
}

void RuzovaZorazudPanel::_finish_sharpen(QImage result, QImage base, double, std::exception_ptr error) {
    _processing = false;
    _set_editor_enabled(true);
    if (cancel_button) cancel_button->setEnabled(false);

    if (error && is_cancellation(error)) {
        _cancel_requested = false;
        _stop_progress(false);
        if (status_label) status_label->setText(_tr("cancelled"));
        return;
    }
    if (error || result.isNull() || base.isNull()) {
        _stop_progress(false);
        std::string reason = _tr("unknown_error").toStdString();
        if (error) {
            reason = exception_message(error);
            if (reason.empty()) reason = exception_type_name(error);
        }
        const std::string message = format_text(_tr("processing_failed_message").toStdString(), {{"error", reason}});
        show_error(this, _tr("processing_failed_title").toStdString(), message);
        if (status_label) status_label->setText(_tr("photo_ready"));
        return;
    }

    _stop_progress(true);
    _sharpened = result;
    _sharp_base = base;
    _forget_strength_result();  // a mix of the previous result must not land on this one
    _apply_strength();
    tool_mode.set(_tr("preview_result"));
    if (status_label) {
        const std::string text = format_text(_tr(_limited_size ? "sharpen_size_limited" : "sharpen_done").toStdString(),
                                             {{"w", std::to_string(result.width())}, {"h", std::to_string(result.height())}});
        status_label->setText(QString::fromStdString(text));
    }
    _render_canvas();
}

void RuzovaZorazudPanel::_cancel_sharpen() {
    if (!_processing || _cancel_requested) return;
    _cancel_requested = true;
    try {
        if (_run_options) _run_options->SetTerminate();
    } catch (...) {
    }
    if (cancel_button) cancel_button->setEnabled(false);
    if (status_label) status_label->setText(_tr("cancelling"));
}

}  // namespace orv
