// The preview canvas: the photo or the result, fitted into the canvas or at 100 % with panning.
// Renders are debounced (40 ms) except while dragging, which renders at once.
#include "workspace/panel.h"

#include "core/failure_report.h"
#include "core/rounding.h"
#include "core/text_format.h"
#include "engine/resample.h"
#include "workspace/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <algorithm>

namespace orv {

namespace {
constexpr int RENDER_DEBOUNCE_MS = 40;
constexpr int RENDER_RETRY_MS = 80;
constexpr double FIT_REDUCING_GAP = 3.0;
const QColor INVITATION_COLOUR("#8f99aa");
const QColor FAILURE_COLOUR("#ff6b6b");

bool view_is_100(const RuzovaZorazudPanel& panel) {
    return panel._canonical_text(panel.view_mode.get()) == QLatin1String("view_100");
}

// The canvas paints 32-bit pixels without converting them on every paint, so that is the form a
// picture takes once it is on the canvas.
QImage displayable(const QImage& picture) { return picture.convertToFormat(QImage::Format_RGB32); }

// The region of an RGB888 picture, converted for display in one pass without an intermediate copy.
QImage displayable_region(const QImage& picture, int left, int top, int width, int height) {
    const QImage view(picture.constBits() + static_cast<qsizetype>(top) * picture.bytesPerLine() + left * 3, width,
                      height, picture.bytesPerLine(), QImage::Format_RGB888);
    QImage shown = view.convertToFormat(QImage::Format_RGB32);
    if (shown.isNull()) throw std::bad_alloc();
    return shown;
}

struct Placement {
    QImage shown;
    int x = 0, y = 0;
};

Placement place_at_100(const QImage& picture, int canvas_w, int canvas_h,
                       std::optional<std::pair<double, double>>& pan_center) {
    const int w = picture.width();
    const int h = picture.height();
    const auto [cx, cy] = pan_center.value_or(std::pair{w / 2.0, h / 2.0});
    const int left = static_cast<int>(std::clamp<std::int64_t>(round_half_even(cx - canvas_w / 2.0), 0,
                                                               std::max(0, w - canvas_w)));
    const int top = static_cast<int>(std::clamp<std::int64_t>(round_half_even(cy - canvas_h / 2.0), 0,
                                                              std::max(0, h - canvas_h)));
    pan_center = std::pair{left + canvas_w / 2.0, top + canvas_h / 2.0};
    const int dw = std::min(w, left + canvas_w) - left;
    const int dh = std::min(h, top + canvas_h) - top;
    return {displayable_region(picture, left, top, dw, dh), static_cast<int>(floor_div(canvas_w - dw, 2)),
            static_cast<int>(floor_div(canvas_h - dh, 2))};
}

Placement place_fitted(const QImage& picture, int canvas_w, int canvas_h) {
    const int w = picture.width();
    const int h = picture.height();
    const double scale = std::min(static_cast<double>(canvas_w) / w, static_cast<double>(canvas_h) / h);
    const int dw = static_cast<int>(std::max<std::int64_t>(1, round_half_even(w * scale)));
    const int dh = static_cast<int>(std::max<std::int64_t>(1, round_half_even(h * scale)));
    // At its own size the Lanczos kernel gives back every pixel as it is: nothing to compute.
    const QImage sized = (dw == w && dh == h)
                             ? picture
                             : resample(picture, QSize(dw, dh),
                                        {ResampleFilter::lanczos, std::nullopt, FIT_REDUCING_GAP});
    return {displayable(sized), static_cast<int>(floor_div(canvas_w - dw, 2)),
            static_cast<int>(floor_div(canvas_h - dh, 2))};
}
}  // namespace

void RuzovaZorazudPanel::_schedule_render() {
    if (_render_job) {
        try {
            after_cancel(_render_job);
        } catch (...) {
        }
    }
    _render_job = after(RENDER_DEBOUNCE_MS, [this] { _render_canvas(); }, "_render_canvas");
}

void RuzovaZorazudPanel::_view_changed() {
    _pan_center.reset();
    try {
        if (canvas) canvas->setCursor(view_is_100(*this) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    } catch (...) {
    }
    _schedule_render();
}

QImage RuzovaZorazudPanel::_preview_image() {
    if (result_image.isNull()) return {};
    const bool want_original = _canonical_text(tool_mode.get()) == QLatin1String("preview_original");
    const QImage& chosen = (want_original && !original_image.isNull()) ? original_image : result_image;
    if (chosen.format() == QImage::Format_RGB888) return chosen;
    return chosen.convertToFormat(QImage::Format_RGB888);
}

void RuzovaZorazudPanel::_render_canvas() {
    _render_job = 0;
    if (!canvas || _closing) return;
    int canvas_w = 0;
    int canvas_h = 0;
    try {
        // Pending layout first, so that the canvas' size is current.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        canvas_w = canvas->width();
        canvas_h = canvas->height();
        if (canvas_w <= 2 || canvas_h <= 2) {  // not laid out yet
            _render_job = after(RENDER_RETRY_MS, [this] { _render_canvas(); }, "_render_canvas");
            return;
        }
        const QImage picture = _preview_image();
        canvas->delete_all_items();
        if (picture.isNull()) {
            canvas->create_text(canvas_w / 2, canvas_h / 2, _tr("open_image_to_begin"), INVITATION_COLOUR,
                                theme::ui_font(15));
            return;
        }
        Placement placement = view_is_100(*this) ? place_at_100(picture, canvas_w, canvas_h, _pan_center)
                                                 : place_fitted(picture, canvas_w, canvas_h);
        _canvas_photo = std::move(placement.shown);
        canvas->create_image(placement.x, placement.y, _canvas_photo);
    } catch (...) {
        _show_render_failure(std::current_exception());
    }
}

void RuzovaZorazudPanel::_show_render_failure(std::exception_ptr error) {
    try {
        canvas->delete_all_items();
        _canvas_photo = QImage();
        canvas->create_text(std::max(canvas->width(), 20) / 2, std::max(canvas->height(), 20) / 2,
                            _tr("preview_display_failed"), FAILURE_COLOUR, theme::ui_font(14));
        if (status_label) {
            const std::string text = format_text(_tr("display_error_message").toStdString(),
                                                 {{"error", exception_message(error)}});
            status_label->setText(QString::fromStdString(text));
        }
    } catch (...) {
    }
}

void RuzovaZorazudPanel::_on_canvas_press(QPoint pointer) {
    if (!view_is_100(*this) || original_image.isNull() || !_pan_center) return;
    _pan_start = PanStart{pointer.x(), pointer.y(), _pan_center->first, _pan_center->second};
}

void RuzovaZorazudPanel::_on_canvas_drag(QPoint pointer) {
    if (!_pan_start) return;
    // Always measured from the press, so that dragging back after hitting an edge moves at once.
    _pan_center = std::pair{_pan_start->centre_x - (pointer.x() - _pan_start->pointer_x),
                            _pan_start->centre_y - (pointer.y() - _pan_start->pointer_y)};
    _render_canvas();
}

void RuzovaZorazudPanel::_on_canvas_release(QPoint) { _pan_start.reset(); }

}  // namespace orv
