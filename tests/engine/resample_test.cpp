/*
 * Tests resample against a double-precision reference built in this file: seeded noise pictures
 * are turned into Exact and filtered in two passes, across each row and then down each column,
 * with weights taken from resample_kernel; expect_matches then compares the result with the
 * rounded reference. Other tests check properties without the reference: constant pictures stay
 * constant, a whole-pixel box at scale one is a crop, the reducing gap averages blocks before
 * filtering, band size never changes the output, and bad input throws invalid_argument.
 */
#include "pixels/resample.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orv {
namespace {

// Every byte of every row is drawn from a seeded std::mt19937, so the same seed always gives the
// same picture, and the cases below can use different seeds to get different pictures.
QImage noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 3; ++i) picture.scanLine(y)[i] = std::uint8_t(random() % 256);
    return picture;
}

// A double-precision picture, channel-interleaved.
struct Exact {
    int width = 0, height = 0;
    std::vector<double> v;
    // Channels of one pixel are adjacent and rows follow one another; there is no bounds check, so
    // callers keep x below width, y below height and c in 0..2.
    double& at(int x, int y, int c) { return v[(std::size_t(y) * width + x) * 3 + c]; }
    double at(int x, int y, int c) const { return v[(std::size_t(y) * width + x) * 3 + c]; }
};

// Reads three bytes per pixel straight from the scan lines, so the picture is expected in
// Format_RGB888, as noise() makes it.
Exact exact(const QImage& picture) {
    Exact e{picture.width(), picture.height(), std::vector<double>(std::size_t(picture.width()) * picture.height() * 3)};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            for (int c = 0; c < 3; ++c) e.at(x, y, c) = picture.constScanLine(y)[x * 3 + c];
    return e;
}

// The weights of every source pixel for one target position: the kernel, stretched by the
// reduction factor, centred on the target pixel's centre mapped into the box, over the pixels
// of the picture, normalised to sum 1.
std::vector<double> weights(ResampleFilter filter, int source, double from, double to, int target, int i) {
    // scale is source pixels per target pixel; stretch widens the kernel only when reducing. For
    // example, 90 source pixels into 17 give a scale of about 5.29, and every kernel argument is
    // divided by it, while 23 into 61 keeps stretch at 1.
    const double scale = (to - from) / target, stretch = std::max(scale, 1.0);
    // With from 0 and scale 2, target pixel 0 is centred at 1.0, halfway between the source
    // centres 0.5 and 1.5.
    const double center = from + (i + 0.5) * scale;
    std::vector<double> w(static_cast<std::size_t>(source));
    double total = 0;
    // Every source pixel gets a weight, even those the kernel gives nothing, so no support radius
    // is needed. Dividing by the total then makes the weights sum to 1 also near the picture's
    // edges, where part of the kernel falls outside.
    for (int s = 0; s < source; ++s) total += w[std::size_t(s)] = resample_kernel(filter, (s + 0.5 - center) / stretch);
    for (double& x : w) x /= total;
    return w;
}

// The first pass resamples every source row to the target width and keeps all source rows; the
// second resamples those columns to the target height. Nothing is rounded between the passes, so
// the result is the exact value that the float code approximates.
Exact reference(const Exact& in, ResampleFilter filter, const ResampleBox& box, QSize size) {
    Exact rows{size.width(), in.height, std::vector<double>(std::size_t(size.width()) * in.height * 3, 0.0)};
    for (int x = 0; x < size.width(); ++x) {
        const auto w = weights(filter, in.width, box.left, box.right, size.width(), x);
        for (int y = 0; y < in.height; ++y)
            for (int s = 0; s < in.width; ++s)
                for (int c = 0; c < 3; ++c) rows.at(x, y, c) += w[std::size_t(s)] * in.at(s, y, c);
    }
    Exact out{size.width(), size.height(), std::vector<double>(std::size_t(size.width()) * size.height() * 3, 0.0)};
    for (int y = 0; y < size.height(); ++y) {
        const auto w = weights(filter, in.height, box.top, box.bottom, size.height(), y);
        for (int s = 0; s < in.height; ++s)
            for (int x = 0; x < size.width(); ++x)
                for (int c = 0; c < 3; ++c) out.at(x, y, c) += w[std::size_t(s)] * rows.at(x, s, c);
    }
    return out;
}

// Every value within one step of the exactly rounded reference, and almost all equal to it
// (float arithmetic may only tip values that lie next to a half).
void expect_matches(const QImage& got, const Exact& want) {
    ASSERT_EQ(got.size(), QSize(want.width, want.height));
    ASSERT_EQ(got.format(), QImage::Format_RGB888);
    int off_by_one = 0, worse = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Rounds half up and clamps, because both filters can overshoot below 0 or above
                // 255 on noise.
                const int expected = int(std::clamp(std::floor(want.at(x, y, c) + 0.5), 0.0, 255.0));
                const int diff = std::abs(got.constScanLine(y)[x * 3 + c] - expected);
                off_by_one += diff == 1;
                worse += diff > 1;
            }
    EXPECT_EQ(worse, 0);
    // At most 0.5% of values may be one step off, but never fewer than 2. For example, a 17 x 23
    // target holds 1173 values, which allows 5.
    EXPECT_LE(off_by_one, std::max(2, want.width * want.height * 3 / 200));
}

