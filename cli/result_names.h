// The names of the results of a many-photos run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::cli {

// The result of each photo: folders[i]/<name>_upscaled<extension> for inputs[i], and for a later
// photo whose result would take a name already given in the same folder (a photo of the same name
// from another folder, say two camera cards, or a.jpg beside a.png)
// "<name>_upscaled (2)<extension>", "(3)" and so on, in the order given. The names depend only on
// the inputs, their folders and their order, so a run resumed with the same arguments skips exactly
// what it wrote, and the shards of one run (cli/shard.h) name every result alike. Names are
// compared without letter case, as Windows' and macOS's file systems do; a file given twice keeps
// one name. folders has one folder per input.
std::vector<std::filesystem::path> result_names(const std::vector<std::filesystem::path>& inputs,
                                                const std::vector<std::filesystem::path>& folders,
                                                const std::string& extension);

}  // namespace orv::cli
