/*
 * Builds PNG chunks: big-endian length, type, data, then zlib's CRC-32 taken over the type and the
 * data together.
 */
#include "metadata/png_chunk.h"

#include "core/byte_order.h"

#include <zlib.h>

namespace orv {

std::uint32_t png_chunk_crc(std::string_view type, const void* data, std::size_t size) {
    uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(type.data()), uInt(type.size()));
    // crc32_z takes a size_t length, so large data need no splitting; empty data leave the type's
    // CRC as it is.
    if (size > 0) crc = crc32_z(crc, static_cast<const Bytef*>(data), size);
    return std::uint32_t(crc);
}

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk = big_endian32_bytes(std::uint32_t(data.size()));
    chunk.append(type);
    chunk.append(data);
    chunk += big_endian32_bytes(png_chunk_crc(type, data.data(), data.size()));
    return chunk;
}

}  // namespace orv
