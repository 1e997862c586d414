// Numbers as file formats store them: read from and written to bytes in big- or little-endian
// order, and sizes counted without overflow (a count that would pass 2^64 stays at the largest
// value, which every limit then refuses). For the readers of containers in any area.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

inline std::uint16_t big_endian16(const void* bytes) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return std::uint16_t((p[0] << 8) | p[1]);
}
inline std::uint32_t big_endian32(const void* bytes) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint16_t little_endian16(const void* bytes) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t little_endian32(const void* bytes) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline std::string big_endian32_bytes(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string little_endian32_bytes(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

}  // namespace orv
