// The full-size picture operations: the preview's fit of an 80-megapixel result into a
// 1000 x 700 canvas, the strength mix of two 80-megapixel pictures, and the fill of the hidden
// colours next to visible ones in an 8000 x 6000 photo with transparency (done on the worker,
// before the network and the base enlargement; argument 0: an object cut out of a hidden
// background, 1: every pixel's alpha at random, half of them hidden).
//   build/bin/picture_ops_bench
#include "engine/blend.h"
#include "pixels/resample.h"
#include "picture/transparency.h"
#include "bench/translucent_photo.h"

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

void BM_EdgeFillOfHiddenColours(benchmark::State& state) {
    const QImage picture = orv::bench::translucent_photo(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(orv::colours_for_enlargement(picture));
}
BENCHMARK(BM_EdgeFillOfHiddenColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
