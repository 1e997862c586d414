/*
 * Clamps reported and shown progress values, and moves the shown value towards the target in
 * bounded steps.
 */
#include "processing/progress_easing.h"

#include <algorithm>

namespace orv {

double clamp_progress_value(double value, double shown, bool job_running) {
    value = std::clamp(value, 0.0, 100.0);
    if (job_running && value < shown) value = shown;
    return value;
}

double raise_progress_target(double target, double value) {
    return std::max(target, std::clamp(value, 0.0, 99.0));
}

double eased_progress_step(double value, double target) {
    const double gap = target - value;
    if (!(gap > 0.01)) return value;
    // A gap of 10 gives a step of 0.35; a gap of 1 gives 0.035, raised to 0.08.
    const double step = std::min(0.42, std::max(0.08, gap * 0.035));
    return std::min(target, value + step);
}

}  // namespace orv
