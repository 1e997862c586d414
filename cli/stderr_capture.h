// Holds back what libraries print on standard error while a photo is decoded, so that a failure
// is one line: libpng, for one, prints its own "libpng error: ..." line before the decoder gives
// up. Used only by the command-line tool, whose standard error is the user's screen; single
// thread only.
#pragma once

#include <string>

namespace orv::cli {

class StderrCapture {
public:
    StderrCapture();   // from now on standard error goes to a temporary file
    ~StderrCapture();  // gives standard error back; what was held back is printed after all
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Gives standard error back and returns what was held back, lines joined by "; ", instead of
    // printing it.
    std::string take();

private:
    std::string stop();
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace orv::cli
