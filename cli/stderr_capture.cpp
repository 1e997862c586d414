/*
 * Redirects descriptor 2 into an anonymous temporary file while a StderrCapture lives; stop
 * restores it and reads the file back, then take returns that text or the destructor reprints it.
 * After stop, saved_ is -1, so later calls give empty text.
 */
#include "cli/stderr_capture.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define lseek _lseek
#define read _read
#else
#include <unistd.h>
#endif

namespace orv::cli {

StderrCapture::StderrCapture() {
    // Flushing first keeps text that stdio already buffered out of the capture.
    std::fflush(stderr);
    std::FILE* held = std::tmpfile();
    if (!held) return;  // nothing is held back then; the decoder's lines simply show
    file_ = dup(fileno(held));
    std::fclose(held);  // the duplicate keeps the deleted file alive
    saved_ = dup(2);
    // Any failing step is undone, leaving both descriptors at -1 so nothing is redirected.
    if (file_ < 0 || saved_ < 0 || dup2(file_, 2) < 0) {
        if (saved_ >= 0) close(saved_);
        if (file_ >= 0) close(file_);
        saved_ = file_ = -1;
    }
}

StderrCapture::~StderrCapture() {
    const std::string held = stop();
    if (!held.empty()) std::fputs(held.c_str(), stderr);
}

std::string StderrCapture::stop() {
    if (saved_ < 0) return {};
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    std::string text;
    lseek(file_, 0, SEEK_SET);
    char buffer[4096];
    for (int got; (got = int(read(file_, buffer, sizeof buffer))) > 0;) text.append(buffer, std::size_t(got));
    close(file_);
    file_ = -1;
    return text;
}

std::string StderrCapture::take() {
    std::string joined;
    std::string line;
    // The added newline ends the last line, and blank lines drop, so "a\n\n b" gives "a;  b".
    for (const char c : stop() + "\n") {
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        if (line.find_first_not_of(" \t") != std::string::npos) joined += (joined.empty() ? "" : "; ") + line;
        line.clear();
    }
    return joined;
}

}  // namespace orv::cli