// The box is left, top, right, bottom in source pixel coordinates; the crop test below gives {16,
// 8, 40, 28} the same pixels as copy(16, 8, 24, 20).
struct Case {
    const char* name;
    QSize source, target;
    ResampleBox box;  // all zero: the whole picture
};

TEST(Resample, MatchesTheExactFloatReference) {
    const Case cases[] = {
        {"enlarge", {23, 17}, {61, 40}, {}},
        {"reduce", {90, 70}, {17, 23}, {}},
        {"reduce one axis, enlarge the other", {64, 9}, {11, 30}, {}},
        {"only the width changes", {37, 23}, {80, 23}, {}},
        {"only the height changes", {37, 23}, {37, 50}, {}},
        {"fractional box", {40, 30}, {25, 19}, {3.25, 1.5, 36.75, 28.125}},
        {"box at the far edges", {40, 30}, {50, 60}, {20.5, 0.0, 40.0, 12.3}},
        {"core of a tile, reduced", {96, 96}, {22, 22}, {16.0, 16.0, 60.0, 60.0}},
    };
    // Incremented once per case, so each case filters different noise, and both filters of one
    // case see the same source.
    int seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = noise(c.source.width(), c.source.height(), unsigned(seed++));
        // A right edge of zero marks a default case. It is replaced by the full source box so that
        // resample and the reference get the same explicit edges.
        const ResampleBox box = c.box.right > 0 ? c.box : ResampleBox{0, 0, double(c.source.width()), double(c.source.height())};
        for (const ResampleFilter filter : {ResampleFilter::lanczos, ResampleFilter::bicubic}) {
            SCOPED_TRACE(filter == ResampleFilter::lanczos ? "lanczos" : "bicubic");
            ResampleOptions options;
            options.filter = filter;
            options.box = box;
            expect_matches(resample(source, c.target, options), reference(exact(source), filter, box, c.target));
        }
    }
}

TEST(Resample, TakesTheFourPixelCoreOfALargeTileDownToTwoByTwo) {
    // A 1 x 1 photo at factor 2: the core of its 1024 x 1024 model output is the box 64 to 68.
    const QImage tile = noise(1024, 1024, 7);
    ResampleOptions options;
    options.box = ResampleBox{64, 64, 68, 68};
    const QImage got = resample(tile, {2, 2}, options);
    // The reference over the neighbourhood the kernel reaches, in picture coordinates.
    const QImage near = tile.copy(40, 40, 60, 60);
    // The 60 x 60 copy starts at 40, so the box 64..68 becomes 24..28 with 24 pixels of margin on
    // each side. Because the reference normalises over the copy, it matches the full tile only if
    // the kernel, stretched by 2, stays inside that margin.
    expect_matches(got, reference(exact(near), ResampleFilter::lanczos, {24, 24, 28, 28}, {2, 2}));
}

TEST(Resample, KeepsConstantPicturesConstant) {
    QImage flat(53, 41, QImage::Format_RGB888);
    flat.fill(QColor(17, 128, 250));
    for (const ResampleFilter filter : {ResampleFilter::lanczos, ResampleFilter::bicubic})
        for (const QSize size : {QSize(1, 1), QSize(7, 200), QSize(106, 82), QSize(13, 41)})
            for (const double gap : {0.0, 2.0}) {
                ResampleOptions options;
                options.filter = filter;
                options.reducing_gap = gap;
                // The box starts and ends inside pixels, and the targets cover both enlarging and
                // reducing, with and without a gap. Since the weights are normalised, each target
                // pixel is a mean of equal values, and exact equality demands that float error
                // never tips a value.
                options.box = ResampleBox{2.7, 0.3, 51.1, 40.9};
                const QImage got = resample(flat, size, options);
                ASSERT_EQ(got.size(), size);
                QImage want(size, QImage::Format_RGB888);
                want.fill(QColor(17, 128, 250));
                EXPECT_EQ(got, want) << size.width() << " x " << size.height() << " gap " << gap;
            }
}

TEST(Resample, AWholePixelBoxAtScaleOneIsACrop) {
    const QImage source = noise(50, 40, 3);
    for (const ResampleFilter filter : {ResampleFilter::lanczos, ResampleFilter::bicubic}) {
        ResampleOptions options;
        options.filter = filter;
        options.box = ResampleBox{16, 8, 40, 28};
        // Whole-pixel edges with a target as large as the box give scale 1, so each target centre
        // lies on a source centre; the result equals the crop only if that pixel weighs 1 and
        // every other pixel weighs 0.
        EXPECT_EQ(resample(source, {24, 20}, options), source.copy(16, 8, 24, 20));
    }
    // Without options the box is the whole picture, so resampling to the same size returns the
    // source unchanged.
    EXPECT_EQ(resample(source, source.size()), source);
}

