// The editor panel: the state every editing operation shares, the main window's controls, and
// the operations behind them (opening, preview, upscale jobs, strength, saving).
//
// The panel is the base of the application root DarodoZidoredIru, a QWidget that is the main
// window. What the panel needs from the root (translations, the application's own commands,
// timers) it asks through the virtual hooks below, so that tests can run the panel with a small
// root of their own and a ManualScheduler.
//
// Access: public are the operations, fields and widgets the design names (the root, other parts
// and tests use them by those names), the timers, busy(), and the opened photo's metadata and
// orientation (EditorState). Protected is what only the root needs. Everything else is private
// (PanelWorkState included); tests and the preview benchmark reach it through one door,
// PanelTestAccess (tests/workspace/panel_test_access.h).
//
// Threads and who owns what:
//   interface thread ...... every operation and field, unless marked otherwise below; it owns the
//                           widgets, the editor state (EditorState, PanelWorkState) and the timers.
//   worker threads ........ started only through _workers (processing/worker_threads.h), which
//                           stops and joins them when the panel goes: the upscale (_sharpen_worker),
//                           a mix (_blend_worker), a preview fit (_fit_worker), the photo reader
//                           (opening.cpp) and the model install (_model_install_worker). A worker
//                           gets copies of what it needs, never touches a widget, and hands its
//                           result back through _ui_queue, the only way back to the interface. It
//                           touches only the fields of the groups "shared with workers" and
//                           "upscale worker only" below.
//   helpers ............... resampling, mixing and PNG compression (a worker's, or the saving on
//                           the interface thread) are spread over helper threads (pixels/parallel.h,
//                           picture/png_encoder.h) that end before the call that started them returns.
//   not the panel's ....... ONNX Runtime's own threads, the bulk memory cache's expirer
//                           (pixels/bulk_memory.h, one per process) and Qt's (image decoding, the
//                           network); none of them reaches the panel.
//   closing ............... the root's _close_application deletes the widgets later (their
//                           QPointers read null then) and ends the process at once; workers still
//                           running end with it (the panel's destructor does not run then).
//
// Which file holds what:
//   construction, timers, busy ........... panel.cpp
//   state and layout, language, _command . layout.cpp (grids in layout_grid.cpp, colours in theme.cpp)
//   UI task queue, progress .............. ui_queue.cpp, progress.cpp
//   output size .......................... size_card.cpp (the card's widgets: layout.cpp)
//   upscale jobs ......................... jobs.cpp (the road itself: processing/upscale_road.h)
//   strength ............................. strength.cpp (one mix at a time: processing/newest_request_gate.h)
//   opening (dialog, reading on a worker)  opening.cpp, with its error box and the drops
//   model install (no model, model drops)  model_setup.cpp (its dialog: model_install_dialog.cpp)
//   preview .............................. preview.cpp (the drawing widget: canvas.cpp)
//   saving ............................... saving.cpp
//   keyboard shortcuts ................... shortcuts.cpp (Esc, Ctrl+0, Ctrl+1, Ctrl+Enter, F1, tool tips), opening.cpp
//                                          (Ctrl+S); Ctrl+O is bound by the root; the preview's arrows: preview.cpp
//   Tab order, focus ring, names ......... keyboard.cpp (the ring: focus_ring.cpp)
#pragma once

#include "core/scheduler.h"
#include "metadata/metadata.h"
#include "model/model_download.h"
#include "processing/newest_request_gate.h"
#include "processing/worker_threads.h"
#include "workspace/canvas.h"
#include "workspace/variable.h"

#include <QImage>
#include <QImageIOHandler>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class QFrame;
class QProgressBar;
class QMimeData;
class QDragEnterEvent;
class QDropEvent;
class QScrollArea;

namespace Ort {
struct RunOptions;
}

