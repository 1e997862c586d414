#include "cli/report.h"

#include "core/paths.h"
#include "core/safe_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace orv::cli {

namespace {

// The length of the UTF-8 sequence that starts text[at], or 0 when none does (a stray byte,
// a sequence cut short, an overlong form, a surrogate or a code point beyond U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
    // Leads C0 and C1 are left out because they could only start overlong two-byte forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After E0 a second byte below A0 would be overlong. After ED a second byte above 9F would
        // encode a surrogate.
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong. After F4 a second byte above 8F would
        // pass U+10FFFF, and leads above F4 fall to the else branch.
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as no sequence.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    // Third and fourth bytes must be continuation bytes, 80 to BF.
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    return length;
}

std::string status_text(PhotoStatus status) {
    switch (status) {
    case PhotoStatus::written: return "written";
    case PhotoStatus::skipped: return "skipped";
    case PhotoStatus::failed: break;
    }
    // failed, and any value outside the enum, fall through to "failed".
    return "failed";
}

std::string path_or_null(const std::filesystem::path& path) {
    // An empty path becomes the bare JSON literal null, without quotes.
    return path.empty() ? "null" : json_string(path_to_utf8(path));
}

void fail(const std::filesystem::path& file, const std::string& doing, int error) {
    // error is an errno value; its message and code both use the generic category.
    throw FileError(doing + " the report " + path_to_utf8(file) + ": " + std::generic_category().message(error),
                    std::error_code(error, std::generic_category()));
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string json = "\"";
    char escape[8];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = utf8_sequence(text, i)) {
                json.append(text.substr(i, length));
                i += length;
            } else {
                std::snprintf(escape, sizeof escape, "\\udc%02x", unsigned(c));
                json += escape;
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\b': json += "\\b"; break;
        case '\f': json += "\\f"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                json += escape;
            } else {
                json += char(c);
            }
        }
        ++i;
    }
    return json + "\"";
}

std::string report_line(const PhotoOutcome& outcome) {
    // Width and height are given only for a written result with a valid size; otherwise both are
    // null.
    const bool sized = outcome.status == PhotoStatus::written && outcome.size.isValid();
    char seconds[32];
    // NaN, infinities and negative times are written as 0.000; every other value gets three
    // decimals.
    std::snprintf(seconds, sizeof seconds, "%.3f", std::isfinite(outcome.seconds) ? std::max(0.0, outcome.seconds) : 0.0);
    return "{\"input\":" + path_or_null(outcome.input) + ",\"output\":" + path_or_null(outcome.output) +
           ",\"status\":\"" + status_text(outcome.status) + "\",\"reason\":" +
           (outcome.status == PhotoStatus::written ? std::string("null") : json_string(outcome.reason)) +
           ",\"width\":" + (sized ? std::to_string(outcome.size.width()) : "null") +
           ",\"height\":" + (sized ? std::to_string(outcome.size.height()) : "null") + ",\"seconds\":" + seconds + "}\n";
}

RunReport::RunReport(const std::filesystem::path& file) : file_(file) {
#ifdef _WIN32
    // The append flag puts every write at the end of the file, even when other writers share it.
    fd_ = _wopen(file.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    // O_CLOEXEC keeps the descriptor from child processes; the 0666 mode is narrowed by the
    // process umask.
    fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
#endif
    // errno is read straight after the failed open, before any other call can change it.
    if (fd_ < 0) fail(file, "cannot open", errno);
}

RunReport::~RunReport() {
    // The constructor throws rather than return without a descriptor, so any report that is
    // destroyed holds one.
    if (fd_ >= 0) close_file_descriptor(fd_);
}

void RunReport::add(const PhotoOutcome& outcome) {
    const std::string line = report_line(outcome);
#ifdef _WIN32
    const long long written = _write(fd_, line.data(), unsigned(line.size()));
#else
    ssize_t written;
    // The write is retried when a signal interrupted it, so a signal alone does not fail the line.
    do {
        written = ::write(fd_, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
#endif
    if (written < 0) fail(file_, "cannot write to", errno);
    if (std::size_t(written) != line.size()) {
#ifndef _WIN32
        // A line cut short (the disk filled up within it) is no line a reader can use: it goes again,
        // unless another writer has appended after it meanwhile.
        const off_t after = ::lseek(fd_, 0, SEEK_CUR);
        // For example, with the position at 1000 after a 60-byte partial write, the file is cut
        // back to 940. The after >= written guard keeps the size from going negative, and the
        // truncation's result is ignored.
        if (after >= written && ::lseek(fd_, 0, SEEK_END) == after) (void)::ftruncate(fd_, after - written);
#endif
        // A short write is reported as a full disk, whatever its cause.
        fail(file_, "cannot write to", ENOSPC);
    }
}

}  // namespace orv::cli
