// The preview canvas: the photo or the result, fitted into the canvas or at 100 % with panning.
// Renders are debounced (40 ms) except while dragging, which renders at once. The Lanczos fit of
// a large picture is computed on a fit thread and shown when it arrives, with a nearest-neighbour
// stand-in meanwhile, so that the interface thread never spends more than a few milliseconds on a
// render; the last two fits are kept for switching between photo and result. A photo whose
// orientation tag says it is stored turned is shown upright; only what is shown is turned. A
// photo or result with transparency is shown over a checkerboard (composed where it is shown, so
// its hidden colours never appear).
#include "workspace/panel.h"

#include "core/failure_report.h"
#include "core/rounding.h"
#include "core/text_format.h"
#include "engine/resample.h"
#include "engine/transparency.h"
#include "workspace/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImageIOHandler>
#include <QLabel>
#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

namespace {
constexpr int RENDER_DEBOUNCE_MS = 40;
constexpr int RENDER_RETRY_MS = 80;
constexpr double FIT_REDUCING_GAP = 3.0;
// Pictures up to this many pixels are fitted on the interface thread (some 20 ms); larger ones
// on a fit thread.
constexpr qint64 FIT_ON_INTERFACE_PIXELS = 500'000;
constexpr std::size_t FIT_CACHE_SIZE = 2;
const QColor INVITATION_COLOUR("#8f99aa");
const QColor FAILURE_COLOUR("#ff6b6b");

bool view_is_100(const RuzovaZorazudPanel& panel) {
    return panel._canonical_text(panel.view_mode.get()) == QLatin1String("view_100");
}

// ---- Transparency over a checkerboard --------------------------------------------------------------
// A translucent picture (RGBA8888) is made displayable as premultiplied pixels first (resampled so
// where it is fitted, so that hidden colours do not bleed into visible edges), then composed over
// squares of CHECKER_SQUARE pixels that keep their place on the picture.
constexpr int CHECKER_SQUARE = 8;
constexpr int CHECKER_LIGHT = 0x99;
constexpr int CHECKER_DARK = 0x66;

// shown holds premultiplied pixels (alpha in the top byte) of the picture's region whose top-left
// pixel is origin; they are composed over the checkerboard in place and made opaque RGB32.
void over_checkerboard(QImage& shown, QPoint origin) {
    const int width = shown.width(), height = shown.height();
    // Which column of squares each shown column lies in, odd or even: worked out once, not for
    // every pixel (a drag step composes a whole screen of them).
    std::vector<std::uint8_t> odd_column(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) odd_column[std::size_t(x)] = std::uint8_t(floor_div(origin.x() + x, CHECKER_SQUARE) & 1);
    uchar* const bits = shown.bits();
    const qsizetype stride = shown.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        const int odd_band = int(floor_div(origin.y() + y, CHECKER_SQUARE) & 1);
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            const int behind = ((odd_band + odd_column[std::size_t(x)]) & 1) == 0 ? CHECKER_LIGHT : CHECKER_DARK;
            const int rest = (255 - qAlpha(p)) * behind;  // what shows through, times 255
            const auto channel = [&](int c) { return std::min(255, c + (rest + 127) / 255); };
            row[x] = qRgb(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)));
        }
    }
    if (shown.format() != QImage::Format_RGB32) shown.reinterpretAsFormat(QImage::Format_RGB32);
}

QRgb premultiplied_pixel(const uchar* rgba) { return qPremultiply(qRgba(rgba[0], rgba[1], rgba[2], rgba[3])); }

// The canvas paints 32-bit pixels without converting them on every paint, so that is the form a
// picture takes once it is on the canvas.
QImage displayable(const QImage& picture) {
    if (!is_translucent(picture)) return picture.convertToFormat(QImage::Format_RGB32);
    QImage shown = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (shown.isNull()) throw std::bad_alloc();
    over_checkerboard(shown, QPoint(0, 0));
    return shown;
}

// A displayable picture of size to draw into: spare itself when it fits and nobody else holds it
// (renders in a row, such as drag steps, then touch no fresh memory), else a new one.
QImage display_buffer(QImage& spare, QSize size) {
    if (spare.size() == size && spare.format() == QImage::Format_RGB32 && spare.isDetached())
        return std::exchange(spare, QImage());
    QImage fresh(size, QImage::Format_RGB32);
    if (fresh.isNull()) throw std::bad_alloc();
    return fresh;
}

