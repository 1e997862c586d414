#include "engine/tiler.h"

#include "core/rounding.h"
#include "engine/bulk_memory.h"
#include "engine/resample.h"
#include "engine/rgb_picture.h"
#include "engine/sharpen_output.h"
#include "engine/size_policy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace orv {

static_assert(GRAPHICS_CARD_PROBE_SIZE == SHARPEN_TILE, "the graphics card's probe is one tile");

namespace {

constexpr std::int64_t tile_shape[] = {1, 3, SHARPEN_TILE, SHARPEN_TILE};

void check_cancel(const std::atomic<bool>& cancel) {
    if (cancel.load()) throw SharpenCancelled();
}

// The first output of one model run on the tile; a failed run is a cancellation when one was
// asked for.
Ort::Value run_tile(SharpenSession& session, const std::string& feed_name, std::vector<float>& chw,
                    const std::atomic<bool>& cancel, Ort::RunOptions& run_options) {
    static const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    SessionFeeds feeds;
    feeds.names.push_back(feed_name);
    feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, chw.data(), chw.size(), tile_shape, 4));
    std::vector<Ort::Value> outputs;
    try {
        outputs = session.run({}, feeds, run_options);
    } catch (...) {
        // A run ended by the cancel flag reports the cancellation, any other failure itself.
        check_cancel(cancel);
        throw;
    }
    if (outputs.empty()) throw std::runtime_error("The AI ONNX file returned no output.");
    return std::move(outputs.front());
}

int rounded(double value) { return int(round_half_even(value)); }

// Copies a width x height block of RGB888 pixels.
void copy_block(const QImage& from, int fx, int fy, QImage& to, int tx, int ty, int width, int height) {
    for (int row = 0; row < height; ++row)
        std::copy_n(from.constScanLine(fy + row) + std::ptrdiff_t(fx) * 3, std::size_t(width) * 3,
                    to.scanLine(ty + row) + std::ptrdiff_t(tx) * 3);
}

// How the cores are brought to the result: the enlargement of each axis (one factor for both, or
// for an exact result size each axis its own), and where a core's region is read from.
struct CoreScale {
    double x, y;
    // false: the core's own edges, brought to its place in the result (a core whose edges fall
    // between result pixels is stretched by up to half a pixel). true: the photo positions of
    // the place's edges, so that the cores join as one resampling of the whole picture would.
    bool exact_edges;
};

// Puts the core of one tile's output into the result. The core covers photo columns x0...x1 and
// rows y0...y1; in the tile image it starts after the margin, scaled by the model's enlargement.
void place_core(const QImage& tile, QImage& result, QSize photo, CoreScale factor, int x0, int y0, int x1, int y1) {
    const double scale_x = tile.width() / double(SHARPEN_TILE);
    const double scale_y = tile.height() / double(SHARPEN_TILE);
    const int ox0 = rounded(x0 * factor.x), oy0 = rounded(y0 * factor.y);
    const int ox1 = x1 >= photo.width() ? result.width() : rounded(x1 * factor.x);
    const int oy1 = y1 >= photo.height() ? result.height() : rounded(y1 * factor.y);
    if (ox1 <= ox0 || oy1 <= oy0) return;
    // The region's edges in photo pixels from the core's corner.
    const double left = factor.exact_edges ? ox0 / factor.x - x0 : 0.0;
    const double top = factor.exact_edges ? oy0 / factor.y - y0 : 0.0;
    const double right = factor.exact_edges ? ox1 / factor.x - x0 : double(x1 - x0);
    const double bottom = factor.exact_edges ? oy1 / factor.y - y0 : double(y1 - y0);
    const ResampleBox box{(SHARPEN_OVERLAP + left) * scale_x, (SHARPEN_OVERLAP + top) * scale_y,
                          (SHARPEN_OVERLAP + right) * scale_x, (SHARPEN_OVERLAP + bottom) * scale_y};
    // A region larger than its place gives only its top-left part.
    if (std::abs(factor.x - scale_x) < 1e-06 && std::abs(factor.y - scale_y) < 1e-06) {
        const int left = rounded(box.left), top = rounded(box.top);
        const int width = std::min(rounded(box.right) - left, ox1 - ox0);
        const int height = std::min(rounded(box.bottom) - top, oy1 - oy0);
        copy_block(tile, left, top, result, ox0, oy0, width, height);
        return;
    }
    ResampleOptions options;
    options.filter = factor.x < scale_x ? ResampleFilter::lanczos : ResampleFilter::bicubic;
    options.box = box;
    const QImage region = resample(tile, {ox1 - ox0, oy1 - oy0}, options);
    copy_block(region, 0, 0, result, ox0, oy0, region.width(), region.height());
}

