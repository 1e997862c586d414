// The command line of orv-upscale:
//   orv-upscale [options] INPUT OUTPUT            one photo
//   orv-upscale [options] INPUT... FOLDER         many photos into a folder
//   orv-upscale [options] SRC_FOLDER DEST_FOLDER  a folder tree into the same tree of results
//   orv-upscale --install-model SOURCE            the model put where the programs look for it
#pragma once

#include "cli/shard.h"
#include "engine/size_policy.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::cli {

struct CliOptions {
    double scale = 2.0;
    std::optional<TargetSize> target;  // --width, --height or --long-edge, instead of the scale
    double strength = 100.0;
    std::optional<std::filesystem::path> model;  // none: where the program looks
    std::optional<int> threads;                  // none: the program's choice
    std::vector<std::filesystem::path> inputs;  // one or more; empty with install_model
    std::filesystem::path output;               // a file, or the folder for many photos
    std::optional<std::string> format;          // "png", "jpg" or "webp": the many-photos results
    std::optional<std::string> install_model;  // a file (UTF-8) or an http(s) address
    std::optional<std::filesystem::path> report;  // --report: the JSON lines of cli/report.h
    std::optional<Shard> shard;                   // --shard K/N
    bool help = false;
};

// A command line that cannot be used; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name. Options take their value as the next argument or after
// "="; "--" ends the options. processors is the machine's count of logical processors, the most
// --threads may ask for. Throws UsageError.
CliOptions parse_cli_options(const std::vector<std::string>& arguments, int processors);

std::string cli_usage();

}  // namespace orv::cli
