// What the command-line tool's tests keep of one run of orv-upscale, and how they pass it a path.
#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace orv::test {

struct Outcome {
    int status = -1;
    std::string errors;  // standard error
};

// A path as an argument of the tool.
inline QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace orv::test