// The region of an RGB888 (or translucent RGBA8888) picture, converted for display in one pass.
QImage displayable_region(const QImage& picture, QRect region, QImage& spare) {
    QImage shown = display_buffer(spare, region.size());
    if (is_translucent(picture)) {
        for (int y = 0; y < region.height(); ++y) {
            const uchar* in = picture.constScanLine(region.top() + y) + 4 * region.left();
            auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
            for (int x = 0; x < region.width(); ++x, in += 4) out[x] = premultiplied_pixel(in);
        }
        over_checkerboard(shown, region.topLeft());
        return shown;
    }
    for (int y = 0; y < region.height(); ++y) {
        const uchar* in = picture.constScanLine(region.top() + y) + 3 * region.left();
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < region.width(); ++x, in += 3) out[x] = qRgb(in[0], in[1], in[2]);
    }
    return shown;
}

// ---- Showing a photo upright ---------------------------------------------------------------------
// The pictures keep their pixels as stored; the photo's orientation tag (as Qt reads it: mirror,
// flip, then a quarter turn clockwise) says how viewers turn them. The preview turns only what it
// shows, the cut-out at 100 % and the fitted picture, so a turn costs what the canvas holds.
using Orientation = QImageIOHandler::Transformations;

bool quarter_turned(Orientation orientation) {
    return orientation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The size a picture of size is shown at upright, and back: a quarter turn swaps the sides.
QSize upright_size(QSize size, Orientation orientation) { return quarter_turned(orientation) ? size.transposed() : size; }

// Where the upright pixels lie in the stored picture: upright pixel (u, v) is the stored pixel
// origin + u * along_u + v * along_v.
struct StoredWalk {
    QPoint origin, along_u, along_v;
};

StoredWalk stored_walk(QSize stored, Orientation orientation) {
    const bool mirror = orientation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = orientation.testFlag(QImageIOHandler::TransformationFlip);
    const int right = stored.width() - 1;
    const int bottom = stored.height() - 1;
    if (!quarter_turned(orientation))
        return {{mirror ? right : 0, flip ? bottom : 0}, {mirror ? -1 : 1, 0}, {0, flip ? -1 : 1}};
    // Turned clockwise after the mirror and flip: upright columns run up the stored rows (down
    // when flipped), upright rows along the stored columns (backwards when mirrored).
    return {{mirror ? right : 0, flip ? 0 : bottom}, {0, flip ? 1 : -1}, {mirror ? -1 : 1, 0}};
}

// The pixels the preview reads: a photo's or result's (RGB888, RGBA8888 with transparency) or
// ones already made displayable (RGB32).
enum class Pixels { rgb888, rgba8888, rgb32 };

template <Pixels PIXELS>
constexpr int BYTES_PER_PIXEL = PIXELS == Pixels::rgb888 ? 3 : 4;

template <Pixels PIXELS>
QRgb display_pixel(const uchar* in) {
    if constexpr (PIXELS == Pixels::rgb888)
        return qRgb(in[0], in[1], in[2]);
    else if constexpr (PIXELS == Pixels::rgba8888)
        return premultiplied_pixel(in);
    else
        return *reinterpret_cast<const QRgb*>(in);
}

// The region (in upright pixels) of a picture of RGB888, RGBA8888 or RGB32 pixels, turned upright
// and made displayable in one pass. It goes over the region in square tiles, and inside a tile along the
// stored rows (for a quarter turn that is down the shown columns), so that a tile touches few
// cache lines of the large stored picture; the cost follows the region's size.
template <Pixels PIXELS>
QImage upright_region(const QImage& picture, Orientation orientation, QRect region, QImage& spare) {
    constexpr int BYTES_PER_PIXEL = orv::BYTES_PER_PIXEL<PIXELS>;
    constexpr int TILE = 64;
    QImage shown = display_buffer(spare, region.size());
    const StoredWalk walk = stored_walk(picture.size(), orientation);
    const qsizetype line = picture.bytesPerLine();
    const auto step_of = [line](QPoint along) { return along.x() * qsizetype(BYTES_PER_PIXEL) + along.y() * line; };
    const qsizetype step_u = step_of(walk.along_u);
    const qsizetype step_v = step_of(walk.along_v);
    const QPoint first = walk.origin + region.left() * walk.along_u + region.top() * walk.along_v;
    const uchar* const start = picture.constBits() + first.y() * line + first.x() * qsizetype(BYTES_PER_PIXEL);
    uchar* const out_bits = shown.bits();
    const qsizetype out_line = shown.bytesPerLine();
    for (int v0 = 0; v0 < region.height(); v0 += TILE) {
        const int v1 = std::min(region.height(), v0 + TILE);
        for (int u0 = 0; u0 < region.width(); u0 += TILE) {
            const int u1 = std::min(region.width(), u0 + TILE);
            if (quarter_turned(orientation)) {
                for (int u = u0; u < u1; ++u) {
                    const uchar* in = start + u * step_u + v0 * step_v;
                    uchar* out = out_bits + v0 * out_line + u * qsizetype(sizeof(QRgb));
                    for (int v = v0; v < v1; ++v, in += step_v, out += out_line)
                        *reinterpret_cast<QRgb*>(out) = display_pixel<PIXELS>(in);
                }
            } else {
                for (int v = v0; v < v1; ++v) {
                    const uchar* in = start + v * step_v + u0 * step_u;
                    auto* out = reinterpret_cast<QRgb*>(out_bits + v * out_line);
                    for (int u = u0; u < u1; ++u, in += step_u) out[u] = display_pixel<PIXELS>(in);
                }
            }
        }
    }
    if constexpr (PIXELS == Pixels::rgba8888) over_checkerboard(shown, region.topLeft());
    return shown;
}

struct Placement {
    QImage shown;
    int x = 0, y = 0;
};

// A centre on a picture of size `from` at the same place of a picture of size `to`.
std::pair<double, double> carried(std::pair<double, double> centre, QSize from, QSize to) {
    if (from == to || from.isEmpty()) return centre;
    return {centre.first * to.width() / from.width(), centre.second * to.height() / from.height()};
}

// pan_center is in upright pixels, so that dragging moves the picture the way the pointer moves.
// The photo and its result differ in size: the place is carried over in proportion, from where
// it was last chosen, so that switching between them shows the same place every time, also after
// the edge of one of them held the view back. The centre stored is the picture point in the
// middle of what is shown: on an axis where the whole picture fits, its middle.
Placement place_at_100(const QImage& picture, Orientation orientation, int canvas_w, int canvas_h,
                       std::optional<std::pair<double, double>>& pan_center,
                       std::optional<EditorState::PanPlace>& place, QImage& spare) {
    const QSize upright = upright_size(picture.size(), orientation);
    const int w = upright.width();
    const int h = upright.height();
    // Moved since the last render (or never placed): the centre is a new choice.
    const bool moved = !pan_center || !place || *pan_center != place->shown_centre;
    std::pair wanted{w / 2.0, h / 2.0};
    if (pan_center)
        wanted = moved ? carried(*pan_center, place ? place->shown_picture : upright, upright)
                       : carried(place->chosen_centre, place->chosen_picture, upright);
    const auto [cx, cy] = wanted;
    const int left = static_cast<int>(std::clamp<std::int64_t>(round_half_even(cx - canvas_w / 2.0), 0,
                                                               std::max(0, w - canvas_w)));
    const int top = static_cast<int>(std::clamp<std::int64_t>(round_half_even(cy - canvas_h / 2.0), 0,
                                                              std::max(0, h - canvas_h)));
    const int dw = std::min(w, left + canvas_w) - left;
    const int dh = std::min(h, top + canvas_h) - top;
    pan_center = std::pair{left + dw / 2.0, top + dh / 2.0};
    place = moved ? EditorState::PanPlace{upright, *pan_center, upright, *pan_center}
                  : EditorState::PanPlace{upright, *pan_center, place->chosen_picture, place->chosen_centre};
    const QRect region(left, top, dw, dh);
    QImage shown = orientation == QImageIOHandler::TransformationNone ? displayable_region(picture, region, spare)
                   : is_translucent(picture) ? upright_region<Pixels::rgba8888>(picture, orientation, region, spare)
                                             : upright_region<Pixels::rgb888>(picture, orientation, region, spare);
    return {std::move(shown), static_cast<int>(floor_div(canvas_w - dw, 2)), static_cast<int>(floor_div(canvas_h - dh, 2))};
}

// The fitted size and place of a w x h picture in the canvas.
struct FitGeometry {
    QSize size;
    int x = 0, y = 0;
};

FitGeometry fit_geometry(int w, int h, int canvas_w, int canvas_h) {
    const double scale = std::min(static_cast<double>(canvas_w) / w, static_cast<double>(canvas_h) / h);
    const int dw = static_cast<int>(std::max<std::int64_t>(1, round_half_even(w * scale)));
    const int dh = static_cast<int>(std::max<std::int64_t>(1, round_half_even(h * scale)));
    return {QSize(dw, dh), static_cast<int>(floor_div(canvas_w - dw, 2)), static_cast<int>(floor_div(canvas_h - dh, 2))};
}

// A quick stand-in for the fit: every shown pixel is the picture's pixel nearest to its centre.
// Reads only the pixels it shows, so it costs the same for any picture size.
QImage nearest_fit(const QImage& picture, QSize size, QImage& spare) {
    QImage shown = display_buffer(spare, size);
    const bool translucent = is_translucent(picture);
    const int bytes_per_pixel = translucent ? 4 : 3;
    std::vector<int> columns(size.width());
    for (int x = 0; x < size.width(); ++x)
        columns[x] = bytes_per_pixel * std::min(picture.width() - 1, static_cast<int>((x + 0.5) * picture.width() / size.width()));
    for (int y = 0; y < size.height(); ++y) {
        const int source_y = std::min(picture.height() - 1, static_cast<int>((y + 0.5) * picture.height() / size.height()));
        const uchar* in = picture.constScanLine(source_y);
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const uchar* p = in + columns[x];
            out[x] = translucent ? premultiplied_pixel(p) : qRgb(p[0], p[1], p[2]);
        }
    }
    if (translucent) over_checkerboard(shown, QPoint(0, 0));
    return shown;
}

