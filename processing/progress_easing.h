// The arithmetic behind the progress display of an upscale job: the worker only raises a target
// after each tile, and an 80 ms tick on the interface thread moves the shown value towards it, so
// the bar keeps moving while a tile is computed. Pure functions; safe from any thread.
#pragma once

namespace orv {

inline constexpr int PROGRESS_TICK_MS = 80;        // between two easing steps while a job runs
inline constexpr int PROGRESS_FIRST_TICK_MS = 40;  // from the start of a job to the first step
inline constexpr double PROGRESS_START_TARGET = 4.0;

// The value to show for `value`: clamped to 0..100 and, while a job runs, never below `shown`.
double clamp_progress_value(double value, double shown, bool job_running);

// The new target for a report of `value`: clamped to 0..99 (only the end of a job shows 100) and
// never below the current target.
double raise_progress_target(double target, double value);

// One easing step from `value` towards `target`: 3.5 % of the gap, at least 0.08 and at most 0.42
// points, never past the target. A gap of 0.01 or less is left as it is.
double eased_progress_step(double value, double target);

}  // namespace orv
