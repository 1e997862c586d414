// The tiled upscaler: enlarges a photo by a factor with the model, one 256 x 256 tile at a time
// (see tile_layout.h). Each tile's output is normalised in the session's output range, turned
// into bytes, and its core is cropped (when the model's own enlargement equals the factor) or
// resampled into the result, so every result pixel comes from exactly one tile. Runs on the
// calling thread (the upscale worker); reports progress through a callback after every tile and
// never touches the interface.
#pragma once

#include "engine/session.h"
#include "engine/tile_layout.h"

#include <QImage>
#include <atomic>
#include <exception>
#include <functional>
#include <string_view>

namespace orv {

// Ends an upscale that was cancelled on request.
class SharpenCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the upscale was cancelled"; }
};

// Called after every tile with the key "sharpen_running", the progress value
// 6 + floor(90 x done / total), and done and total tiles. Called on the upscaling thread.
using SharpenProgress = std::function<void(std::string_view key, int value, int done, int total)>;

// Called on the upscaling thread after each row of tiles: rows [0, rows) of result are final and
// are not written again. The callee reads them before it returns and keeps no copy of result (the
// next tile's write would then copy the whole result).
using SharpenRowsFinal = std::function<void(const QImage& result, int rows)>;

// The photo (converted to RGB) enlarged by factor (> 0) to sharpen_result_size, as RGB888.
// Cancellation is checked on entry, before every tile, and when a run fails (a run in progress
// ends when the run options' terminate flag is set): then SharpenCancelled is thrown. Otherwise
// throws std::runtime_error "The AI ONNX file has no image input." for a model without inputs,
// the errors of _normalize_sharpen_output and sharpen_tile_image, and the runtime's own errors
// unchanged. Holds the result and one tile in memory besides the photo (and an RGB888 copy of it
// when it comes in another format): each tile is cut from the photo when its turn comes.
QImage sharpen_in_tiles(SharpenSession& session, const QImage& image, double factor,
                        const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                        const SharpenProgress& progress, const SharpenRowsFinal& rows_final = {});

// The same to exactly result_size (not empty): each axis is enlarged by its own factor, the
// result's side over the photo's, so that a size asked for in pixels (a width of 3840, the other
// side following the photo's aspect) is met to the pixel. Each core is read from exactly the part
// of the tile that its place in the result covers, so the cores join as one resampling of the
// model's whole picture would, whatever the factor. Beyond the model's own enlargement the cores
// are enlarged further with the bicubic filter, as for any factor above it.
QImage sharpen_in_tiles(SharpenSession& session, const QImage& image, QSize result_size,
                        const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                        const SharpenProgress& progress, const SharpenRowsFinal& rows_final = {});

}  // namespace orv