TEST(Resample, ReducingGapAveragesWholeBlocksBeforeTheFilter) {
    // 60 / 5 / 3 = 4: blocks of 4 x 4 are averaged to 15 x 15, then Lanczos takes 15 to 5.
    const QImage source = noise(60, 60, 11);
    const Exact in = exact(source);
    Exact reduced{15, 15, std::vector<double>(15 * 15 * 3, 0.0)};
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            for (int c = 0; c < 3; ++c) reduced.at(x / 4, y / 4, c) += in.at(x, y, c) / 16.0;
    ResampleOptions options;
    options.reducing_gap = 3.0;
    expect_matches(resample(source, {5, 5}, options), reference(reduced, ResampleFilter::lanczos, {0, 0, 15, 15}, {5, 5}));
}

TEST(Resample, ReducingGapStaysCloseToTheDirectFilter) {
    // Fitting a large smooth picture: the cheap reduction must not change what one sees.
    QImage source(1200, 900, QImage::Format_RGB888);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x)
            source.setPixelColor(x, y, QColor((x / 5) % 256, (y / 4) % 256, ((x + y) / 9) % 256));
    ResampleOptions gap;
    gap.reducing_gap = 3.0;
    const QImage fast = resample(source, {100, 75}, gap), direct = resample(source, {100, 75});
    double total = 0;
    for (int y = 0; y < 75; ++y)
        for (int i = 0; i < 300; ++i) total += std::abs(fast.constScanLine(y)[i] - direct.constScanLine(y)[i]);
    // The mean absolute difference per channel byte, over 75 x 300 values, must stay below 1.5
    // levels.
    EXPECT_LT(total / (75 * 300), 1.5);
    // Fractional edges of the reduced picture: 1001 / 3 / 3 -> blocks of 111 with a partial one.
    const QImage odd = resample(noise(1001, 13, 5), {3, 13}, gap);
    EXPECT_EQ(odd.size(), QSize(3, 13));
}

TEST(Resample, BandsOfAnySizeGiveTheSameResult) {
    // The smallest bands hold one target row's reach; rows shared by neighbouring bands are
    // carried over, so every band boundary must leave the result exactly as one band makes it.
    const QImage source = noise(120, 90, 21);
    const struct {
        const char* name;
        QSize target;
        ResampleBox box;
        double gap;
    } cases[] = {
        {"enlarge", {500, 370}, {0, 0, 120, 90}, 0},
        {"reduce", {37, 25}, {0, 0, 120, 90}, 0},
        {"fractional box", {61, 200}, {3.25, 1.5, 116.75, 88.125}, 0},
        {"only the width changes", {300, 90}, {0, 0, 120, 90}, 0},
        {"reducing gap", {11, 9}, {0.5, 2.25, 119.0, 90.0}, 2.0},
    };
    for (const auto& c : cases)
        for (const ResampleFilter filter : {ResampleFilter::lanczos, ResampleFilter::bicubic})
            for (const std::size_t band_bytes : {std::size_t(1), std::size_t(20000)}) {
                SCOPED_TRACE(c.name);
                ResampleOptions options;
                options.filter = filter;
                options.box = c.box;
                options.reducing_gap = c.gap;
                // A budget of 2^30 bytes holds this small picture in one band and gives the result
                // to compare against. Then 1 byte forces the smallest bands and 20000 bytes a
                // middle size, and both must match it byte for byte.
                options.band_bytes = std::size_t(1) << 30;
                const QImage whole = resample(source, c.target, options);
                options.band_bytes = band_bytes;
                EXPECT_EQ(resample(source, c.target, options), whole) << band_bytes;
            }
}

TEST(Resample, RefusesWhatCannotBeResampled) {
    const QImage source = noise(10, 10, 1);
    ResampleOptions outside;
    // The right edge 10.5 lies beyond the 10-pixel width.
    outside.box = ResampleBox{0, 0, 10.5, 10};
    ResampleOptions empty;
    // Left and right edges are equal, so the box has no width.
    empty.box = ResampleBox{3, 3, 3, 8};
    EXPECT_THROW(resample(source, {5, 5}, outside), std::invalid_argument);
    EXPECT_THROW(resample(source, {5, 5}, empty), std::invalid_argument);
    EXPECT_THROW(resample(source, {0, 5}), std::invalid_argument);
    EXPECT_THROW(resample(QImage(), {5, 5}), std::invalid_argument);
}

TEST(Resample, ConvertsOtherFormatsToRgb) {
    QImage argb(8, 8, QImage::Format_ARGB32);
    argb.fill(qRgba(40, 80, 120, 255));
    // An ARGB32 input is converted to RGB888 and its alpha is dropped; a uniform colour survives
    // the reduction unchanged.
    const QImage got = resample(argb, {4, 4});
    EXPECT_EQ(got.format(), QImage::Format_RGB888);
    EXPECT_EQ(got.pixelColor(2, 2), QColor(40, 80, 120));
}

}  // namespace
}  // namespace orv
