// Putting the AI model in place from the window: the dialog that an upscale opens when it finds
// no model, and the offer that a dropped .pth or .onnx file (or a link to one) makes. The download and the install
// run on a worker thread (model/model_download.h, model/model_install.h), which hands its
// progress and its outcome back through the UI task queue; the dialog shows them, and its Cancel
// sets the worker's own cancel flag. An install that fails or is cancelled leaves the model as
// it was; one that succeeds goes on with the upscale that asked for it.
#include "workspace/panel.h"

#include "core/failure_report.h"
#include "core/paths.h"
#include "core/text_format.h"
#include "model/model_install.h"
#include "model/model_location.h"
#include "i18n/dialogs.h"
#include "i18n/failure_reasons.h"
#include "workspace/model_install_dialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QUrl>

namespace orv {
namespace fs = std::filesystem;

namespace {
std::string failure_reason(const std::exception_ptr& error) {
    std::string reason = exception_message(error);
    if (reason.empty()) return exception_type_name(error);
    // The network's own words come in whatever language Qt's translation has; its code names
    // the failure in words the error box translates.
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError& download) {
        if (download.network_error() != 0) return with_network_reason(reason, download.network_error());
    } catch (...) {
    }
    return reason;
}
}  // namespace

bool RuzovaZorazudPanel::_is_model_file_name(const QString& file_name) {
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    return suffix == "pth" || suffix == "onnx";
}

void RuzovaZorazudPanel::_offer_model_install(const QString& path_text) {
    const std::string message = format_text(_tr("model_missing_message").toStdString(), {{"path", path_text.toStdString()}});
    _upscale_after_install = true;
    _open_model_dialog(_tr("model_missing"), QString::fromStdString(message), true);
}

void RuzovaZorazudPanel::_offer_dropped_model(ModelSource source) {
    if (busy()) return;
    if (!_ai_runtime_loaded()) {
        // The model is checked by running it, which needs the runtime.
        _show_ai_runtime_missing();
        return;
    }
    // An address is named without a password it may carry.
    const QString shown = source.address.empty()
                              ? QFileInfo(path_to_qstring(source.file)).fileName()
                              : QUrl(QString::fromStdString(source.address)).toDisplayString(QUrl::RemovePassword);
    const std::string question = format_text(_tr("model_drop_message").toStdString(), {{"file", shown.toStdString()}});
    if (!ask_yes_no(this, _tr("model_drop_title").toStdString(), question)) return;
    _upscale_after_install = false;
    _open_model_dialog(_tr("model_drop_title"), QString(), false);
    _install_model(std::move(source));
}

void RuzovaZorazudPanel::_open_model_dialog(const QString& title, const QString& message, bool with_choices) {
    ModelInstallDialog::Texts texts;
    texts.title = title;
    texts.message = message;
    if (with_choices) {
        texts.offer = _tr("model_install_offer");
        texts.source = QString::fromStdString(
            format_text(_tr("model_download_source").toStdString(), {{"address", shown_address(_model_download_address)}}));
        texts.address = _tr("model_address_label");
    }
    texts.download = _tr("model_download_button");
    texts.choose_file = _tr("model_choose_file_button");
    texts.cancel = _tr("cancel_button");
    auto* dialog = new ModelInstallDialog(this, texts);
    // The user's own address, when one is given, goes through the same download and checks as
    // the authors' does.
    dialog->download_clicked = _command("_download_model", [this] {
        if (!_model_dialog) return;
        const QString own = _model_dialog->address();
        _install_model({{}, own.isEmpty() ? _model_download_address : own.toStdString()});
    });
    dialog->choose_file_clicked = _command("_choose_model_file", [this] { _choose_model_file(); });
    dialog->file_dropped = [this](const QString& file) {
        run_guarded([&] { _install_model({qstring_to_path(file), {}}); }, "_install_dropped_model",
                    scheduler().failure_handler());
    };
    dialog->cancel_clicked = _command("_cancel_model_install", [this] { _cancel_model_install(); });
    dialog->setWindowModality(Qt::WindowModal);
    _model_dialog = dialog;
    dialog->show();
}

void RuzovaZorazudPanel::_choose_model_file() {
    if (!_model_dialog || _model_install_cancel) return;
    FileDialogOptions options;
    options.title = _tr("model_file_dialog_title").toStdString();
    options.file_types.push_back({_tr("filetype_model").toStdString(), "*.pth *.onnx"});
    std::optional<fs::path> chosen;
    try {
        chosen = ask_open_filename(_model_dialog, options);
    } catch (...) {
        const std::string message = format_text(_tr("file_dialog_open_failed_message").toStdString(),
                                                {{"error", failure_reason(std::current_exception())}});
        show_error(_model_dialog, _tr("file_dialog_open_failed_title").toStdString(), message);
        return;
    }
    if (chosen && _model_dialog) _install_model({*chosen, {}});
}

