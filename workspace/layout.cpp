// The editor's state and the main window's three regions: header band, scrolling sidebar with
// every control, and the work area with progress and preview canvas.
#include "workspace/panel.h"

#include "core/rounding.h"
#include "core/text_format.h"
#include "processing/ui_task_queue.h"
#include "workspace/layout_grid.h"
#include "workspace/segmented_button.h"
#include "workspace/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

namespace orv {
namespace {

constexpr int LOGO_WIDTH = 195;
constexpr int LOGO_HEIGHT = 57;
constexpr int LABEL_MIN_HEIGHT = 28;  // a label is never lower than one control line
constexpr int SIDEBAR_WRAP = 275;
constexpr int SIDEBAR_WIDTH = 330;
constexpr int SIDEBAR_SCROLLBAR_WIDTH = 16;  // the scroll bar style's width; the bar is always shown
constexpr int SIDEBAR_CONTROL_PAD = 18;      // buttons and selectors keep this much on either side
// The width a control of the sidebar's column has between its pads.
constexpr int SIDEBAR_COLUMN_WIDTH = SIDEBAR_WIDTH - SIDEBAR_SCROLLBAR_WIDTH - 2 * SIDEBAR_CONTROL_PAD;
// fit_caption tries pixel sizes from this one down to CAPTION_MIN_PIXELS against
// SIDEBAR_COLUMN_WIDTH. With the values here, that width is 330 − 16 − 2 × 18 = 278 px.
constexpr int CAPTION_PIXELS = 28;
// The smallest size fit_caption tries. If the text is wider than the column even at this size, the
// loop ends with the font left at 14 px.
constexpr int CAPTION_MIN_PIXELS = 14;

// The layout adds no margin and no spacing of its own, so the only room around a widget is the pad
// given where it is placed.
QGridLayout* new_grid(QWidget* owner) {
    auto* layout = new QGridLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The object name is also what theme::frame_style receives. Qt paints a style sheet's fill and
// border for the frame only when the styled-background attribute is set.
QFrame* new_frame(QWidget* parent, const QString& name, const QString& fill, int radius = 0, int border_width = 0,
                  const QString& border = {}) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(theme::frame_style(name, fill, radius, border_width, border));
    return frame;
}

// A frame that draws nothing of its own.
QWidget* new_transparent(QWidget* parent, const QString& name) {
    // It gets no style sheet and no styled background, so whatever its parent paints shows
    // through.
    auto* frame = new QWidget(parent);
    frame->setObjectName(name);
    return frame;
}

// Every label made here gets the same minimum height, wrapped labels included. Wrapped labels may
// grow taller than that as their text needs.
QLabel* new_label(QWidget* parent, const QString& text, const QString& colour, const QFont& font,
                  Qt::Alignment anchor = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(theme::label_style(colour));
    label->setFont(font);
    label->setAlignment(anchor);
    label->setMinimumHeight(LABEL_MIN_HEIGHT);
    return label;
}

// Gives the one-line caption its full size, or the largest smaller one with which the text fits
// width: some languages' words are longer than the column.
void fit_caption(QLabel* label, int width) {
    // The loop starts again from the full size on every call, so after a language switch a shorter
    // caption gets its full size back. The first size whose size hint fits ends the search: a
    // caption that fits at 28 px never gets smaller.
    QFont font = label->font();
    for (int pixels = CAPTION_PIXELS; pixels >= CAPTION_MIN_PIXELS; --pixels) {
        font.setPixelSize(pixels);
        label->setFont(font);
        if (label->sizeHint().width() <= width) return;
    }
}

// Breaks the label's text into left-aligned lines no wider than width.
void wrap(QLabel* label, int width) {
    // Word wrap lets the label grow in height while the maximum width keeps it within the column.
    // The alignment is reset to left even if the label was made with another anchor.
    label->setWordWrap(true);
    label->setMaximumWidth(width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// A push button that Enter and Return press as well as Space (Qt's own take them only inside a
// dialog). The keyboard reaches it with Tab; a mouse click leaves the focus where it was. The
// arrow keys do nothing on it: Qt's own would move the focus to the next control in the window's
// order, which may be far away (from the save button to a language flag).
class CommandButton final : public QPushButton {
public:
    CommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { setFocusPolicy(Qt::TabFocus); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The keypad's Enter key carries KeypadModifier, which is masked out so that it counts
            // as a bare Enter. Ctrl+Return or Shift+Enter fall through to QPushButton instead.
            if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                // click() emits clicked just as a mouse click does, so the key reaches the same
                // guarded command that the button's connection runs.
                click();
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The arrow key is accepted and the function returns before QPushButton's handler sees
            // it, which is where the focus would otherwise move. The accepted event also does not
            // travel on to the parent.
            event->accept();
            return;
        default:
            break;
        }
        // Space and every other key are left to QPushButton, which presses the button on Space.
        QPushButton::keyPressEvent(event);
    }
};

// The default corner radius is theme::BUTTON_RADIUS. FocusRing::paintEvent rounds its line with
// that same radius plus its outset, so the ring follows the corners of buttons made with the
// default.
QPushButton* new_button(QWidget* parent, const QString& text, int height, const QString& fill, const QString& hover,
                        const QFont& font, int radius = theme::BUTTON_RADIUS) {
    auto* button = new CommandButton(text, parent);
    button->setFixedHeight(height);
    button->setFont(font);
    button->setStyleSheet(theme::button_style(fill, hover, radius));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Shows variable's value in label now and whenever it changes.
void bind_text(QLabel* label, StringVar& variable) {
    // The label shows the current value at once, before any change has happened.
    label->setText(variable.get());
    // Nothing here removes the listener from the variable. The QPointer makes the listener do
    // nothing once the label has been destroyed.
    QPointer<QLabel> guard(label);
    variable.on_change([guard](const QString& text) {
        if (guard) guard->setText(text);
    });
}

// The slider position nearest to value on a scale of steps positions from from_ to to.
int slider_position(double value, double from_, double to, int steps) {
    // An empty range would divide by zero below, so every value maps to position 0 instead.
    if (to == from_) return 0;
    // For example, strength 37.4 on 0..100 in 100 steps gives 37.4 / 100 × 100 = 37.4, which
    // rounds to 37. A value outside the range is clamped to an end: 120 gives 100. A reversed
    // range (from_ > to) still maps correctly, because numerator and denominator change sign
    // together.
    const double position = std::nearbyint((value - from_) / (to - from_) * steps);
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(steps)));
}

// A slider whose track, clicked anywhere, moves the handle to that point (and lets it be dragged
// on from there), as photo tools do, instead of paging towards the click.
class PointSlider final : public QSlider {
public:
    explicit PointSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The check on minimum and maximum leaves an empty range to QSlider's own handling. Only
        // the left button jumps the handle.
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            const QPoint point = event->position().toPoint();
            // A press on the handle itself is left to QSlider, so that it starts an ordinary drag.
            if (!handle.contains(point)) {
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
                // The span is the distance the handle's left edge can travel. Subtracting half the
                // handle from the offset puts the handle's centre under the pointer. For example,
                // with a 278 px groove and a 20 px handle the span is 258. A click 139 px into the
                // groove gives an offset of 129, which is the middle of the range: 50 on 0..100.
                const int span = groove.width() - handle.width();
                const int offset = point.x() - groove.x() - handle.width() / 2;
                // setValue emits valueChanged, so the row's command runs for the jump before the
                // drag begins.
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, option.upsideDown));
            }
        }
        QSlider::mousePressEvent(event);  // the handle is under the pointer now: a drag goes on from here
    }
};

