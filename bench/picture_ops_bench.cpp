// The full-size picture operations: the preview's fit of an 80-megapixel result into a
// 1000 x 700 canvas, the strength mix of two 80-megapixel pictures, and the fill of the hidden
// colours next to visible ones in an 8000 x 6000 photo with transparency (done on the worker,
// before the network and the base enlargement; argument 0: an object cut out of a hidden
// background, 1: every pixel's alpha at random, half of them hidden).
//   build/bin/picture_ops_bench
#include "engine/blend.h"
#include "engine/resample.h"
#include "engine/transparency.h"

#include <QImage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// 10328 x 7746: the 80-megapixel result of a 4000 x 3000 photo at 4x.
const QImage& eighty_megapixels(unsigned seed) {
    static QImage pictures[2];
    QImage& picture = pictures[seed % 2];
    if (picture.isNull()) {
        picture = QImage(10328, 7746, QImage::Format_RGB888);
        std::mt19937 random(seed);
        for (int y = 0; y < picture.height(); ++y) {
            uchar* row = picture.scanLine(y);
            const std::uint8_t base = std::uint8_t(random());
            for (int i = 0; i < picture.width() * 3; ++i) row[i] = std::uint8_t(base + i / 7);
        }
    }
    return picture;
}

void BM_FitEightyMegapixelsInto1000x700(benchmark::State& state) {
    const QImage& picture = eighty_megapixels(1);
    orv::ResampleOptions fit;
    fit.filter = orv::ResampleFilter::lanczos;
    fit.reducing_gap = 3.0;
    for (auto _ : state) benchmark::DoNotOptimize(orv::resample(picture, {933, 700}, fit));
}
BENCHMARK(BM_FitEightyMegapixelsInto1000x700)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_MixTwoEightyMegapixelPictures(benchmark::State& state) {
    const QImage& base = eighty_megapixels(1);
    const QImage& ai = eighty_megapixels(2);
    for (auto _ : state) benchmark::DoNotOptimize(orv::blend_images(base, ai, 0.37));
}
BENCHMARK(BM_MixTwoEightyMegapixelPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// 8000 x 6000 RGBA with noisy colours everywhere, hidden ones too. speckled: alpha at random, half
// of it 0; else an ellipse of visible pixels (a soft edge of 8 pixels) on a hidden background.
QImage translucent_photo(bool speckled) {
    QImage picture(8000, 6000, QImage::Format_RGBA8888);
    std::mt19937 random(7);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, row += 4) {
            const std::uint32_t noise = random();
            row[0] = std::uint8_t(noise);
            row[1] = std::uint8_t(noise >> 8);
            row[2] = std::uint8_t(x / 32 + y / 32);
            if (speckled) {
                row[3] = (noise >> 16) & 1 ? std::uint8_t(noise >> 24) : 0;
            } else {
                const double dx = (x - 4000) / 3000.0, dy = (y - 3000) / 2200.0;
                const double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * 2200.0 / 8.0;  // in edge widths
                row[3] = std::uint8_t(std::clamp(inside, 0.0, 1.0) * 255.0);
            }
        }
    }
    return picture;
}

void BM_EdgeFillOfHiddenColours(benchmark::State& state) {
    const QImage picture = translucent_photo(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(orv::colours_for_enlargement(picture));
}
BENCHMARK(BM_EdgeFillOfHiddenColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
