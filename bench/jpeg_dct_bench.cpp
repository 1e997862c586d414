// JPEG results at quality 95, 4:4:4: TurboJPEG's fast DCT against the accurate one that results are
// written with. Each run reports the encoding time, and as counters the file size and the error of
// the decoded picture against the source (the largest and the mean difference of a sample, in
// levels). The photo is ORV_BENCH_PHOTO when set (any picture Qt reads), otherwise a generated
// 1920 x 1280 picture with smooth areas, edges and fine noise.
#include "picture/picture_io.h"

#include <benchmark/benchmark.h>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <turbojpeg.h>

namespace {

QImage generated_photo() {
    QImage picture(1920, 1280, QImage::Format_RGB888);
    std::mt19937 random(11);
    std::normal_distribution<double> grain(0.0, 6.0);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const double sky = 120 + 80 * std::sin(x * 0.004) * std::cos(y * 0.003);
            const bool building = (x / 160) % 2 == 0 && y > 500 + 100 * ((x / 160) % 3);
            const double base = building ? 60 + 40 * ((x / 8 + y / 12) % 2) : sky;
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uchar(std::clamp(base + 25 * c + grain(random), 0.0, 255.0));
        }
    }
    return picture;
}

const QImage& photo() {
    static const QImage picture = [] {
        if (const char* file = std::getenv("ORV_BENCH_PHOTO")) return orv::read_picture(file);
        return generated_photo();
    }();
    return picture;
}

std::string encode(const QImage& rgb, int flags) {
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (tjCompress2(encoder.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_RGB,
                    &buffer, &length, TJSAMP_444, 95, flags) != 0)
        throw std::runtime_error(tjGetErrorStr2(encoder.get()));
    std::string bytes(reinterpret_cast<const char*>(buffer), length);
    tjFree(buffer);
    return bytes;
}

// Decodes with the accurate inverse DCT, so that only the encoder's choice differs.
void count_error(const QImage& rgb, const std::string& bytes, benchmark::State& state) {
    std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    std::vector<unsigned char> decoded(std::size_t(rgb.width()) * rgb.height() * 3);
    if (tjDecompress2(decoder.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), decoded.data(),
                      rgb.width(), rgb.width() * 3, rgb.height(), TJPF_RGB, TJFLAG_ACCURATEDCT) != 0)
        throw std::runtime_error(tjGetErrorStr2(decoder.get()));
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int i = 0; i < rgb.width() * 3; ++i) {
            const int difference = std::abs(int(decoded[std::size_t(y) * rgb.width() * 3 + i]) - rgb.constScanLine(y)[i]);
            worst = std::max(worst, difference);
            sum += difference;
        }
    state.counters["bytes"] = double(bytes.size());
    state.counters["max_error"] = worst;
    state.counters["mean_error"] = sum / (double(rgb.width()) * rgb.height() * 3);
}

void BM_JpegQuality95(benchmark::State& state, int flags) {
    const QImage& rgb = photo();
    std::string bytes;
    for (auto _ : state) {
        bytes = encode(rgb, flags);
        benchmark::DoNotOptimize(bytes.data());
    }
    count_error(rgb, bytes, state);
    state.counters["megapixels"] = rgb.width() * rgb.height() / 1e6;
}

BENCHMARK_CAPTURE(BM_JpegQuality95, fast_dct, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegQuality95, accurate_dct, TJFLAG_ACCURATEDCT)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