// A text, as a label or a button shows it. A label's buddy (the control it titles) is named by it
// for assistive technologies, which cannot see which label stands above which control; an "&" in
// the text stays an "&" (a label with a buddy would take it for a shortcut mark).
void set_widget_text(QWidget* widget, const QString& text) {
    // Widgets that are neither labels nor buttons are left unchanged.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (QWidget* control = label->buddy()) {
            label->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
            // The accessible name receives the text without the doubled ampersands that the label
            // needs.
            control->setAccessibleName(text);
        } else {
            label->setText(text);
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    }
}

// label titles control: the control's accessible name is the label's text.
void entitle(QLabel* label, QWidget* control) {
    // The text is read before setBuddy and then written again through set_widget_text. Now that
    // the label has a buddy, its "&" is doubled and the control takes the text as its accessible
    // name.
    const QString text = label->text();
    label->setBuddy(control);
    set_widget_text(label, text);
}

}  // namespace

// ---- State -------------------------------------------------------------------------------------

void RuzovaZorazudPanel::_init_object_remover_state() {
    // Nothing of an earlier state may deliver into the new one: its workers end first, and their
    // tasks stay in the queue that is replaced below.
    _workers.stop_and_join();
    // Assigning freshly constructed bases resets every field of both state structs at once. It is
    // done only after the workers have ended, so no worker thread can still read them.
    static_cast<EditorState&>(*this) = EditorState{};
    static_cast<PanelWorkState&>(*this) = PanelWorkState{};
    // The selectors' variables hold the shown, translated texts rather than keys, so their
    // starting choices are set through _tr.
    tool_mode.set(_tr("preview_result"));
    view_mode.set(_tr("view_fit"));
    strength_var.set(100.0);
    size_mode.set(_tr("size_2x"));
    _ui_queue = std::make_unique<UiTaskQueue>();
    // Without a session, the next upscale builds one in _get_sharpen_session from the model path
    // resolved when that job starts.
    _sharpen_session.reset();
    _i18n_widgets.clear();
    _slider_rows.clear();
    _editor_widgets.clear();
    _translated_controls.clear();
    _cancel_requested = false;
    _run_options.reset();
    _model_install_cancel.reset();
    // Schedules the pump of the queue just created, 30 ms from now.
    after(30, [this] { _pump_ui_queue(); }, "_pump_ui_queue");
}