// A translucent picture's premultiplied colours and its alpha (as grey), each as RGB888, for the
// resampler, which works on three channels.
std::pair<QImage, QImage> premultiplied_planes(const QImage& picture) {
    QImage colours(picture.size(), QImage::Format_RGB888);
    QImage alpha(picture.size(), QImage::Format_RGB888);
    if (colours.isNull() || alpha.isNull()) throw std::bad_alloc();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* in = picture.constScanLine(y);
        uchar* c = colours.scanLine(y);
        uchar* a = alpha.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, in += 4, c += 3, a += 3) {
            for (int k = 0; k < 3; ++k) c[k] = uchar((in[k] * in[3] + 127) / 255);
            a[0] = a[1] = a[2] = in[3];
        }
    }
    return {std::move(colours), std::move(alpha)};
}

QImage lanczos_fit(const QImage& picture, QSize size) {
    const ResampleOptions options{ResampleFilter::lanczos, std::nullopt, FIT_REDUCING_GAP};
    if (!is_translucent(picture)) return displayable(resample(picture, size, options));
    const auto [colours, alpha] = premultiplied_planes(picture);
    const QImage fitted_colours = resample(colours, size, options);
    const QImage fitted_alpha = resample(alpha, size, options);
    QImage shown(size, QImage::Format_RGB32);
    if (shown.isNull()) throw std::bad_alloc();
    for (int y = 0; y < size.height(); ++y) {
        const uchar* c = fitted_colours.constScanLine(y);
        const uchar* a = fitted_alpha.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < size.width(); ++x) out[x] = qRgba(c[3 * x], c[3 * x + 1], c[3 * x + 2], a[3 * x]);
    }
    over_checkerboard(shown, QPoint(0, 0));
    return shown;
}
}  // namespace

