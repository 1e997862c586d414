// Reading a 24-megapixel TIFF photo (6000 x 4000, LZW with the predictor, as cameras' raw
// converters and editors write them): the program's own reading through libtiff, against Qt's TIFF
// reader, which read such opaque 8-bit photos before; and a 16-bit photo in planes, which only the
// program reads right.
//   build/bin/tiff_read_bench
#include "engine/picture_io.h"

#include <QImage>
#include <QImageReader>
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The photo, written once into the system's temporary folder: smooth colours with some noise, so
// that LZW compresses it about as much as a photo.
const fs::path& photo(bool sixteen_bits) {
    static fs::path files[2];
    fs::path& file = files[sixteen_bits ? 1 : 0];
    if (file.empty()) {
        file = fs::temp_directory_path() / (sixteen_bits ? "orv-tiff-read-bench-16.tif" : "orv-tiff-read-bench-8.tif");
        const std::uint32_t width = 6000, height = 4000;
        const std::uint16_t planes = sixteen_bits ? 3 : 1, per_plane = sixteen_bits ? 1 : 3;
        TIFF* tiff = TIFFOpen(file.string().c_str(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, sixteen_bits ? 16 : 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, sixteen_bits ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
        std::mt19937 random(3);
        std::vector<std::uint16_t> wide(width * per_plane);
        std::vector<std::uint8_t> narrow(width * per_plane);
        for (std::uint16_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::uint32_t i = 0; i < width * per_plane; ++i) {
                    const unsigned c = sixteen_bits ? plane : i % 3, x = i / per_plane;
                    narrow[i] = std::uint8_t((x / 24 + y / 16 + c * 80 + random() % 8) % 256);
                    wide[i] = std::uint16_t(narrow[i] * 257);
                }
                TIFFWriteScanline(tiff, sixteen_bits ? static_cast<void*>(wide.data()) : narrow.data(), y, plane);
            }
        TIFFClose(tiff);
    }
    return file;
}

void BM_ReadTiffWithLibtiff(benchmark::State& state) {
    const fs::path& file = photo(state.range(0) == 16);
    for (auto _ : state) benchmark::DoNotOptimize(orv::read_picture(file));
}
BENCHMARK(BM_ReadTiffWithLibtiff)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_ReadTiffWithQt(benchmark::State& state) {
    const fs::path& file = photo(false);
    orv::set_picture_allocation_limit();
    for (auto _ : state) {
        QImageReader reader(QString::fromStdString(file.string()));
        benchmark::DoNotOptimize(reader.read().convertToFormat(QImage::Format_RGB888));
    }
}
BENCHMARK(BM_ReadTiffWithQt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
