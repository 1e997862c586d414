// The progress of orv-upscale on standard error: tiles done, percent, time elapsed and an
// estimate of the time left. On a terminal one line is rewritten; otherwise (a log, a pipe) one
// line is printed per tile.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orv::cli {

class ProgressLine {
public:
    // prefix starts every line, e.g. "3/20 beach.jpg ".
    explicit ProgressLine(std::FILE* stream, std::string prefix = {});
    void tile_done(int done, int total);
    // A download: bytes received of total (-1 when not known). Off a terminal, a line is printed
    // for every tenth of the total (every 4 MB when it is not known).
    void bytes_received(std::int64_t received, std::int64_t total);
    // Ends a rewritten line so that the next message starts on its own.
    void finish();

    static std::string clock(double seconds);  // "0:07", "12:34", "1:02:03"

private:
    std::FILE* stream_;
    std::string prefix_;
    bool terminal_;
    bool open_line_ = false;
    std::int64_t last_step_ = -1;  // the last tenth (or 4 MB step) of a download printed
    std::chrono::steady_clock::time_point start_;
};

}  // namespace orv::cli