// ---- Layout ------------------------------------------------------------------------------------

void RuzovaZorazudPanel::_build_object_remover_workspace() {
    // A widget can hold only one layout, and Qt refuses to install a second. So an existing grid
    // is reused, and the builders below rely on layout() being this grid when they static_cast it.
    auto* root = qobject_cast<QGridLayout*>(layout());
    if (!root) root = new_grid(this);
    // Column 0 (the fixed-width sidebar) and row 0 (the fixed-height header) keep their own sizes;
    // all spare space goes to the work area in row 1, column 1.
    root->setColumnStretch(0, 0);
    root->setColumnStretch(1, 1);
    root->setRowStretch(0, 0);
    root->setRowStretch(1, 1);
    _build_main_header();
    _build_object_sidebar();
    _build_object_canvas();
    // This runs last because _keyboard_stops reads the buttons, selectors and canvas that the
    // three builders above create. The enabled watch is installed on each stop that exists at this
    // point.
    _build_keyboard_access();
}

std::optional<QImage> RuzovaZorazudPanel::_load_header_logo() {
    // The logo is optional: an absent or unreadable file makes the header show only the title
    // text.
    const std::filesystem::path file = _resource_directory / "l.png";
    std::error_code error;
    // The error_code overload reports a filesystem failure as "no file" instead of throwing out of
    // the header's build.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    // The path is passed as wide characters, which keeps names outside ASCII intact.
    QImageReader reader(QString::fromStdWString(file.wstring()));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image.convertToFormat(QImage::Format_RGBA8888);
}

QString RuzovaZorazudPanel::_header_title_text() {
    // Without a logo the header always shows the program's title. With one, a language setting may
    // name the title, and an empty or blank setting falls back to the program's title.
    if (!_logo_image) return app_title();
    const QString title = _language_setting("app_title", "").trimmed();
    return title.isEmpty() ? app_title() : title;
}

