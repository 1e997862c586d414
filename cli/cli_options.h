// The command line of orv-upscale:
//   orv-upscale [--scale 2|4] [--strength 0-100] [--model FILE] [--threads N] INPUT OUTPUT
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::cli {

struct CliOptions {
    double scale = 2.0;
    double strength = 100.0;
    std::optional<std::filesystem::path> model;  // none: where the program looks
    std::optional<int> threads;                  // none: the program's choice
    std::filesystem::path input;
    std::filesystem::path output;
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
