// The report of a run for scripts and batch systems (--report FILE): one JSON object per line
// and photo, appended to FILE as each photo ends, so that the report of a killed run holds every
// photo finished before it. Each line goes to the file in one write of the whole line, and the
// file is opened for appending: lines are never split, and the lines of an earlier run stay.
//
//   {"input":"in/a.jpg","output":"out/a_upscaled.png","status":"written","reason":null,
//    "width":8000,"height":6000,"seconds":12.345}
//
// status is "written", "skipped" (the result exists; the reason says so) or "failed" (the reason
// says why); width and height are the written result's, null otherwise. Paths are the bytes of
// their names: UTF-8 as it is, control characters escaped, and any byte that is not part of UTF-8
// as \udc80 ... \udcff (how Python's surrogateescape gives such bytes back, os.fsencode).
// One report belongs to one thread.
#pragma once

#include <QSize>
#include <filesystem>
#include <string>
#include <string_view>

namespace orv::cli {

enum class PhotoStatus { written, skipped, failed };

struct PhotoOutcome {
    std::filesystem::path input;
    std::filesystem::path output;  // empty: none (null)
    PhotoStatus status = PhotoStatus::failed;
    std::string reason;  // for skipped and failed
    QSize size;          // the result written; invalid otherwise
    double seconds = 0;
};

// text as a JSON string, quotes included (see above for what is escaped).
std::string json_string(std::string_view text);

// The outcome as one line of JSON, ending in "\n".
std::string report_line(const PhotoOutcome& outcome);

class RunReport {
public:
    // Opens file for appending, making it when it is missing. Throws FileError (core/safe_files.h).
    explicit RunReport(const std::filesystem::path& file);
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Appends the outcome's line. Throws FileError when it cannot be written whole (a full disk).
    void add(const PhotoOutcome& outcome);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace orv::cli