namespace orv {

class SharpenSession;
class UiTaskQueue;
class SegmentedButton;
class ModelInstallDialog;

// Named values filled into a translated text's placeholders ({done}, {total}, {w}, ...).
using TextArgs = std::map<std::string, QString, std::less<>>;

// The editor state that other parts of the program name, as _init_object_remover_state starts
// it: plain values, started over by one assignment so that none is missed. The panel derives from
// it, so these are the panel's own fields. Interface thread only: workers get copies of the
// pictures they need and hand results back through the UI task queue.
struct EditorState {
    QImage original_image;   // null: no photo open
    QImage result_image;     // null: nothing to show as result or save
    std::optional<std::filesystem::path> source_path;
    PictureMetadata source_metadata;  // the opened photo's, read with it; results carry it
    // How the opened photo's orientation tag turns it for viewers; the preview shows the photo and
    // its results turned so, while their pixels stay as stored (results keep the tag).
    QImageIOHandler::Transformations _photo_orientation = QImageIOHandler::TransformationNone;
    QImage _sharpened;       // the raw AI result
    QImage _sharp_base;      // the photo enlarged bicubically to the AI result's size
    bool _limited_size = false;
    bool _processing = false;        // an upscale job runs; the editor is locked
    bool _closing = false;
    bool _file_dialog_open = false;
    // Preview: the picture on the canvas and the 100 % view's place.
    QImage _canvas_photo;
    std::optional<std::pair<double, double>> _pan_center;
    // The 100 % view's place between renders: the centre the last render stored in _pan_center
    // with the upright size of its picture, and the centre last chosen by moving _pan_center
    // (a drag) with the size of the picture it was chosen on.
    struct PanPlace {
        QSize shown_picture;
        std::pair<double, double> shown_centre;
        QSize chosen_picture;
        std::pair<double, double> chosen_centre;
    };
    std::optional<PanPlace> _pan_place;
    struct PanStart {
        int pointer_x, pointer_y;
        double centre_x, centre_y;
    };
    std::optional<PanStart> _pan_start;
    // Estimated progress of the running job.
    double _progress_value = 0.0;
    double _progress_target = 0.0;
    // Pending timers (0: none).
    TimerHandle _progress_job = 0;
    TimerHandle _render_job = 0;
    TimerHandle _blend_job = 0;
};

// The panel's own working state, started over with EditorState. A private base of the panel: only
// the panel's files (and tests, through PanelTestAccess) see it. Interface thread only.
struct PanelWorkState {
    // The fitted view of a large picture is resampled on a worker thread, so that the interface
    // never waits for it; until it arrives a nearest-neighbour reduction of the same size stands in.
    struct FitPicture {
        qint64 source = 0;  // cacheKey() of the picture it shows
        QImage shown;       // displayable, at the fitted size
    };
    // What a photo being read has taken from the window, given back if the reading fails.
    struct ReadingState {
        std::vector<std::pair<QPointer<QWidget>, bool>> disabled;  // controls and their state before
        QString status;
    };

    // Strength: which mix result_image shows, and which mixes on their way still count.
    std::uint64_t _strength_generation = 0;  // mixes started under another generation are dropped
    std::optional<double> _result_amount;     // the amount result_image shows; none: not a mix of _sharpened
    NewestRequestGate _blend_gate;            // one mix at a time; the newest slider value waits
    // Preview fits of large pictures.
    std::vector<FitPicture> _fit_cache;                   // the last two fits (photo and result)
    NewestRequestGate _fit_gate;                          // one fit thread at a time
    std::optional<std::pair<qint64, QSize>> _fit_wanted;  // the fit the last render waits for
    // Opening: a photo is being decoded; opening, upscaling and saving wait.
    bool _reading_photo = false;
    ReadingState _reading_state;
    // Where the keyboard focus goes back to once its control is switched on again (null: nowhere).
    QPointer<QWidget> _focus_return;
    // Whether a successful model install goes on with the upscale that opened its dialog.
    bool _upscale_after_install = false;
};

class RuzovaZorazudPanel : public QWidget, public EditorState, private PanelWorkState {
public:
    // A slider row's entry in the re-labelling registry.
    struct SliderEntry {
        DoubleVar* variable;
        QPointer<QLabel> label;  // the value label at the right end of the row's title line (null once destroyed)
        QString format;    // language key of the value text; its text holds {value}
    };

    explicit RuzovaZorazudPanel(Scheduler& scheduler, QWidget* parent = nullptr);
    ~RuzovaZorazudPanel() override;

