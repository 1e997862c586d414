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

// Puts the core of one tile's output into the result. The core covers photo columns x0...x1 and
// rows y0...y1; in the tile image it starts after the margin, scaled by the model's enlargement.
void place_core(const QImage& tile, QImage& result, QSize photo, double factor, int x0, int y0, int x1, int y1) {
    const double scale_x = tile.width() / double(SHARPEN_TILE);
    const double scale_y = tile.height() / double(SHARPEN_TILE);
    const int ox0 = rounded(x0 * factor), oy0 = rounded(y0 * factor);
    const int ox1 = x1 >= photo.width() ? result.width() : rounded(x1 * factor);
    const int oy1 = y1 >= photo.height() ? result.height() : rounded(y1 * factor);
    if (ox1 <= ox0 || oy1 <= oy0) return;
    const ResampleBox box{SHARPEN_OVERLAP * scale_x, SHARPEN_OVERLAP * scale_y, (SHARPEN_OVERLAP + (x1 - x0)) * scale_x,
                          (SHARPEN_OVERLAP + (y1 - y0)) * scale_y};
    // A region larger than its place gives only its top-left part.
    if (std::abs(factor - scale_x) < 1e-06 && std::abs(factor - scale_y) < 1e-06) {
        const int left = rounded(box.left), top = rounded(box.top);
        const int width = std::min(rounded(box.right) - left, ox1 - ox0);
        const int height = std::min(rounded(box.bottom) - top, oy1 - oy0);
        copy_block(tile, left, top, result, ox0, oy0, width, height);
        return;
    }
    ResampleOptions options;
    options.filter = factor < scale_x ? ResampleFilter::lanczos : ResampleFilter::bicubic;
    options.box = box;
    const QImage region = resample(tile, {ox1 - ox0, oy1 - oy0}, options);
    copy_block(region, 0, 0, result, ox0, oy0, region.width(), region.height());
}

}  // namespace

QImage sharpen_in_tiles(SharpenSession& session, const QImage& image, double factor, const std::atomic<bool>& cancel,
                        Ort::RunOptions& run_options, const SharpenProgress& progress,
                        const SharpenRowsFinal& rows_final) {
    check_cancel(cancel);
    const std::vector<std::string> inputs = session.input_names();
    if (inputs.empty()) throw std::runtime_error("The AI ONNX file has no image input.");
    if (!(factor > 0) || !std::isfinite(factor)) throw std::invalid_argument("the upscale factor must be positive");

    const QImage rgb = as_rgb888(image);
    const QSize photo = rgb.size();
    if (photo.isEmpty()) throw std::invalid_argument("there is no picture to upscale");
    const SharpenTileGrid grid = sharpen_tile_grid(photo);

    const QSize result_size = sharpen_result_size(photo, factor);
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
            normalize_sharpen_output_into(run_tile(session, inputs.front(), chw, cancel, run_options), range, normalized);
            sharpen_tile_image_into(normalized, tile);
            place_core(tile, result, photo, factor, x, y, std::min(photo.width(), x + SHARPEN_STEP),
                       std::min(photo.height(), y + SHARPEN_STEP));
            ++done;
            if (progress) progress("sharpen_running", 6 + int(90.0 * done / total), done, total);
        }
        // The next row of tiles writes from where its cores start.
        if (rows_final)
            rows_final(result, r + 1 == grid.rows ? result.height()
                                                   : std::min(result.height(), rounded((r + 1) * SHARPEN_STEP * factor)));
    }
    return result;
}

}  // namespace orv