void RuzovaZorazudPanel::_install_model(ModelSource source) {
    if (!_model_dialog || _model_install_cancel) return;  // one install at a time, always in the dialog
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _model_install_cancel = cancel;
    _model_dialog->show_working(_tr(source.address.empty() ? "model_installing" : "model_downloading"), -1);
    try {
        _workers.start([this, source, target = orv_ai_path(_model_directory), cancel](std::stop_token stop) {
            // The panel going away stops the install as its Cancel would.
            const std::stop_callback on_stop(stop, [cancel] { *cancel = true; });
            _model_install_worker(source, target, cancel);
        });
    } catch (const std::exception&) {
        _model_install_done(std::current_exception());
    }
}

void RuzovaZorazudPanel::_model_install_worker(ModelSource source, fs::path target, std::shared_ptr<std::atomic<bool>> cancel) {
    std::exception_ptr error;
    try {
        if (source.address.empty()) {
            install_model_file(source.file, target, cancel.get());
        } else {
            int shown = -2;  // the percentage last posted; -1: the size is not known
            const auto progress = [&](std::int64_t received, std::int64_t total) {
                const int percent = total > 0 ? int(std::min<std::int64_t>(100, received * 100 / total)) : -1;
                if (percent == shown) return;  // one task per step, not one per packet
                shown = percent;
                _post_ui([this, percent] { _model_install_progress("model_downloading", percent); });
            };
            const auto downloaded = [this] { _post_ui([this] { _model_install_progress("model_installing", -1); }); };
            install_model_from_address(source.address, target, progress, downloaded, *cancel);
        }
    } catch (...) {
        error = std::current_exception();  // whatever it is: the finish reports it
    }
    _post_ui([this, error] { _model_install_done(error); });
}

void RuzovaZorazudPanel::_model_install_progress(const QString& key, int percent) {
    // A late report must not overwrite the cancelling state or reach a closed dialog.
    if (!_model_dialog || !_model_install_cancel || _model_install_cancel->load()) return;
    _model_dialog->show_working(_tr(key), percent);
}

void RuzovaZorazudPanel::_model_install_done(std::exception_ptr error) {
    const bool cancelled = _model_install_cancel && _model_install_cancel->load();
    _model_install_cancel.reset();
    if (_closing) return;
    if (!error) {
        // A session built from an earlier model must not outlive it. No job runs during an
        // install (the dialog and the drop both wait for the editor), so the worker holds none.
        _sharpen_session.reset();
        const bool upscale = _upscale_after_install && !cancelled;
        _close_model_dialog();
        if (status_label) status_label->setText(_tr("model_installed"));
        if (upscale) _start_sharpen();
        return;
    }
    // After a failure the upscale's dialog offers its choices again; otherwise it is over.
    const bool offer_again = _upscale_after_install && !cancelled && _model_dialog;
    if (offer_again)
        _model_dialog->show_choices();
    else
        _close_model_dialog();
    if (cancelled) return;  // asked for: no box
    const std::string message =
        format_text(_tr("model_install_failed_message").toStdString(), {{"error", failure_reason(error)}});
    show_error(offer_again ? static_cast<QWidget*>(_model_dialog) : this, _tr("model_install_failed_title").toStdString(),
               message);
}

void RuzovaZorazudPanel::_cancel_model_install() {
    if (!_model_install_cancel) {
        _close_model_dialog();  // nothing runs: the dialog closes, nothing else changes
        return;
    }
    if (_model_install_cancel->exchange(true)) return;  // asked already
    if (_model_dialog) _model_dialog->show_cancelling(_tr("cancelling"));
}

void RuzovaZorazudPanel::_close_model_dialog() {
    if (!_model_dialog) return;
    ModelInstallDialog* dialog = _model_dialog;
    _model_dialog = nullptr;
    const bool was_active = dialog->isActiveWindow();
    dialog->hide();
    dialog->deleteLater();
    // The window under it is not made active by every system: the keyboard focus would be nowhere
    // and a screen reader silent. It goes back to the control that had it (the upscale button).
    QWidget* top = window();
    if (!was_active || !top || !top->isVisible() || _closing) return;
    top->activateWindow();
    (top->focusWidget() ? top->focusWidget() : top)->setFocus(Qt::OtherFocusReason);
}

}  // namespace orv
