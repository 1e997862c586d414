// The fuzz targets' input as a file, since the readers take paths: one file per process in the
// temporary folder, rewritten for every input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace orv::fuzz {

inline const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orv-fuzz-input-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return file;
}

}  // namespace orv::fuzz