// The tiles of rgb, an RGB888 photo, into a result of result_size, each axis enlarged by its factor.
QImage tiles_into(SharpenSession& session, const std::string& feed_name, const QImage& rgb, CoreScale factor,
                  QSize result_size, const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                  const SharpenProgress& progress, const SharpenRowsFinal& rows_final) {
    const QSize photo = rgb.size();
    const SharpenTileGrid grid = sharpen_tile_grid(photo);
    QImage result = new_picture(result_size);
    result.fill(0);

    // Every tile is read in the model's one range: a tile's own values cannot tell it.
    const OutputRange range = session.output_range();
    // One tile at a time, cut from the photo as it is needed, in buffers reused from tile to tile.
    std::vector<float> chw(SHARPEN_TILE_VALUES);
    FloatImage normalized;
    QImage tile;
    const int total = grid.total();
    int done = 0;
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.cols; ++c) {
            check_cancel(cancel);
            const int y = r * SHARPEN_STEP, x = c * SHARPEN_STEP;
            cut_sharpen_tile(rgb, x, y, chw.data());
            normalize_sharpen_output_into(run_tile(session, feed_name, chw, cancel, run_options), range, normalized);
            sharpen_tile_image_into(normalized, tile);
            place_core(tile, result, photo, factor, x, y, std::min(photo.width(), x + SHARPEN_STEP),
                       std::min(photo.height(), y + SHARPEN_STEP));
            ++done;
            if (progress) progress("sharpen_running", 6 + int(90.0 * done / total), done, total);
        }
        // The next row of tiles writes from where its cores start.
        if (rows_final)
            rows_final(result, r + 1 == grid.rows ? result.height()
                                                   : std::min(result.height(), rounded((r + 1) * SHARPEN_STEP * factor.y)));
    }
    return result;
}

// The first input's name, checked on entry as the upscale's first step.
std::string feed_name_of(SharpenSession& session, const std::atomic<bool>& cancel) {
    check_cancel(cancel);
    const std::vector<std::string> inputs = session.input_names();
    if (inputs.empty()) throw std::runtime_error("The AI ONNX file has no image input.");
    return inputs.front();
}

QImage photo_to_upscale(const QImage& image) {
    QImage rgb = as_rgb888(image);
    if (rgb.size().isEmpty()) throw std::invalid_argument("there is no picture to upscale");
    return rgb;
}

}  // namespace

QImage sharpen_in_tiles(SharpenSession& session, const QImage& image, double factor, const std::atomic<bool>& cancel,
                        Ort::RunOptions& run_options, const SharpenProgress& progress,
                        const SharpenRowsFinal& rows_final) {
    const std::string feed_name = feed_name_of(session, cancel);
    if (!(factor > 0) || !std::isfinite(factor)) throw std::invalid_argument("the upscale factor must be positive");
    const QImage rgb = photo_to_upscale(image);
    return tiles_into(session, feed_name, rgb, {factor, factor, false}, sharpen_result_size(rgb.size(), factor), cancel,
                      run_options, progress, rows_final);
}

QImage sharpen_in_tiles(SharpenSession& session, const QImage& image, QSize result_size, const std::atomic<bool>& cancel,
                        Ort::RunOptions& run_options, const SharpenProgress& progress,
                        const SharpenRowsFinal& rows_final) {
    const std::string feed_name = feed_name_of(session, cancel);
    if (result_size.isEmpty()) throw std::invalid_argument("the result size must be at least one pixel");
    const QImage rgb = photo_to_upscale(image);
    const CoreScale factor{double(result_size.width()) / rgb.width(), double(result_size.height()) / rgb.height(), true};
    return tiles_into(session, feed_name, rgb, factor, result_size, cancel, run_options, progress, rows_final);
}

}  // namespace orv