void RuzovaZorazudPanel::_schedule_render() {
    cancel_timer(_render_job);
    _render_job = after(RENDER_DEBOUNCE_MS, [this] { _render_canvas(); }, "_render_canvas");
}

void RuzovaZorazudPanel::_view_changed() {
    _pan_center.reset();
    if (canvas) canvas->setCursor(view_is_100(*this) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    _schedule_render();
}

QImage RuzovaZorazudPanel::_preview_image() {
    if (result_image.isNull()) return {};
    const bool want_original = _canonical_text(tool_mode.get()) == QLatin1String("preview_original");
    const QImage& chosen = (want_original && !original_image.isNull()) ? original_image : result_image;
    if (chosen.format() == QImage::Format_RGB888 || is_translucent(chosen)) return chosen;
    return chosen.convertToFormat(QImage::Format_RGB888);
}

void RuzovaZorazudPanel::_render_canvas() {
    _render_job = 0;
    _fit_wanted.reset();  // only the latest render waits for a fit
    if (!canvas || _closing) return;
    int canvas_w = 0;
    int canvas_h = 0;
    try {
        // Pending layout first, so that the canvas' size is current.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The canvas' own pixels: at 100 % one picture pixel covers one screen pixel, and the fit
        // fills the screen pixels, also on a scaled display.
        const QSize pixels = canvas->pixel_size();
        canvas_w = pixels.width();
        canvas_h = pixels.height();
        if (canvas_w <= 2 || canvas_h <= 2) {  // not laid out yet
            _render_job = after(RENDER_RETRY_MS, [this] { _render_canvas(); }, "_render_canvas");
            return;
        }
        const QImage picture = _preview_image();
        canvas->delete_all_items();
        QImage spare = std::exchange(_canvas_photo, QImage());
        if (picture.isNull()) {
            canvas->create_text(canvas_w / 2, canvas_h / 2, _tr("open_image_to_begin"), INVITATION_COLOUR,
                                theme::ui_font(15));
            return;
        }
        Placement placement;
        const Orientation orientation = _photo_orientation;
        if (view_is_100(*this)) {
            placement = place_at_100(picture, orientation, canvas_w, canvas_h, _pan_center, _pan_place, spare);
        } else if (orientation == QImageIOHandler::TransformationNone) {
            const FitGeometry fit = fit_geometry(picture.width(), picture.height(), canvas_w, canvas_h);
            placement = {_fitted_picture(picture, fit.size, spare), fit.x, fit.y};
        } else {
            // Fitted as stored (the fit and its cache stay as they are), then the fit is turned.
            const QSize upright = upright_size(picture.size(), orientation);
            const FitGeometry fit = fit_geometry(upright.width(), upright.height(), canvas_w, canvas_h);
            const QImage fitted = _fitted_picture(picture, upright_size(fit.size, orientation), spare);
            placement = {upright_region<Pixels::rgb32>(displayable(fitted), orientation, QRect(QPoint(0, 0), fit.size), spare),
                         fit.x, fit.y};
        }
        _canvas_photo = std::move(placement.shown);
        canvas->create_image(placement.x, placement.y, _canvas_photo);
    } catch (...) {
        _show_render_failure(std::current_exception());
    }
}

QImage RuzovaZorazudPanel::_fitted_picture(const QImage& picture, QSize size, QImage& spare) {
    // At its own size the Lanczos kernel gives back every pixel as it is: nothing to compute.
    if (picture.size() == size) return displayable(picture);
    for (const FitPicture& fit : _fit_cache)
        if (fit.source == picture.cacheKey() && fit.shown.size() == size) return fit.shown;
    if (static_cast<qint64>(picture.width()) * picture.height() <= FIT_ON_INTERFACE_PIXELS)
        return lanczos_fit(picture, size);
    _fit_wanted = std::pair{picture.cacheKey(), size};
    if (_fit_gate.start_or_wait()) {
        try {
            // A fit is short and has no stop point: the owner's stop waits for it to end.
            _workers.start([this, picture, size](std::stop_token) mutable { _fit_worker(std::move(picture), size); });
        } catch (const std::exception&) {
            _fit_gate.finish();  // no thread: the stand-in stays, and the next render tries again
        }
    }
    return nearest_fit(picture, size, spare);
}

void RuzovaZorazudPanel::_fit_worker(QImage picture, QSize size) {
    QImage shown;
    std::exception_ptr error;
    try {
        shown = lanczos_fit(picture, size);
    } catch (...) {
        error = std::current_exception();
    }
    const qint64 source = picture.cacheKey();
    picture = QImage();  // when the interface has let go of it meanwhile, it is freed here, not there
    _post_ui([this, source, size, shown, error] { _fit_done(source, size, shown, error); });
}

void RuzovaZorazudPanel::_fit_done(qint64 source, QSize size, QImage shown, std::exception_ptr error) {
    _fit_gate.finish();  // the fit still wanted, if any, is started by the render below
    const bool wanted = _fit_wanted && _fit_wanted->first == source && _fit_wanted->second == size;
    if (!error) {
        _fit_cache.push_back({source, std::move(shown)});
        if (_fit_cache.size() > FIT_CACHE_SIZE) _fit_cache.erase(_fit_cache.begin());
    }
    if (wanted && error) {
        _fit_wanted.reset();
        _show_render_failure(error);
        return;
    }
    // Show the fit now, or start the one that was asked for while this one worked.
    if (_fit_wanted) _render_canvas();
}

void RuzovaZorazudPanel::_show_render_failure(std::exception_ptr error) {
    try {
        canvas->delete_all_items();
        _canvas_photo = QImage();
        const QSize pixels = canvas->pixel_size();
        canvas->create_text(std::max(pixels.width(), 20) / 2, std::max(pixels.height(), 20) / 2,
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

bool RuzovaZorazudPanel::_on_canvas_arrow_key(QPoint direction, bool large) {
    // The arrows move the 100 % view as the scroll bars of a picture viewer do: a tenth of the
    // canvas, with Shift nine tenths (the page less some overlap to keep one's place).
    if (!view_is_100(*this) || original_image.isNull() || !_pan_center || _pan_start || !canvas) return false;
    const QSize pixels = canvas->pixel_size();
    const double share = large ? 0.9 : 0.1;
    _pan_center = std::pair{_pan_center->first + direction.x() * std::max(1.0, pixels.width() * share),
                            _pan_center->second + direction.y() * std::max(1.0, pixels.height() * share)};
    _render_canvas();
    return true;
}

}  // namespace orv