    // ---- What the panel needs from the application root -------------------------------------
    virtual QString _tr(const QString& key) const = 0;
    virtual QString _canonical_text(const QString& text) const = 0;
    virtual QString _language_setting(const QString& key, const QString& fallback) const = 0;
    virtual QString app_title() const = 0;
    virtual bool integrated_mode() const = 0;
    virtual std::optional<QString> output_path() const = 0;
    virtual QWidget* _build_language_flag_bar(QWidget* parent) = 0;
    virtual void open_help_page() = 0;
    virtual void _close_application() = 0;
    virtual void _ensure_main_window_maximized() = 0;
    // Composes the application title for the current language, stores it and returns it; the
    // root recomposes it from the catalogs, this default only returns app_title().
    virtual QString _refresh_app_title() { return app_title(); }

    // Timers on the interface thread (delegates to the scheduler given at construction).
    TimerHandle after(int ms, std::function<void()> fn, std::string place = "timer");
    TimerHandle after_idle(std::function<void()> fn, std::string place = "idle");
    void after_cancel(TimerHandle handle);

    // ---- State and layout ---------------------------------------------------------------------
    void _init_object_remover_state();
    void _build_object_remover_workspace();
    std::optional<QImage> _load_header_logo();
    QString _header_title_text();
    void _build_main_header();
    int _add_slider_row(QWidget* parent, int row, const QString& key, DoubleVar& variable, double from_,
                        double to, int steps, const QString& format_key = "percent_value", int snap = 1,
                        std::function<void(double)> command = {});
    void _refresh_slider_value(const SliderEntry& entry);
    void _build_object_sidebar();
    QStringList _preview_values();
    QStringList _view_values();
    void _build_object_canvas();
    void _set_editor_enabled(bool enabled);
    // Whether the editor is taken: a job runs, the program closes, the open dialog shows, a photo
    // is being read or the model dialog is open. Opening, upscaling and drops wait while it holds.
    bool busy() const;
    void _translate_object_remover_controls();

    // ---- UI task queue and progress ------------------------------------------------------------
    void _post_ui(std::function<void()> task);  // any thread
    void _pump_ui_queue();
    void _queue_processing_status(const QString& key, double progress, TextArgs values);  // any thread
    void _set_progress_value(double value);
    void _set_progress_target(double value);
    void _advance_estimated_progress();
    void _start_progress(const QString& message);
    void _stop_progress(bool completed = false);

    // ---- Output size ----------------------------------------------------------------------------
    QStringList _size_values();
    double _size_factor();
    std::pair<double, bool> _effective_factor(int width, int height);
    void _update_size_info();
    void _size_changed();

    // ---- Upscale jobs ---------------------------------------------------------------------------
    SharpenSession& _get_sharpen_session();                  // upscale worker only
    QImage _run_sharpen(const QImage& image, double factor);  // upscale worker only
    void _start_sharpen();
    void _cancel_sharpen();
    void _launch_sharpen_worker(QImage copy, double factor);
    void _sharpen_worker(QImage copy, double factor);  // worker thread
    void _finish_sharpen(QImage result, QImage base, double factor, std::exception_ptr error);

    // ---- Strength -------------------------------------------------------------------------------
    void _schedule_blend();
    void _apply_strength();
    void _blend_worker(QImage base, QImage ai, double amount, std::uint64_t generation);  // blend thread
    void _blend_done(QImage mixed, double amount, std::uint64_t generation);

    // ---- Opening --------------------------------------------------------------------------------
    void _open_image(const QString& file_name = {});
    void _restore_after_native_dialog();
    QString _load_last_image_directory();
    void _save_last_image_directory(const QString& chosen);
    QString _windows_pictures_directory();
    std::filesystem::path _folderpx1_path();

    // ---- Preview --------------------------------------------------------------------------------
    void _schedule_render();
    void _render_canvas();
    void _view_changed();
    QImage _preview_image();
    void _on_canvas_press(QPoint pointer);
    void _on_canvas_drag(QPoint pointer);
    void _on_canvas_release(QPoint pointer);
    // An arrow key on the focused canvas: moves the 100 % view a step (large: about a canvas) in
    // direction; false when there is nothing to move (the fitted view, no photo).
    bool _on_canvas_arrow_key(QPoint direction, bool large);

