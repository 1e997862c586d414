#include "processing/upscale_road.h"

#include "engine/blend.h"
#include "engine/blend_base.h"

#include <algorithm>

namespace orv {

std::shared_ptr<SharpenSession> open_upscale_session(const std::filesystem::path& model, int threads) {
    return open_sharpen_session(model, threads);
}

UpscaleOutcome run_upscale(SharpenSession& session, const QImage& photo, double factor,
                           const std::atomic<bool>& cancel, Ort::RunOptions& run_options,
                           const SharpenProgress& progress, bool with_base, const SharpenRowsFinal& rows_final) {
    UpscaleOutcome outcome;
    outcome.ai = sharpen_in_tiles(session, photo, factor, cancel, run_options, progress, rows_final);
    if (with_base) outcome.base = sharpen_blend_base(photo, outcome.ai.size());
    return outcome;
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
    return blend_images(base, ai, settled);
}

EarlyPngEncoding::EarlyPngEncoding(QSize result_size, PictureFormat format, double strength) {
    if (format == PictureFormat::png && settled_strength_amount(strength_amount(strength)) == 1.0)
        data_.emplace(result_size);
}

SharpenRowsFinal EarlyPngEncoding::rows_final() {
    if (!data_) return {};
    return [this](const QImage& result, int rows) { data_->rows_final(result.constBits(), result.bytesPerLine(), rows); };
}

}  // namespace orv
