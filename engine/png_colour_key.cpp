/*
 * Finds the tRNS colour key of a 16-bit RGB PNG by walking its chunks through a QIODevice, and
 * applies that key as alpha to a decoded picture. DeviceWithout shows a reader the same device
 * with given byte ranges cut out. The ranges found by wide_rgb_colour_key are meant for it, so the
 * picture can be decoded without its tRNS chunks before with_colour_key builds the alpha.
 */
#include "engine/png_colour_key.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orv {

namespace {

std::uint32_t big_endian32(const uchar* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t big_endian16(const uchar* p) { return std::uint16_t((p[0] << 8) | p[1]); }

bool read_at(QIODevice& device, qint64 pos, uchar* out, qint64 count) {
    return device.seek(pos) && device.read(reinterpret_cast<char*>(out), count) == count;
}

}  // namespace

std::optional<PngColourKey> wide_rgb_colour_key(QIODevice& png) {
    // The 8-byte signature, the IHDR chunk's length and type, then its 13 data bytes; bit depth is
    // data byte 8 and colour type data byte 9.
    uchar start[8 + 8 + 13];
    if (!read_at(png, 0, start, sizeof start) || std::memcmp(start, "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(start + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const uchar* ihdr = start + 16;
    if (ihdr[8] != 16 || ihdr[9] != 2) return std::nullopt;  // 16 bits, RGB without alpha
    std::optional<PngColourKey> key;
    std::vector<std::pair<qint64, qint64>> chunks;
    const qint64 size = png.size();
    qint64 pos = 8;
    uchar head[8];
    // The chunks before the image data: tRNS must come before it to count.
    while (pos <= size - 12 && read_at(png, pos, head, 8)) {
        const qint64 length = big_endian32(head);
        if (length > 0x7fffffff || length > size - pos - 12) break;
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) break;
        if (std::memcmp(head + 4, "tRNS", 4) == 0) {
            // Every tRNS range is recorded, those not taken as the key included, so a view without
            // them sees none.
            chunks.emplace_back(pos, 12 + length);
            uchar body[4 + 6 + 4];  // the type, the colour, the checksum
            // The CRC covers the type and the data, 10 bytes here, and is compared with the stored
            // big-endian value; only the first sound six-byte chunk gives the key.
            if (!key && length == 6 && read_at(png, pos + 4, body, sizeof body) &&
                crc32(crc32(0, nullptr, 0), body, 10) == big_endian32(body + 10))
                key = PngColourKey{big_endian16(body + 4), big_endian16(body + 6), big_endian16(body + 8), {}};
        }
        pos += 12 + length;
    }
    if (key) key->chunks = std::move(chunks);
    return key;
}

DeviceWithout::DeviceWithout(QIODevice& device, std::vector<std::pair<qint64, qint64>> left_out)
    : device_(device), left_out_(std::move(left_out)) {}

qint64 DeviceWithout::size() const {
    qint64 size = device_.size();
    for (const auto& [start, length] : left_out_) size -= length;
    return size;
}

qint64 DeviceWithout::readData(char* data, qint64 max) {
    // The view's position is the device's less the ranges left out before it; a read goes on past
    // each range until max bytes or the end.
    qint64 done = 0;
    while (done < max) {
        // Example with one range (10, 5) left out: reading 10 bytes at view position 4 takes
        // device bytes 4 to 9, then view position 10 maps past the range to device byte 15, and 15
        // to 18 follow.
        qint64 at = pos() + done, next = device_.size();
        for (const auto& [start, length] : left_out_) {
            if (at < start) {
                next = start;
                break;
            }
            at += length;
        }
        const qint64 wanted = std::min(max - done, next - at);
        if (wanted <= 0) break;
        // A failure after some bytes returns those bytes; -1 or the read's own result only when
        // nothing was read.
        if (!device_.seek(at)) return done > 0 ? done : -1;
        const qint64 got = device_.read(data + done, wanted);
        if (got <= 0) return done > 0 ? done : got;
        done += got;
    }
    return done;
}

QImage with_colour_key(QImage picture, const PngColourKey& key) {
    // Converted first so every pixel has four 16-bit samples with full alpha, which the loop then
    // clears for the key's colour.
    picture.convertTo(QImage::Format_RGBA64);
    if (picture.isNull()) throw std::bad_alloc();
    for (int y = 0; y < picture.height(); ++y) {
        auto* pixel = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x, pixel += 4)
            if (pixel[0] == key.red && pixel[1] == key.green && pixel[2] == key.blue) pixel[3] = 0;
    }
    return picture;
}

}  // namespace orv