    // ---- Saving ---------------------------------------------------------------------------------
    void _save_result();
    bool _is_original_file(const QString& file_name);
    void _warn_original_protected();
    QString _filename_suffix(const QString& key, const QString& fallback);

protected:
    // ---- For the application root -----------------------------------------------------------------
    Scheduler& scheduler() { return scheduler_; }
    // fn as a command for a control: it runs inside the guard that sends an escaped failure to the
    // scheduler's failure handler, so that no failure unwinds through the toolkit.
    std::function<void()> _command(const char* place, std::function<void()> fn);
    // Lets photos and model files be dropped onto the window and binds Ctrl+S to the save
    // button; called once the workspace is built.
    void _bind_editing_shortcuts();
    // Binds Esc (cancel a running upscale), Ctrl+0 (fitted view), Ctrl+1 (100 % view),
    // Ctrl+Enter (upscale, when its button could be pressed) and F1 (the help page); called once
    // the workspace is built.
    void _bind_view_and_cancel_shortcuts();
    // Tab and Shift+Tab visit the controls in the order of _keyboard_stops; Qt also asks here
    // when the focused control is switched off (_rest_focus).
    bool focusNextPrevChild(bool next) override;
    // Whether ONNX Runtime was loaded at start-up; tests substitute the answer.
    virtual bool _ai_runtime_loaded() const;
    // Whether it was not because the Visual C++ runtime it needs is missing; tests substitute
    // the answer.
    virtual bool _visual_cpp_runtime_missing() const;
    // Tells the user in an error box that no photo can be upscaled without the runtime, and what
    // to install: the Visual C++ runtime from Microsoft when that is what is missing, else the
    // program again.
    void _show_ai_runtime_missing();

    // A picture file dropped onto the window opens like one chosen in the open dialog; a .pth or
    // .onnx file, or an http(s) link to one, is offered for installing as the model.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Tests reach the members below through this one door (tests/workspace/panel_test_access.h).
    friend class PanelTestAccess;

    // Cancels the pending callback behind handle, if any, and forgets it (handle becomes 0).
    // Debounced work calls this before scheduling anew.
    void cancel_timer(TimerHandle& handle);

    // ---- Layout, progress ---------------------------------------------------------------------------
    void _build_size_card(QWidget* parent);
    // Shows the translation of key (or what text makes) on widget now and after every language
    // switch (_translated_controls). For controls besides the registries other parts name.
    void _show_translated(QWidget* widget, const QString& key);
    void _show_translated(QWidget* widget, std::function<QString()> text);
    // The keyboard's way through the built workspace: no Tab stop on the scrolling sidebar, the
    // focus ring, the watch that gives the focus back to a control switched on again.
    void _build_keyboard_access();
    // The controls Tab visits, in order, each with the widget that takes the focus for it (a
    // segmented button's selected segment) or nullptr when it cannot take it now.
    std::vector<std::pair<QWidget*, QWidget*>> _keyboard_stops() const;
    // The focused control leaving is switched off: the focus goes back where it was before the
    // last switch-off if that is possible, else to the cancel button while a job offers it, else
    // it waits on the window until leaving is switched on again (_control_enabled).
    void _rest_focus(QWidget* leaving);
    void _control_enabled(QWidget* control);
    // Runs pending layout and redraws the window now ("process pending idle work"); interface thread.
    void _update_idletasks();
    void _cancel_progress_tick();

    // ---- Strength -------------------------------------------------------------------------------
    // Shows the AI result, the base or a finished mix as the result for amount.
    void _show_strength_result(const QImage& picture, double amount);
    // Marks every mix still on its way as out of date (new AI result, new photo).
    void _forget_strength_result();
    // Makes result_image match the slider now, mixing on this thread if need be (before saving).
    void _settle_strength();

    // ---- Opening and shortcuts ------------------------------------------------------------------
    // Opens file_name, or asks for one when it is empty; chosen_by_user remembers its folder.
    void _open_image_from(QString file_name, bool chosen_by_user);
    QString _ask_open_file_name();  // empty when cancelled
    void _adopt_opened_photo(const std::filesystem::path& path, QImage photo, bool chosen_by_user,
                             PictureMetadata metadata = {},
                             QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone);
    // Decodes the photo and reads its metadata and orientation tag on a worker thread; _photo_read
    // takes the outcome on the interface thread.
    void _start_reading_photo(const std::filesystem::path& path, bool chosen_by_user);
    void _photo_read(const std::filesystem::path& path, QImage photo, bool chosen_by_user, std::exception_ptr error,
                     PictureMetadata metadata = {},
                     QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone);
    // An error box whose message's {error} is filled with the failure's text.
    void _show_error_box(const QString& title_key, const QString& message_key, std::exception_ptr error);
    // The first local file of a drop, if any.
    bool _dropped_file(const QMimeData* mime, QString* file_name) const;
    // The first http:// or https:// link of a drop that names a model file (.pth, .onnx), if any.
    bool _dropped_model_address(const QMimeData* mime, std::string* address) const;
    // Shows the view named by key ("view_fit", "view_100") as a click on its segment would.
    void _show_view(const QString& key);
    // The tool tips of the buttons and view choices that have keys: their text and their keys.
    void _refresh_shortcut_tips();

