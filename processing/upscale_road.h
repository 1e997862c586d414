// The road of one upscale, shared by the window and the command-line tool: the session for the
// model, the model over the photo tile by tile, the bicubic base the strength mixes with, and the
// mix itself. Free functions that take what they need by value or by a reference the caller keeps
// alive and give their results back by value; and EarlyResult, which owns one background thread
// of its own (see there).
//
// Sessions: the window opens its session with open_upscale_session on its upscale worker, through
// an opener that tests replace, and keeps it for later jobs; the tool opens its own with
// open_sharpen_session (engine/session.h) on its main thread, with its own thread count.
//
// Threads: run_upscale runs on the calling thread (the window's upscale worker, the tool's main
// thread); it reads only what it is handed, the cancel flag and the run options' terminate flag,
// which other threads may set. The other free functions may be called from any thread.
#pragma once

#include "engine/picture_io.h"
#include "engine/png_encoder.h"
#include "engine/session.h"
#include "engine/tiler.h"

#include <QImage>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace orv {

// The window's session for a model file and an intra-op thread count (open_sharpen_session).
// Throws what building throws.
std::shared_ptr<SharpenSession> open_upscale_session(const std::filesystem::path& model, int threads);

// What a job hands back: the model's result and the photo enlarged bicubically to its size (the
// photo itself when the sizes match).
struct UpscaleOutcome {
    QImage ai;
    QImage base;
};

// The model over photo (RGB888) at factor, then the base (left null without with_base, for a
// caller that shows the AI result alone). A photo with transparency (RGBA8888, see
// engine/transparency.h) has its colours upscaled so, and its alpha enlarged bicubically and
// joined to both results (RGBA8888). Cancellation is checked at every tile
// (SharpenCancelled); progress is reported after every tile, on this thread, and rows_final is
// told after every row of tiles which rows of the AI result are done (to start encoding them).
// Throws the tiler's and the runtime's errors unchanged.
UpscaleOutcome run_upscale(SharpenSession& session, const QImage& photo, double factor,
                           const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                           const SharpenProgress& progress, bool with_base = true,
                           const SharpenRowsFinal& rows_final = {});
// The same to exactly result_size (a size asked for in pixels; see sharpen_in_tiles).
UpscaleOutcome run_upscale(SharpenSession& session, const QImage& photo, QSize result_size,
                           const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                           const SharpenProgress& progress, bool with_base = true,
                           const SharpenRowsFinal& rows_final = {});

// The base of an AI result made from photo: the photo enlarged bicubically to the result's size
// (the photo itself when the sizes match); for a photo with transparency, from the colours the
// model was given, with the AI result's alpha, as run_upscale makes it.
QImage upscale_blend_base(const QImage& photo, const QImage& ai);
// The share of the AI result for a strength from 0 to 100 (clamped to 0...1).
double strength_amount(double strength);

// The amount a result is shown and saved at: within a thousandth of either end the AI result
// (1) or the base (0) as they are, in between the amount itself.
double settled_strength_amount(double amount);

// The AI result mixed with its base at amount (settled first): the AI result or the base
// themselves at the ends, a new linear mix in between (with the AI result's alpha, if any). Throws what blend_images throws.
QImage mix_at_strength(const QImage& base, const QImage& ai, double amount);

// The result the command-line tool writes, made while the tiles are still running, so that
// little is left to do once the last tile ends:
// - for a strength that mixes in the base, the base is enlarged on a background thread from the
//   start, and the AI result's rows are mixed with it as they become final;
// - for a PNG, the result's bands are compressed as they are done (engine/png_encoder.h).
// The background threads run at the lowest priority, on the processor time the model's runs leave.
// Run the upscale without the base (with_base false) and with rows_final; then take result and,
// for the write, png_under_way.
class EarlyResult {
public:
    // photo is the photo being upscaled, result_size the size of its AI result.
    EarlyResult(const QImage& photo, QSize result_size, PictureFormat format, double strength);
    ~EarlyResult();  // waits for the base if it is still being enlarged
    EarlyResult(const EarlyResult&) = delete;
    EarlyResult& operator=(const EarlyResult&) = delete;

    // For run_upscale; empty when nothing can be done ahead.
    SharpenRowsFinal rows_final();
    // The finished result for the AI result ai: ai itself, or its mix with the base at the
    // strength (the pixels of mix_at_strength). Throws what enlarging the base or mixing throws.
    QImage result(const QImage& ai);
    // For write_picture with that result; null when it is not being compressed as PNG.
    PngImageData* png_under_way() { return png_ ? &*png_ : nullptr; }

private:
    void take_rows(const QImage& ai, int rows);
    bool mixes() const { return amount_ < 1.0; }  // the base takes part

    double amount_;  // settled
    std::optional<PngImageData> png_;
    // The base, enlarged by base_thread_; base_ and base_failure_ are read once base_ready_ is set.
    QImage photo_;
    QSize result_size_;
    std::thread base_thread_;
    QImage base_;
    std::exception_ptr base_failure_;
    std::atomic<bool> base_ready_{false};
    QImage mixed_;        // the result being mixed (upscaling thread)
    int mixed_rows_ = 0;  // its rows done
};

}  // namespace orv
