/*
 * Gives each input a result name in its own folder, adding a counter until the case-folded name is
 * free or is already held by the same file.
 */
#include "cli/result_names.h"

#include "core/paths.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace orv::cli {

namespace fs = std::filesystem;

std::vector<fs::path> result_names(const std::vector<fs::path>& inputs, const std::vector<fs::path>& folders,
                                   const std::string& extension) {
    const auto folded = [](const fs::path& path) {
        std::string text = path_to_utf8(path);
        // Every byte goes through std::tolower, so names that differ only in letter case collide.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    std::vector<fs::path> names;
    names.reserve(inputs.size());
    std::unordered_map<std::string, fs::path> taken;  // folded result, the photo it belongs to
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const fs::path& input = inputs[i];
        fs::path result;
        for (int n = 1;; ++n) {
            fs::path name = input.stem();
            name += "_upscaled" + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + extension;
            result = folders[i] / name;
            // try_emplace inserts only when the name is free; otherwise owner points to the photo
            // that holds it. in1/a.jpg and in2/a.jpg, both sent to out, give "a_upscaled.png" and
            // "a_upscaled (2).png".
            const auto [owner, free] = taken.try_emplace(folded(result), input);
            // When same_file says the holder is this very input, the name is shared instead of
            // moving on to the next counter.
            if (free || same_file(owner->second, input)) break;
        }
        names.push_back(result);
    }
    return names;
}

}  // namespace orv::cli