    // ---- Model install ----------------------------------------------------------------------------
    // Where an install takes the model from: a file, or (when address is set) a download.
    struct ModelSource {
        std::filesystem::path file;
        std::string address;
    };
    // The dialog of an upscale that found no model (path_text: where the model goes, as the
    // message names it); a successful install starts that upscale.
    void _offer_model_install(const QString& path_text);
    // Asks whether a dropped model file, or the file a dropped link names, should be installed,
    // and installs it.
    void _offer_dropped_model(ModelSource source);
    static bool _is_model_file_name(const QString& file_name);
    // Opens the install dialog; message may be empty, and without choices it only shows progress.
    void _open_model_dialog(const QString& title, const QString& message, bool with_choices);
    void _choose_model_file();
    // Starts the install worker; the dialog shows its progress.
    void _install_model(ModelSource source);
    void _model_install_worker(ModelSource source, std::filesystem::path target,
                               std::shared_ptr<std::atomic<bool>> cancel);  // install thread
    void _model_install_progress(const QString& key, int percent);
    void _model_install_done(std::exception_ptr error);
    // The dialog's Cancel: closes it, or asks the running install to stop.
    void _cancel_model_install();
    void _close_model_dialog();

    // ---- Preview --------------------------------------------------------------------------------
    // Replaces the canvas' items by the failure text and names the error in the status label.
    void _show_render_failure(std::exception_ptr error);
    // spare: the picture shown before, whose memory is reused when it has the size and nobody else holds it.
    QImage _fitted_picture(const QImage& picture, QSize size, QImage& spare);
    void _fit_worker(QImage picture, QSize size);  // fit thread
    void _fit_done(qint64 source, QSize size, QImage shown, std::exception_ptr error);

    // ---- Saving ---------------------------------------------------------------------------------
    // True when file does not exist yet or the user agrees to replace it.
    bool _confirm_overwrite(const std::filesystem::path& file);
    // The save dialog until a name that is not the opened photo is chosen; none when cancelled.
    std::optional<std::filesystem::path> _ask_save_file_name(const QString& proposed);

    // =============================================================================================
    // Fields besides EditorState and PanelWorkState, grouped by the threads that touch them. Names
    // other parts of the program use are public, what only the root needs is protected, the rest
    // is private to the panel's own files.

    // ---- Set while the window is built, then only read (interface thread) -----------------------
    Scheduler& scheduler_;

protected:
    // Where the header logo "l.png" is looked up: the program's folder (the root sets it).
    std::filesystem::path _resource_directory;
    // Where the model is looked up and installed: ORV_AI_DIR, which the root sets; until then the
    // same folder under APPDATA_DIRECTORY as it is at construction. The model file itself is
    // orv_ai_path of it (ORV_AI_PATH).
    std::filesystem::path _model_directory;

    // ---- Interface thread only --------------------------------------------------------------------
public:
    // Toolkit variables bound to their controls; _init_object_remover_state sets their values and
    // keeps the bindings.
    StringVar tool_mode;
    StringVar view_mode;
    DoubleVar strength_var{100.0};
    StringVar size_mode;
    // The re-labelling registries that the language switch reads, filled while the workspace is
    // built (a destroyed widget reads null).
    std::vector<std::pair<QPointer<QWidget>, QString>> _i18n_widgets;
    std::vector<SliderEntry> _slider_rows;
    std::vector<QPointer<QWidget>> _editor_widgets;

private:
    // Every other control that shows a translated text, with how to make its text: registered
    // when the control is built (_show_translated), so that the language switch re-labels each.
    struct TranslatedControl {
        QPointer<QWidget> widget;
        std::function<QString()> text;
    };
    std::vector<TranslatedControl> _translated_controls;
    // Model install: the open dialog (null: none; upscaling and drops wait while it is open), and
    // where a download comes from (tests point it at a server of their own).
    QPointer<ModelInstallDialog> _model_dialog;
    std::string _model_download_address = MODEL_RELEASE_URL;

