// The road of one upscale, shared by the window and the command-line tool: a session for the
// model, the model over the photo tile by tile, the bicubic base the strength mixes with, and
// the mix itself. Plain functions and small value types: everything is passed in as a copy or a
// reference the caller keeps alive, and results come back by value.
//
// Threads: run_upscale runs on the calling thread (the window's upscale worker, the tool's main
// thread); it reads only what it is handed, the cancel flag and the run options' terminate flag,
// which other threads may set. The other functions may be called from any thread.
#pragma once

#include "engine/picture_io.h"
#include "engine/png_encoder.h"
#include "engine/session.h"
#include "engine/tiler.h"

#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orv {

// Builds the session a job runs on, for a model file and an intra-op thread count. The window
// and the tool open the runtime's session (open_upscale_session); tests hand in fakes.
using UpscaleSessionOpener =
    std::function<std::shared_ptr<SharpenSession>(const std::filesystem::path& model, int threads)>;

// The session as the program builds it (open_sharpen_session). Throws what building throws.
std::shared_ptr<SharpenSession> open_upscale_session(const std::filesystem::path& model, int threads);

// What a job hands back: the model's result and the photo enlarged bicubically to its size (the
// photo itself when the sizes match).
struct UpscaleOutcome {
    QImage ai;
    QImage base;
};

// The model over photo (RGB888) at factor, then the base (left null without with_base, for a
// caller that shows the AI result alone). Cancellation is checked at every tile
// (SharpenCancelled); progress is reported after every tile, on this thread, and rows_final is
// told after every row of tiles which rows of the AI result are done (to start encoding them).
// Throws the tiler's and the runtime's errors unchanged.
UpscaleOutcome run_upscale(SharpenSession& session, const QImage& photo, double factor,
                           const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                           const SharpenProgress& progress, bool with_base = true,
                           const SharpenRowsFinal& rows_final = {});

// The share of the AI result for a strength from 0 to 100 (clamped to 0...1).
double strength_amount(double strength);

// The amount a result is shown and saved at: within a thousandth of either end the AI result
// (1) or the base (0) as they are, in between the amount itself.
double settled_strength_amount(double amount);

// The AI result mixed with its base at amount (settled first): the AI result or the base
// themselves at the ends, a new linear mix in between. Throws what blend_images throws.
QImage mix_at_strength(const QImage& base, const QImage& ai, double amount);

// The image data of a PNG result compressed band by band while the tiles are still running, on
// the processors the model leaves idle between and beside its runs, so that little of the writing
// is left once the last tile ends. Only a result that is the AI result alone (the strength at its
// top) and written as PNG starts early; for any other, rows_final is empty, under_way is null and
// the write compresses everything at the end.
class EarlyPngEncoding {
public:
    EarlyPngEncoding(QSize result_size, PictureFormat format, double strength);
    // For run_upscale.
    SharpenRowsFinal rows_final();
    // For write_picture, with the finished AI result.
    PngImageData* under_way() { return data_ ? &*data_ : nullptr; }

private:
    std::optional<PngImageData> data_;
};

}  // namespace orv