void RuzovaZorazudPanel::_build_main_header() {
    auto* root = static_cast<QGridLayout*>(layout());
    header = new_frame(this, "header", "#0f1218");
    header->setFixedHeight(62);
    grid(root, header, 0, 0, pad(0, 0), "ew", 1, 2);
    auto* band = new_grid(header);
    band->setColumnStretch(0, 0);
    band->setColumnStretch(1, 1);

    _logo_image = _load_header_logo();
    int title_column = 0;
    int title_left = 22;
    logo_label = nullptr;
    // With a logo, the title moves to column 1 with no left pad, because the logo already keeps 22
    // px on its left.
    if (_logo_image) {
        logo_label = new QLabel(header);
        logo_label->setFixedSize(LOGO_WIDTH, LOGO_HEIGHT);
        logo_label->setPixmap(QPixmap::fromImage(
            _logo_image->scaled(LOGO_WIDTH, LOGO_HEIGHT, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        grid(band, logo_label, 0, 0, pad(22, 8, 2, 2), "w");
        logo_label->setAccessibleName(_tr("app_name"));  // a picture of the name says nothing to a screen reader
        title_column = 1;
        title_left = 0;
    }
    app_name_label = new_label(header, QString(), "#f4f7fb", theme::ui_font(22, true));
    // The lambda is stored in _translated_controls and called again on every language switch, so a
    // language's own app_title setting reaches the header.
    _show_translated(app_name_label, [this] { return _header_title_text(); });
    grid(band, app_name_label, 0, title_column, pad(title_left, 12, 17, 17), "w");

    // The actions sit 28 px from the band's right edge and 5 px below its top, over the title
    // cell rather than in a column of their own.
    top_actions = new_transparent(header, "top_actions");
    auto* actions = new_grid(top_actions);
    main_language_bar = _build_language_flag_bar(top_actions);
    grid(actions, main_language_bar, 0, 0, pad(0, 8, 0, 0), "e");
    // The help button uses a radius of 7 instead of the default, so its corners differ from the
    // FocusRing's rounding.
    help_button = new_button(top_actions, QString(), 30, "#54b948", "#449c3a", theme::ui_font(13, true), 7);
    _show_translated(help_button, "help");
    help_button->setFixedWidth(72);
    // _command wraps the handler in run_guarded, so a throw reaches the scheduler's failure
    // handler instead of Qt's signal delivery.
    connect(help_button, &QPushButton::clicked, this, _command("open_help_page", [this] { open_help_page(); }));
    grid(actions, help_button, 0, 1, pad(0, 0), "e");
    band->addWidget(top_actions, 0, 0, 1, 2, Qt::AlignTop | Qt::AlignRight);
    band->setContentsMargins(0, 0, 0, 0);
    top_actions->setContentsMargins(0, 5, 28, 0);
}

int RuzovaZorazudPanel::_add_slider_row(QWidget* parent, int row, const QString& key, DoubleVar& variable,
                                        double from_, double to, int steps, const QString& format_key, int snap,
                                        std::function<void(double)> command) {
    // The parent must already hold a QGridLayout, since the result is used through a static_cast.
    auto* rows = static_cast<QGridLayout*>(parent->layout());
    auto* frame = new_transparent(parent, "slider_row");
    auto* title_line = new_grid(frame);
    title_line->setColumnStretch(0, 1);
    grid(rows, frame, row, 0, pad(20, 0), "ew");

    // Each row takes two grid rows: the title line at row and the slider at row + 1. The function
    // returns row + 2 as the next free row.
    auto* title = new_label(frame, _tr(key), "#cfd6e2", theme::default_font());
    grid(title_line, title, 0, 0, pad(0, 0), "w");
    auto* value_label = new_label(frame, QString(), "#f4f7fb", theme::default_font(), Qt::AlignRight | Qt::AlignVCenter);
    grid(title_line, value_label, 0, 1, pad(0, 0), "e");

    // The title is retranslated with the other i18n widgets. Because entitle below makes it the
    // slider's buddy, each language switch also renames the slider for assistive technologies.
    _i18n_widgets.emplace_back(title, key);
    // The entry is copied out of the vector rather than referenced. Later rows push into
    // _slider_rows and may reallocate it, which would leave a reference or pointer into it
    // dangling inside the lambda.
    _slider_rows.push_back(SliderEntry{&variable, value_label, format_key});
    const SliderEntry entry = _slider_rows.back();

    auto* slider = new PointSlider(parent);
    // A steps count of 0 or less is treated as 1. The same max() in the handler keeps its division
    // from being by zero.
    slider->setRange(0, std::max(steps, 1));
    slider->setStyleSheet(theme::slider_style());
    slider->setCursor(Qt::PointingHandCursor);
    slider->setFocusPolicy(Qt::TabFocus);  // like the buttons: a click leaves the focus where it was
    entitle(title, slider);
    // The starting position is set before valueChanged is connected, so building the row runs no
    // command.
    slider->setValue(slider_position(variable.get(), from_, to, steps));
    DoubleVar* target = &variable;
    const auto changed = [=, this](int position) {
        // For example, position 37 on 0..100 in 100 steps gives 0 + 100 × 37 / 100 = 37.0. The
        // multiplication happens in double, so no integer division truncates it.
        double value = from_ + (to - from_) * position / std::max(steps, 1);
        // With snap 5, a value of 37 gives 37 / 5 = 7.4, which round_half_even turns into 7, so
        // the value is 35. The clamp keeps snapping from stepping past an end: on 0..98, the value
        // 98 gives 98 / 5 = 19.6, then 20, then 100, which is clamped back to 98.
        if (snap > 1) {
            value = static_cast<double>(round_half_even(value / snap) * snap);
            value = std::clamp(value, std::min(from_, to), std::max(from_, to));
        }
        // Setting the variable also fires its on_change listeners, including the one below. That
        // listener moves the knob with signals blocked, so it does not call back into this
        // handler.
        target->set(value);
        _refresh_slider_value(entry);  // a value text with a stray brace fails here
        if (command) command(value);
    };
    // Like every command, the handler runs inside the guard: a failure reaches the failure
    // handler instead of unwinding through the toolkit's signal delivery.
    connect(slider, &QSlider::valueChanged, this, [this, changed](int position) {
        run_guarded([&] { changed(position); }, "_add_slider_row", scheduler().failure_handler());
    });
    // A value stored from code moves the knob without calling the row's command.
    QPointer<QSlider> guard(slider);
    // The QPointer turns the listener into a no-op once the slider has been destroyed, because
    // nothing here unregisters it.
    variable.on_change([guard, from_, to, steps](double value) {
        if (!guard) return;
        const QSignalBlocker quiet(guard.data());
        guard->setValue(slider_position(value, from_, to, steps));
    });
    grid(rows, slider, row + 1, 0, pad(20, 20, 3, 10), "ew");
    _editor_widgets.push_back(slider);
    // Only the strength row is kept in strength_slider, which is the slider that the keyboard
    // order lists among its stops.
    if (key == "sharpen_strength") strength_slider = slider;

    // Fills the value label with the variable's current value before any move.
    _refresh_slider_value(entry);
    return row + 2;
}

void RuzovaZorazudPanel::_refresh_slider_value(const SliderEntry& entry) {
    // The value is rounded to a whole number before formatting. For example, 37.4 is shown through
    // the format key as "37".
    const auto value = round_half_even(entry.variable->get());
    const std::string text = format_text(_tr(entry.format).toStdString(), {{"value", std::to_string(value)}});
    if (entry.label) entry.label->setText(QString::fromStdString(text));
}

// Both lists are built from the current language on every call, and their order is the order of
// the selector's segments.
QStringList RuzovaZorazudPanel::_preview_values() { return {_tr("preview_original"), _tr("preview_result")}; }

QStringList RuzovaZorazudPanel::_view_values() { return {_tr("view_fit"), _tr("view_100")}; }

void RuzovaZorazudPanel::_build_object_sidebar() {
    auto* root = static_cast<QGridLayout*>(layout());
    sidebar_host = new_frame(this, "sidebar_host", "#11141b");
    sidebar_host->setFixedWidth(SIDEBAR_WIDTH);
    grid(root, sidebar_host, 1, 0, pad(0, 0), "nsew");
    auto* host = new_grid(sidebar_host);
    host->setRowStretch(0, 1);
    host->setColumnStretch(0, 1);

    sidebar = new QScrollArea(sidebar_host);
    sidebar->setObjectName("sidebar");
    sidebar->setFrameShape(QFrame::NoFrame);
    // A resizable widget is stretched to the area's width. With the horizontal bar off, rows wider
    // than the column are not scrolled sideways.
    sidebar->setWidgetResizable(true);
    sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is always shown, so the content width never jumps when the rows outgrow the
    // height. SIDEBAR_SCROLLBAR_WIDTH counts the bar for this reason.
    sidebar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sidebar->setStyleSheet("#sidebar { background: #11141b; border: none; }");
    sidebar->verticalScrollBar()->setStyleSheet(theme::scrollbar_style("#303644", "#3a4150"));
    auto* content = new_frame(sidebar, "sidebar_content", "#11141b");
    auto* rows = new_grid(content);
    rows->setColumnStretch(0, 1);
    // The scroll area takes ownership of the content once it is set as its widget.
    sidebar->setWidget(content);
    grid(host, sidebar, 0, 0, pad(0, 0), "nsew");

    const bool integrated = integrated_mode();
    // Only in integrated mode is there a back button. It sits in the host's second row, below the
    // scroll area, so it stays in view while the sidebar scrolls.
    if (integrated) {
        back_frame = new_transparent(sidebar_host, "back_frame");
        auto* back = new_grid(back_frame);
        back->setColumnStretch(0, 1);
        back_button = new_button(back_frame, _tr("back_to_menu"), 34, "#c42b1c", "#a82318", theme::ui_font(13));
        connect(back_button, &QPushButton::clicked, this, _command("_close_application", [this] { _close_application(); }));
        grid(back, back_button, 0, 0, pad(18, 18, 6, 12), "ew");
        grid(host, back_frame, 1, 0, pad(0, 0), "ew");
    }

    // The variable is set before bind_text, which copies its current value into the label at once.
    sidebar_title_text_var.set(_tr("sidebar_title"));
    sidebar_title_label = new_label(content, QString(), "#f4f7fb", theme::ui_font(21, true));
    bind_text(sidebar_title_label, sidebar_title_text_var);
    grid(rows, sidebar_title_label, 0, 0, pad(20, 20, 16, 6), "ew");

    sidebar_description_text_var.set(_tr("sidebar_description"));
    sidebar_description_label = new_label(content, QString(), "#aab3c2", theme::ui_font(12));
    wrap(sidebar_description_label, SIDEBAR_WRAP);
    bind_text(sidebar_description_label, sidebar_description_text_var);
    grid(rows, sidebar_description_label, 1, 0, pad(20, 20, 0, 12), "ew");

    open_button = new_button(content, QString(), 40, "#1d9b67", "#168057", theme::ui_font(14, true));
    _show_translated(open_button, "open_photo");
    connect(open_button, &QPushButton::clicked, this, _command("_open_image", [this] { _open_image(); }));
    grid(rows, open_button, 2, 0, pad(18, 18, 0, 10), "ew");
    if (integrated) {
        // The host opens the photo; the button stays, out of sight, for Ctrl+O and the editor switch.
        open_button->hide();
        // The caption takes grid row 2, the same cell as the hidden open button, so the rows below
        // keep their places in both modes.
        ai_app_label = new_label(content, QString(), "#f4f7fb", theme::ui_font(CAPTION_PIXELS, true), Qt::AlignCenter);
        _show_translated(ai_app_label, "ai_app_label");
        ai_app_label->setFixedHeight(40);
        // The caption is fitted after its translated text is in place, since its width depends on
        // that text.
        fit_caption(ai_app_label, SIDEBAR_COLUMN_WIDTH);
        grid(rows, ai_app_label, 2, 0, pad(18, 18, 0, 10), "ew");
    }

    // The _command wrapper is built once and captured. The chosen text passed to the callback is
    // ignored, because the handler reads the mode variable itself.
    tool_selector = new SegmentedButton(content, tool_mode, _preview_values(), [render = _command("_schedule_render", [this] { _schedule_render(); })](const QString&) { render(); });
    grid(rows, tool_selector, 3, 0, pad(18, 18, 0, 8), "ew");
    view_selector = new SegmentedButton(content, view_mode, _view_values(), [changed = _command("_view_changed", [this] { _view_changed(); })](const QString&) { changed(); });
    grid(rows, view_selector, 4, 0, pad(18, 18, 0, 6), "ew");

    view_hint_label = new_label(content, _tr("view_hint"), "#aab3c2", theme::ui_font(12));
    wrap(view_hint_label, SIDEBAR_WRAP);
    grid(rows, view_hint_label, 5, 0, pad(20, 20, 0, 12), "ew");
    _i18n_widgets.emplace_back(view_hint_label, "view_hint");

    size_title = new_label(content, _tr("sharpen_size_title"), "#cfd6e2", theme::default_font());
    grid(rows, size_title, 6, 0, pad(20, 20, 0, 2), "ew");
    _i18n_widgets.emplace_back(size_title, "sharpen_size_title");

    size_selector = new SegmentedButton(content, size_mode, _size_values(), [changed = _command("_size_changed", [this] { _size_changed(); })](const QString&) { changed(); });
    grid(rows, size_selector, 7, 0, pad(18, 18, 0, 4), "ew");
    // size_title is in _i18n_widgets, so each language switch renames the size selector through
    // the label's buddy.
    entitle(size_title, size_selector);

    _build_size_card(content);
    grid(rows, size_card, 8, 0, pad(18, 18, 0, 12), "ew");

    // The strength row takes grid rows 9 and 10, so next is 11. The buttons, status and separator
    // then fill rows 11 to 15, and the stretch goes to row 16.
    const int next = _add_slider_row(content, 9, "sharpen_strength", strength_var, 0, 100, 100, "percent_value", 1,
                                     [blend = _command("_schedule_blend", [this] { _schedule_blend(); })](double) { blend(); });

    remove_button = new_button(content, QString(), 42, "#1d9b67", "#168057", theme::ui_font(14, true));
    _show_translated(remove_button, "sharpen_button");
    // The upscale, cancel and save buttons start switched off. _set_editor_enabled leaves the
    // cancel button alone; jobs.cpp switches it on and off around a job.
    remove_button->setEnabled(false);
    connect(remove_button, &QPushButton::clicked, this, _command("_start_sharpen", [this] { _start_sharpen(); }));
    grid(rows, remove_button, next, 0, pad(18, 18, 2, 5), "ew");

    cancel_button = new_button(content, QString(), 36, "#b8443f", "#9a3733", theme::ui_font(13, true));
    _show_translated(cancel_button, "cancel_button");
    cancel_button->setEnabled(false);
    connect(cancel_button, &QPushButton::clicked, this, _command("_cancel_sharpen", [this] { _cancel_sharpen(); }));
    grid(rows, cancel_button, next + 1, 0, pad(18, 4), "ew");

    save_button = new_button(content, QString(), 40, "#6c5ce7", "#5948d8", theme::ui_font(14, true));
    _show_translated(save_button, [this] { return _tr(integrated_mode() ? "apply_result" : "save_result"); });
    save_button->setEnabled(false);
    connect(save_button, &QPushButton::clicked, this, _command("_save_result", [this] { _save_result(); }));
    grid(rows, save_button, next + 2, 0, pad(18, 18, 4, 10), "ew");

    status_label = new_label(content, _tr("no_image_open"), "#aab3c2", theme::ui_font(12));
    wrap(status_label, SIDEBAR_WRAP);
    grid(rows, status_label, next + 3, 0, pad(20, 20, 0, 12), "ew");

    auto* separator = new_frame(content, "separator", "#272c37");
    separator->setFixedHeight(1);
    grid(rows, separator, next + 4, 0, pad(18, 18, 2, 14), "ew");
    // The rows keep their own heights at the top; spare height stays empty below them.
    rows->setRowStretch(next + 5, 1);
}

void RuzovaZorazudPanel::_build_size_card(QWidget* parent) {
    size_card = new_frame(parent, "size_card", "#0d2a22", 10, 2, "#1d9b67");
    auto* card = new_grid(size_card);
    // Only the value column stretches, which pushes the original size's value to the card's right
    // edge. The rows below span both columns.
    card->setColumnStretch(1, 1);
    size_label_original = new_label(size_card, _tr("upscale_label_original"), "#aab3c2", theme::ui_font(12));
    grid(card, size_label_original, 0, 0, pad(12, 6, 10, 0), "w");
    size_value_original = new_label(size_card, QStringLiteral("\u2013"), "#ffffff", theme::ui_font(15, true),
                                    Qt::AlignRight | Qt::AlignVCenter);
    grid(card, size_value_original, 0, 1, pad(6, 12, 10, 0), "e");
    size_label_result = new_label(size_card, _tr("upscale_label_result"), "#5ee0a0", theme::ui_font(13, true));
    grid(card, size_label_result, 1, 0, pad(12, 12, 8, 0), "w", 1, 2);
    size_value_result = new_label(size_card, QStringLiteral("\u2013"), "#5ee0a0", theme::ui_font(21, true), Qt::AlignCenter);
    grid(card, size_value_result, 2, 0, pad(12, 12, 0, 2), "ew", 1, 2);
    size_note_label = new_label(size_card, QString(), "#ffb454", theme::ui_font(12), Qt::AlignCenter);
    grid(card, size_note_label, 3, 0, pad(12, 12, 0, 8), "ew", 1, 2);
}

void RuzovaZorazudPanel::_build_object_canvas() {
    auto* root = static_cast<QGridLayout*>(layout());
    work = new_frame(this, "work", "#0b0d12");
    grid(root, work, 1, 1, pad(0, 0), "nsew");
    auto* area = new_grid(work);
    area->setColumnStretch(0, 1);
    area->setRowStretch(1, 1);

    workspace_header = new_transparent(work, "workspace_header");
    auto* heading = new_grid(workspace_header);
    heading->setColumnStretch(0, 1);
    // The status column keeps at least 650 px. The title, with an Ignored horizontal policy, can
    // shrink to nothing, and its text is then clipped.
    heading->setColumnMinimumWidth(1, 650);
    heading->setRowMinimumHeight(0, 42);
    grid(area, workspace_header, 0, 0, pad(28, 28, 0, 16), "ew");

    workspace_title_label = new_label(workspace_header, QString(), "#f4f7fb", theme::ui_font(24, true));
    _show_translated(workspace_title_label, "workspace_title");
    // On a narrow window the title gives up its width before the status area does.
    workspace_title_label->setMinimumWidth(0);
    workspace_title_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid(heading, workspace_title_label, 0, 0, pad(0, 0), "w");

    auto* status_area = new_transparent(workspace_header, "status_area");
    auto* status = new_grid(status_area);
    status->setColumnStretch(0, 1);
    grid(heading, status_area, 0, 1, pad(24, 12, 0, 0), "new");

    auto* progress_header = new_transparent(status_area, "progress_header");
    auto* progress_line = new_grid(progress_header);
    progress_line->setColumnStretch(0, 1);
    grid(status, progress_header, 0, 0, pad(0, 0, 15, 6), "ew");
    progress_text_label = new_label(progress_header, QString(), "#9faeff", theme::ui_font(20, true));
    _show_translated(progress_text_label, "progress");
    progress_text_label->setWordWrap(true);
    progress_text_label->setMaximumWidth(520);
    grid(progress_line, progress_text_label, 0, 0, pad(0, 0), "w");
    progress_percent_label = new_label(progress_header, _tr("progress_zero"), "#9faeff", theme::ui_font(20, true),
                                       Qt::AlignRight | Qt::AlignVCenter);
    grid(progress_line, progress_percent_label, 0, 1, pad(0, 0), "e");

    progress_bar = new QProgressBar(status_area);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(18);
    progress_bar->setStyleSheet(theme::progress_style("#1d9b67", 18));
    grid(status, progress_bar, 1, 0, pad(0, 0), "ew");
    // The progress bar is named for assistive technologies by the progress text above it.
    entitle(progress_text_label, progress_bar);

    canvas_card = new_frame(work, "canvas_card", "#0f1218", 14, 1, "#262c38");
    auto* card = new_grid(canvas_card);
    card->setRowStretch(0, 1);
    card->setColumnStretch(0, 1);
    grid(area, canvas_card, 1, 0, pad(28, 28, 0, 22), "nsew");

    canvas = new CanvasWidget(canvas_card);
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Window, QColor("#0f1218"));
    canvas->setPalette(palette);
    // With an Ignored size policy and a 1 × 1 minimum, the canvas never makes the window larger
    // for its picture; it takes whatever space the card gives it.
    canvas->setMinimumSize(1, 1);
    canvas->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Each resize schedules a render, so the fitted view follows the canvas size.
    canvas->on_resize = _command("_schedule_render", [this] { _schedule_render(); });
    // Builds a guarded pointer callback from a member-function pointer. place names the handler
    // for the failure handler.
    const auto pointer_command = [this](const char* place, void (RuzovaZorazudPanel::*handler)(QPoint)) {
        return [this, place, handler](QPoint pointer) {
            run_guarded([&] { (this->*handler)(pointer); }, place, scheduler().failure_handler());
        };
    };
    canvas->on_press = pointer_command("_on_canvas_press", &RuzovaZorazudPanel::_on_canvas_press);
    canvas->on_drag = pointer_command("_on_canvas_drag", &RuzovaZorazudPanel::_on_canvas_drag);
    canvas->on_release = pointer_command("_on_canvas_release", &RuzovaZorazudPanel::_on_canvas_release);
    canvas->on_arrow_key = [this](QPoint direction, bool large) {
        bool moved = false;
        // moved stays false when the handler throws, so a failed arrow key reports that nothing
        // moved.
        run_guarded([&] { moved = _on_canvas_arrow_key(direction, large); }, "_on_canvas_arrow_key",
                    scheduler().failure_handler());
        return moved;
    };
    grid(card, canvas, 0, 0, pad(12, 12), "nsew");
    entitle(workspace_title_label, canvas);  // the preview is named by the title above it
}

std::function<void()> RuzovaZorazudPanel::_command(const char* place, std::function<void()> fn) {
    // fn is moved into the closure. The callable can be copied into several connections, and each
    // call runs fn through run_guarded under the name place.
    return [this, place, fn = std::move(fn)] { run_guarded(fn, place, scheduler().failure_handler()); };
}

void RuzovaZorazudPanel::_show_translated(QWidget* widget, const QString& key) {
    // The key is looked up through _tr on every call, so the text follows the current language.
    _show_translated(widget, [this, key] { return _tr(key); });
}

void RuzovaZorazudPanel::_show_translated(QWidget* widget, std::function<QString()> text) {
    // The text is shown at once and the callable is stored for _translate_object_remover_controls,
    // which calls it again on each language switch.
    set_widget_text(widget, text());
    _translated_controls.push_back({widget, std::move(text)});
}

void RuzovaZorazudPanel::_set_editor_enabled(bool enabled) {
    // The fixed controls and every registered slider switch together. The cancel button is left
    // out.
    for (QWidget* widget : std::initializer_list<QWidget*>{open_button, tool_selector, view_selector, size_selector,
                                                           remove_button})
        if (widget) widget->setEnabled(enabled);
    for (QWidget* widget : _editor_widgets)
        if (widget) widget->setEnabled(enabled);
    // Even when the editor is switched on, save stays off until there is a result to save.
    if (save_button) save_button->setEnabled(enabled && !result_image.isNull());
}

// ---- Language ----------------------------------------------------------------------------------

void RuzovaZorazudPanel::_translate_object_remover_controls() {
    setWindowTitle(_refresh_app_title());
    for (const TranslatedControl& control : _translated_controls)
        if (control.widget) set_widget_text(control.widget, control.text());
    // The caption is fitted again because the new language's text may be longer or shorter than
    // the old one.
    if (ai_app_label) fit_caption(ai_app_label, SIDEBAR_COLUMN_WIDTH);  // the caption's size follows its text
    sidebar_title_text_var.set(_tr("sidebar_title"));
    sidebar_description_text_var.set(_tr("sidebar_description"));
    for (const auto& [widget, key] : _i18n_widgets)
        if (widget) set_widget_text(widget, _tr(key));
    for (const SliderEntry& entry : _slider_rows) _refresh_slider_value(entry);
    if (logo_label) logo_label->setAccessibleName(_tr("app_name"));

    // The choices are read as keys before any selector changes, so that each survives the switch.
    const QString tool_key = _canonical_text(tool_mode.get());
    const QString view_key = _canonical_text(view_mode.get());
    const QString size_key = _canonical_text(size_mode.get());
    // The value lists are replaced first. The choices are then set from their keys, so each
    // selection matches a text in its selector's new list.
    if (tool_selector) tool_selector->set_values(_preview_values());
    if (view_selector) view_selector->set_values(_view_values());
    if (size_selector) size_selector->set_values(_size_values());
    tool_mode.set(_tr(tool_key));
    view_mode.set(_tr(view_key));
    size_mode.set(_tr(size_key));
    _refresh_shortcut_tips();  // after the selectors: the view segments' tips name their texts

    _update_size_info();
    // The no-photo status is rewritten in the new language. A status written while a photo is open
    // keeps its text.
    if (original_image.isNull() && status_label) status_label->setText(_tr("no_image_open"));
    // If drawing now throws, a render is scheduled instead, so the failure does not escape the
    // language switch.
    try {
        _render_canvas();
    } catch (...) {
        _schedule_render();
    }
}

}  // namespace orv
