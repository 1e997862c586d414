/*
 * Reports tile and download progress on a stdio stream. The constructor records the start time and
 * whether the stream is a terminal. On a terminal each report rewrites the same line, starting
 * with a carriage return and ending without a newline, and finish() later ends that line. Anywhere
 * else each report is a full line.
 */
#include "cli/progress_line.h"

#include <cmath>
#include <utility>

#ifdef _WIN32
#include <io.h>
// Windows gives these POSIX functions names with a leading underscore.
#define orv_isatty _isatty
#define orv_fileno _fileno
#else
#include <unistd.h>
#define orv_isatty isatty
#define orv_fileno fileno
#endif

namespace orv::cli {

ProgressLine::ProgressLine(std::FILE* stream, std::string prefix)
    : stream_(stream), prefix_(std::move(prefix)), terminal_(orv_isatty(orv_fileno(stream)) != 0), start_(std::chrono::steady_clock::now()) {}

std::string ProgressLine::clock(double seconds) {
    // Negative times are clamped to zero and fractions are rounded: 59.6 s gives "1:00", and
    // 3723.4 s gives h 1, m 2, s 3, which prints as "1:02:03".
    const long total = std::lround(std::max(0.0, seconds));
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", m, s);
    return text;
}

void ProgressLine::tile_done(int done, int total) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The remaining tiles are assumed to take the average so far, e.g. 30 s for 3 of 10 tiles
    // leaves 70 s. No tiles done gives 0.
    const double left = done > 0 ? elapsed / done * (total - done) : 0.0;
    // On a terminal the two trailing spaces stand in for a newline and blank up to two characters
    // left over from a longer earlier line.
    std::fprintf(stream_, "%s%stile %d/%d  %3d%%  elapsed %s  left about %s%s", terminal_ ? "\r" : "", prefix_.c_str(), done, total,
                 int(100.0 * done / total), clock(elapsed).c_str(), clock(left).c_str(), terminal_ ? "  " : "\n");
    std::fflush(stream_);
    // open_line_ records an unterminated line so that finish() can end it.
    open_line_ = terminal_;
}

void ProgressLine::bytes_received(std::int64_t received, std::int64_t total) {
    // With a known total, step is the tenth reached: 35 of 100 bytes gives 3. Without one,
    // received >> 22 counts steps of 4194304 bytes. Off a terminal, a line is printed only when
    // the step changes.
    const std::int64_t step = total > 0 ? received * 10 / total : received >> 22;
    if (!terminal_ && step == last_step_) return;
    last_step_ = step;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Megabytes, or kilobytes for a file below one megabyte.
    const bool small = total > 0 ? total < (1 << 20) : received < (1 << 20);
    const double unit = small ? 1024.0 : 1024.0 * 1024.0;
    const char* unit_name = small ? "kB" : "MB";
    if (total > 0)
        std::fprintf(stream_, "%s%sdownloaded %.1f of %.1f %s  %3d%%  elapsed %s%s", terminal_ ? "\r" : "", prefix_.c_str(),
                     double(received) / unit, double(total) / unit, unit_name, int(100 * received / total),
                     clock(elapsed).c_str(), terminal_ ? "  " : "\n");
    else
        std::fprintf(stream_, "%s%sdownloaded %.1f %s  elapsed %s%s", terminal_ ? "\r" : "", prefix_.c_str(),
                     double(received) / unit, unit_name, clock(elapsed).c_str(), terminal_ ? "  " : "\n");
    std::fflush(stream_);
    open_line_ = terminal_;
}

void ProgressLine::finish() {
    // finish() writes a newline only if the last report left the line open, so calling it twice
    // writes one newline at most.
    if (open_line_) std::fputc('\n', stream_);
    open_line_ = false;
}

}  // namespace orv::cli
