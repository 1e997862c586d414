// Upscale jobs: the upscale button copies the photo, locks the editor and, 120 ms later, starts a
// worker thread that runs the tiled upscaler; the result comes back through the UI task queue.
// The cancel button asks the worker to stop, through the cancel flag between tiles and the run
// options' terminate flag during a tile.
#include "workspace/panel.h"

#include "core/failure_report.h"
#include "core/text_format.h"
#include "model/model_location.h"
#include "pixels/rgb_picture.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "engine/tiler.h"
#include "picture/transparency.h"
#include "processing/upscale_road.h"
#include "i18n/dialogs.h"
#include "core/paths.h"
#include "engine/size_policy.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <thread>

namespace orv {
namespace fs = std::filesystem;

namespace {
constexpr int LAUNCH_DELAY_MS = 120;

// The model's path as the message names it: with the platform's own separators, as the user's
// file manager shows it.
std::string native_spelling(const fs::path& path) {
    return QDir::toNativeSeparators(path_to_qstring(path)).toStdString();
}

// Stops a run of the model in progress: it then ends with an error, which the tiler turns into
// SharpenCancelled. The runtime may refuse (an error status); the cancel flag, checked before
// every tile, still ends the job.
void terminate_run(Ort::RunOptions& run_options) noexcept {
    try {
        run_options.SetTerminate();
    } catch (const std::exception&) {
    }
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

bool RuzovaZorazudPanel::_visual_cpp_runtime_missing() const {
    return !onnx_runtime_status().missing_visual_cpp_dlls.empty();
}

void RuzovaZorazudPanel::_show_ai_runtime_missing() {
    const std::string message =
        _visual_cpp_runtime_missing()
            ? format_text(_tr("visual_cpp_runtime_missing_message").toStdString(),
                          {{"address", std::string(VISUAL_CPP_RUNTIME_ADDRESS)}})
            : _tr("ai_runtime_missing_message").toStdString();
    show_error(this, _tr("ai_runtime_missing").toStdString(), message);
}

SharpenSession& RuzovaZorazudPanel::_get_sharpen_session() {
    if (!_sharpen_session) {
        // The model path was resolved on the interface thread when the job started.
        _sharpen_session = _session_opener(_sharpen_model, sharpen_intra_op_threads(std::thread::hardware_concurrency()));
        if (!_sharpen_session) throw std::runtime_error("no session could be built for the model");
    }
    return *_sharpen_session;
}

QImage RuzovaZorazudPanel::_run_sharpen(const QImage& image, double factor) {
    SharpenSession& session = _get_sharpen_session();
    const std::shared_ptr<Ort::RunOptions> run_options = _run_options;
    if (!run_options) throw std::logic_error("an upscale runs without run options");
    const SharpenProgress progress = [this](std::string_view key, int value, int done, int total) {
        _queue_processing_status(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), value,
                                 {{"done", QString::number(done)}, {"total", QString::number(total)}});
    };
    return run_upscale(session, image, factor, _cancel_requested, *run_options, progress, false).ai;
}

void RuzovaZorazudPanel::_start_sharpen() {
    if (busy() || original_image.isNull()) return;
    if (!_ai_runtime_loaded()) {
        _show_ai_runtime_missing();
        return;
    }
    _sharpen_model = _resolve_sharpen_model_path(_model_directory);
    if (!fs::is_regular_file(_sharpen_model)) {
        // The dialog names where the model goes and offers to put it there; a successful install
        // starts this upscale again.
        _offer_model_install(QString::fromStdString(native_spelling(orv_ai_path(_model_directory))));
        return;
    }
    const auto [factor, limited] = _effective_factor(original_image.width(), original_image.height());
    _limited_size = limited;
    // Photos are RGB888, or RGBA8888 with transparency (picture/transparency.h): both as they are,
    // sharing the photo's pixels (nothing changes a picture in place).
    const QImage copy = is_translucent(original_image) ? original_image : as_rgb888(original_image);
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
        _workers.start([this, copy, factor, run_options = _run_options](std::stop_token stop) {
            // The panel going away stops the job as the cancel button would.
            const std::stop_callback on_stop(stop, [this, run_options] {
                _cancel_requested = true;
                terminate_run(*run_options);
            });
            _sharpen_worker(copy, factor);
        });
    } catch (const std::exception&) {
        // No thread, no job: end it now instead of leaving the editor locked for good.
        _finish_sharpen({}, {}, factor, std::current_exception());
    }
}

void RuzovaZorazudPanel::_sharpen_worker(QImage copy, double factor) {
    QImage result;
    QImage base;
    std::exception_ptr error;
    try {
        std::lock_guard lock(_work_lock);
        result = _run_sharpen(copy, factor);
        base = upscale_blend_base(copy, result);
    } catch (...) {
        error = std::current_exception();  // whatever it is (cancel, runtime, memory): the finish reports it
    }
    _post_ui([this, result, base, factor, error] { _finish_sharpen(result, base, factor, error); });
}

void RuzovaZorazudPanel::_finish_sharpen(QImage result, QImage base, double factor, std::exception_ptr error) {
    _processing = false;
    _set_editor_enabled(true);
    if (cancel_button) cancel_button->setEnabled(false);

    if (error && is_cancellation(error)) {
        _cancel_requested = false;
        _stop_progress(false);
        if (status_label) status_label->setText(_tr("cancelled"));
        return;
    }
    // The editor stays locked during a job, so the open photo is still the job's input: a result
    // of another size than the factor gives it is not shown or saved.
    if (!error && !result.isNull() && result.size() != sharpen_result_size(original_image.size(), factor))
        error = std::make_exception_ptr(std::runtime_error("the model's result has the wrong size"));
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
    if (_run_options) terminate_run(*_run_options);
    if (cancel_button) cancel_button->setEnabled(false);
    if (status_label) status_label->setText(_tr("cancelling"));
}

}  // namespace orv
