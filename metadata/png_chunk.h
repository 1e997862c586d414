// PNG chunks as they are written: length, type, data and the CRC over type and data. The one place
// the program builds a chunk, for the results' encoder and for the metadata copied into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// The CRC a chunk of that type with those data ends with.
std::uint32_t png_chunk_crc(std::string_view type, const void* data, std::size_t size);

// The whole chunk. type: four letters.
std::string png_chunk(std::string_view type, std::string_view data);

}  // namespace orv
