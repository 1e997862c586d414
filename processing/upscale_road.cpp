#include "processing/upscale_road.h"

#include "engine/blend.h"
#include "engine/blend_base.h"
#include "engine/bulk_memory.h"
#include "engine/thread_priority.h"
#include "engine/transparency.h"

#include <algorithm>

namespace orv {

std::shared_ptr<SharpenSession> open_upscale_session(const std::filesystem::path& model, int threads) {
    return open_sharpen_session(model, threads);
}

QImage upscale_blend_base(const QImage& photo, const QImage& ai) {
    if (!is_translucent(photo)) return sharpen_blend_base(photo, ai.size());
    return with_alpha(sharpen_blend_base(colours_for_enlargement(photo), ai.size()), alpha_channel(ai));
}

namespace {

// The road for a factor or for an exact result size: whichever sharpen_in_tiles takes.
template <typename Scale>
UpscaleOutcome upscale_road(SharpenSession& session, const QImage& photo, Scale scale, const std::atomic<bool>& cancel,
                            Ort::RunOptions& run_options, const SharpenProgress& progress, bool with_base,
                            const SharpenRowsFinal& rows_final) {
    UpscaleOutcome outcome;
    if (!is_translucent(photo)) {
        outcome.ai = sharpen_in_tiles(session, photo, scale, cancel, run_options, progress, rows_final);
        if (with_base) outcome.base = sharpen_blend_base(photo, outcome.ai.size());
        return outcome;
    }
    // The colours go through the model and the base as an opaque photo's do; the alpha is
    // enlarged once and joined to both.
    const QImage colours = colours_for_enlargement(photo);
    const QImage ai = sharpen_in_tiles(session, colours, scale, cancel, run_options, progress, rows_final);
    const QImage alpha = enlarged_alpha(photo, ai.size());
    outcome.ai = with_alpha(ai, alpha);
    if (with_base) outcome.base = with_alpha(sharpen_blend_base(colours, ai.size()), alpha);
    return outcome;
}

}  // namespace

UpscaleOutcome run_upscale(SharpenSession& session, const QImage& photo, double factor,
                           const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                           const SharpenProgress& progress, bool with_base, const SharpenRowsFinal& rows_final) {
    return upscale_road(session, photo, factor, cancel, run_options, progress, with_base, rows_final);
}

UpscaleOutcome run_upscale(SharpenSession& session, const QImage& photo, QSize result_size,
                           const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                           const SharpenProgress& progress, bool with_base, const SharpenRowsFinal& rows_final) {
    return upscale_road(session, photo, result_size, cancel, run_options, progress, with_base, rows_final);
}

double strength_amount(double strength) { return std::clamp(strength / 100.0, 0.0, 1.0); }

double settled_strength_amount(double amount) {
    if (amount >= 0.999) return 1.0;
    if (amount <= 0.001) return 0.0;
    return amount;
}

QImage mix_at_strength(const QImage& base, const QImage& ai, double amount) {
    const double settled = settled_strength_amount(amount);
    if (settled == 1.0) return ai;
    if (settled == 0.0) return base;
    QImage mixed = blend_images(colour_channels(base), colour_channels(ai), settled);
    // The base and the AI result share their alpha: it is the mix's too.
    return is_translucent(ai) ? with_alpha(mixed, alpha_channel(ai)) : mixed;
}

EarlyResult::EarlyResult(const QImage& photo, QSize result_size, PictureFormat format, double strength)
    : amount_(settled_strength_amount(strength_amount(strength))),
      photo_(is_translucent(photo) ? colours_for_enlargement(photo) : photo),  // the colours the base is made of
      result_size_(result_size) {
    // A PNG is compressed ahead from the result's RGB rows; one with alpha waits for the whole result.
    if (format == PictureFormat::png && !is_translucent(photo)) png_.emplace(result_size);
    if (!mixes()) return;
    try {
        base_thread_ = std::thread([this] {
            lower_to_background_priority();  // the model's runs come first
            try {
                base_ = sharpen_blend_base(photo_, result_size_);
            } catch (...) {
                base_failure_ = std::current_exception();
            }
            base_ready_ = true;
        });
    } catch (const std::exception&) {
        // No thread to spare: result enlarges the base itself.
    }
}

EarlyResult::~EarlyResult() {
    if (base_thread_.joinable()) base_thread_.join();
}

void EarlyResult::take_rows(const QImage& ai, int rows) {
    if (!mixes()) {
        if (png_) png_->rows_final(ai.constBits(), ai.bytesPerLine(), rows);
        return;
    }
    if (!base_ready_ || base_failure_) return;  // the rows wait for the base, or for result
    try {
        if (mixed_.isNull()) mixed_ = new_picture(result_size_);
        blend_rows_into(base_, ai, amount_, mixed_rows_, rows, mixed_);
    } catch (const std::exception&) {
        return;  // mixing ahead must not fail the upscale; result mixes what is left
    }
    mixed_rows_ = std::max(mixed_rows_, rows);
    if (png_) png_->rows_final(mixed_.constBits(), mixed_.bytesPerLine(), mixed_rows_);
}

SharpenRowsFinal EarlyResult::rows_final() {
    if (!mixes() && !png_) return {};
    return [this](const QImage& ai, int rows) { take_rows(ai, rows); };
}

QImage EarlyResult::result(const QImage& ai) {
    if (!mixes()) return ai;
    if (base_thread_.joinable()) base_thread_.join();
    if (base_failure_) std::rethrow_exception(base_failure_);
    if (!base_ready_) {
        base_ = sharpen_blend_base(photo_, result_size_);
        base_ready_ = true;
    }
    if (mixed_.isNull()) mixed_ = new_picture(result_size_);
    const QImage rgb = colour_channels(ai);
    blend_rows_into(base_, rgb, amount_, mixed_rows_, result_size_.height(), mixed_);
    mixed_rows_ = result_size_.height();
    return is_translucent(ai) ? with_alpha(mixed_, alpha_channel(ai)) : mixed_;
}

}  // namespace orv