    // ---- Shared with workers ----------------------------------------------------------------------
public:
    // The queue locks itself: any thread posts, the interface drains. The pointer is replaced only
    // when the editor state is set up, before any worker runs.
    std::unique_ptr<UiTaskQueue> _ui_queue;
    // Atomic: written by the interface (start, cancel), read by the upscale worker between tiles.
    std::atomic<bool> _cancel_requested{false};
    // The job's run options: the interface replaces the pointer only while no job runs, before the
    // worker starts (which takes its own reference); during a run the interface sets the
    // terminate flag, which the runtime reads from any thread.
    std::shared_ptr<Ort::RunOptions> _run_options;
    // Held by the upscale worker for its whole run; no other code takes it.
    std::recursive_mutex _work_lock;

private:
    // The running model install's cancel flag (null: no install runs): the interface makes a new
    // one for every install and sets it on Cancel; the install worker holds its own reference and
    // reads it.
    std::shared_ptr<std::atomic<bool>> _model_install_cancel;
    // Written by the interface before it starts the upscale worker and read by that worker; no
    // job runs while they change (starting the thread orders the write before the read).
    std::filesystem::path _sharpen_model;
    // Builds the session on the upscale worker (open_upscale_session); tests substitute sessions
    // they control.
    std::function<std::shared_ptr<SharpenSession>(const std::filesystem::path& model, int threads)> _session_opener;

    // ---- Upscale worker only, under _work_lock ------------------------------------------------------
public:
    // Built and reused by the upscale worker; the interface drops it only while no job runs: when
    // the editor state is set up, and after a model was installed.
    std::shared_ptr<SharpenSession> _sharpen_session;

    // ---- Widgets (interface thread; owned by Qt's parent chain) ------------------------------------
    // Null until built, and null again once Qt destroyed the widget (the start-up failure screen
    // replaces the workspace, closing deletes it): each is a QPointer, so none can dangle.
public:
    QPointer<QFrame> header;
    QPointer<QLabel> app_name_label;
    QPointer<QLabel> logo_label;
    std::optional<QImage> _logo_image;
    QPointer<QPushButton> help_button;
    QPointer<QWidget> main_language_bar;
    QPointer<QPushButton> open_button;
    QPointer<QLabel> ai_app_label;
    QPointer<QPushButton> back_button;
    StringVar sidebar_title_text_var;
    StringVar sidebar_description_text_var;
    QPointer<SegmentedButton> tool_selector;
    QPointer<SegmentedButton> view_selector;
    QPointer<QLabel> view_hint_label;
    QPointer<QLabel> size_title;
    QPointer<SegmentedButton> size_selector;
    QPointer<QFrame> size_card;
    QPointer<QLabel> size_label_original;
    QPointer<QLabel> size_value_original;
    QPointer<QLabel> size_label_result;
    QPointer<QLabel> size_value_result;
    QPointer<QLabel> size_note_label;
    QPointer<QPushButton> remove_button;  // the upscale button
    QPointer<QPushButton> cancel_button;
    QPointer<QPushButton> save_button;
    QPointer<QLabel> status_label;
    QPointer<QLabel> workspace_title_label;
    QPointer<QLabel> progress_text_label;
    QPointer<QLabel> progress_percent_label;
    QPointer<QProgressBar> progress_bar;
    QPointer<CanvasWidget> canvas;
    // Containers of the layout, for the language switch.
    QPointer<QWidget> top_actions;
    QPointer<QFrame> sidebar_host;
    QPointer<QScrollArea> sidebar;
    QPointer<QWidget> back_frame;  // integrated mode only
    QPointer<QFrame> work;
    QPointer<QWidget> workspace_header;
    QPointer<QFrame> canvas_card;

private:
    QPointer<QSlider> strength_slider;
    QPointer<QLabel> sidebar_title_label;
    QPointer<QLabel> sidebar_description_label;

    // ---- The owner of every worker thread (interface thread) ----------------------------------------
    // Upscale, mix, fit, photo reading and model install all start here; the destructor stops
    // and joins them before any member they use goes away.
    WorkerThreads _workers;
};

}  // namespace orv
