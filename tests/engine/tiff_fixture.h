// TIFF photos written with libtiff, in any layout it writes: for tests of the TIFF readers.
#pragma once

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace orv::test {

struct TiffLayout {
    std::uint32_t width = 1, height = 1;
    std::uint16_t photometric = PHOTOMETRIC_RGB;  // RGB, SEPARATED (CMYK), MINISBLACK or MINISWHITE
    std::uint16_t bits = 8;                       // 8 or 16
    std::vector<std::uint16_t> extra;             // the extra samples' kinds (EXTRASAMPLE_...)
    std::uint16_t compression = COMPRESSION_NONE;
    bool predictor = false;   // the horizontal predictor
    bool planes = false;      // one plane per sample
    std::uint32_t tile = 0;   // tiles of tile x tile pixels; 0: strips
    std::uint32_t rows_per_strip = 0;  // 0: libtiff's choice
    bool big_endian = false;
    bool extra_unstated = false;  // the extra samples' kinds left out of the file (no ExtraSamples tag)

    int colours() const {
        return photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    }
    int samples() const { return colours() + int(extra.size()); }
};

// Writes samples (pixel after pixel, each pixel's samples in order; values below 2^bits) as a TIFF
// of that layout. Fails the test when libtiff refuses.
inline void write_tiff(const std::filesystem::path& file, const TiffLayout& layout, const std::vector<std::uint16_t>& samples) {
    const int count = layout.samples();
    ASSERT_EQ(samples.size(), std::size_t(layout.width) * layout.height * std::size_t(count));
    TIFF* tiff = TIFFOpen(file.string().c_str(), layout.big_endian ? "wb" : "wl");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(count));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (!layout.extra.empty() && !layout.extra_unstated) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(layout.extra.size()), layout.extra.data());
    if (layout.predictor) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (layout.tile) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip ? layout.rows_per_strip : TIFFDefaultStripSize(tiff, 0));
    }
    const int per_chunk = layout.planes ? 1 : count;
    const std::size_t bytes = layout.bits / 8;
    // The samples of row y from x0 on, width of them, of one plane (or all), into out.
    const auto put_row = [&](std::uint32_t y, std::uint32_t x0, std::uint32_t width, int plane, std::uint8_t* out) {
        for (std::uint32_t x = x0; x < std::min(x0 + width, layout.width); ++x)
            for (int s = 0; s < per_chunk; ++s, out += bytes) {
                const std::uint16_t v = samples[(std::size_t(y) * layout.width + x) * count + std::size_t(layout.planes ? plane : s)];
                if (bytes == 1) *out = std::uint8_t(v);
                else std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 2, out);  // libtiff swaps as the file needs
            }
    };
    bool written = true;
    for (int plane = 0; plane < (layout.planes ? count : 1); ++plane) {
        if (layout.tile) {
            std::vector<std::uint8_t> chunk(std::size_t(TIFFTileSize(tiff)));
            const std::size_t row_bytes = std::size_t(layout.tile) * per_chunk * bytes;
            for (std::uint32_t y0 = 0; y0 < layout.height; y0 += layout.tile)
                for (std::uint32_t x0 = 0; x0 < layout.width; x0 += layout.tile) {
                    std::fill(chunk.begin(), chunk.end(), 0);
                    for (std::uint32_t y = y0; y < std::min(y0 + layout.tile, layout.height); ++y)
                        put_row(y, x0, layout.tile, plane, chunk.data() + (y - y0) * row_bytes);
                    written = written && TIFFWriteTile(tiff, chunk.data(), x0, y0, 0, std::uint16_t(plane)) >= 0;
                }
        } else {
            std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(tiff)));
            for (std::uint32_t y = 0; y < layout.height; ++y) {
                put_row(y, 0, layout.width, plane, row.data());
                written = written && TIFFWriteScanline(tiff, row.data(), y, std::uint16_t(plane)) >= 0;
            }
        }
    }
    TIFFClose(tiff);
    EXPECT_TRUE(written);
}

}  // namespace orv::test
