#include "engine/tiler.h"

#include "engine/resample.h"
#include "engine/size_policy.h"
#include "engine/tile_layout.h"
#include "tests/engine/engine_fixtures.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace orv {
namespace {

struct Report {
    std::string key;
    int value, done, total;
};

class Tiler : public testing::Test {
protected:
    static void SetUpTestSuite() { test::load_runtime(); }
    void SetUp() override { test::require_runtime(); }

    std::atomic<bool> cancel{false};
    Ort::RunOptions run_options;
    std::vector<Report> reports;

    SharpenProgress recorder() {
        return [this](std::string_view key, int value, int done, int total) {
            reports.push_back({std::string(key), value, done, total});
        };
    }
    QImage upscale(SharpenSession& session, const QImage& photo, double factor) {
        return sharpen_in_tiles(session, photo, factor, cancel, run_options, recorder());
    }
    QImage upscale(const std::string& model, const QImage& photo, double factor) {
        return upscale(*test::cpu_session(model), photo, factor);
    }
    std::string error_of(const std::string& model) {
        try {
            upscale(model, test::noise_picture(40, 30, 1), 4.0);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
};

// Wraps a session: counts runs and can act before each one.
struct Watched : SharpenSession {
    explicit Watched(SharpenSession& s) : inner(s) {}
    std::vector<std::string> input_names() override { return inner.input_names(); }
    OutputRange output_range() override { return inner.output_range(); }
    std::vector<Ort::Value> run(const std::vector<std::string>& names, const SessionFeeds& feeds, Ort::RunOptions& o) override {
        ++runs;
        if (before_run) before_run();
        return inner.run(names, feeds, o);
    }
    SharpenSession& inner;
    int runs = 0;
    std::function<void()> before_run;
};

TEST_F(Tiler, EnlargesExactlyLikeNearestNeighbourWithoutSeams) {
    const auto session = test::cpu_session("nearest-x4");
    for (const QSize size : {QSize(1, 1), QSize(224, 224), QSize(225, 225), QSize(1000, 700)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const QImage photo = test::noise_picture(size.width(), size.height(), unsigned(size.width()));
        const QImage result = upscale(*session, photo, 4.0);
        ASSERT_EQ(result.size(), size * 4);
        EXPECT_TRUE(result == test::nearest_enlargement(photo, 4));
    }
}

TEST_F(Tiler, ReportsProgressAfterEveryTile) {
    const QImage result = upscale("nearest-x4", test::smooth_picture(1000, 700), 2.0);
    EXPECT_EQ(result.size(), QSize(2000, 1400));
    ASSERT_EQ(reports.size(), 20u);  // 4 tile rows x 5 tile columns
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].key, "sharpen_running");
        EXPECT_EQ(reports[i].done, int(i) + 1);
        EXPECT_EQ(reports[i].total, 20);
        if (i) {
            EXPECT_GE(reports[i].value, reports[i - 1].value);
        }
    }
    EXPECT_EQ(reports.front().value, 10);  // 6 + floor(90 / 20)
    EXPECT_EQ(reports.back().value, 96);
    for (const auto& [size, tiles] : {std::pair{QSize(224, 224), 1u}, {QSize(225, 225), 4u}}) {
        reports.clear();
        upscale("nearest-x4", test::smooth_picture(size.width(), size.height()), 2.0);
        EXPECT_EQ(reports.size(), tiles);
    }
}

TEST_F(Tiler, ResampledCoresJoinWithoutSeams) {
    // At factor 2 each core is reduced from the model's 4x output. Away from the photo's borders
    // (where the tile sees mirrored margins) the tiles must give what one resampling of the whole
    // 4x picture gives: the cores line up and the margins hold the kernel's whole reach.
    const QImage photo = test::noise_picture(500, 300, 9);
    const QImage tiled = upscale("nearest-x4", photo, 2.0);
    ResampleOptions whole;
    whole.filter = ResampleFilter::lanczos;
    const QImage reference = resample(test::nearest_enlargement(photo, 4), {1000, 600}, whole);
    int off_by_one = 0, worse = 0;
    for (int y = 8; y < 592; ++y)
        for (int i = 8 * 3; i < 992 * 3; ++i) {
            const int d = std::abs(tiled.constScanLine(y)[i] - reference.constScanLine(y)[i]);
            off_by_one += d == 1;
            worse += d > 1;
        }
    EXPECT_EQ(worse, 0);
    EXPECT_LT(off_by_one, 584 * 984 * 3 / 100);
}

TEST_F(Tiler, BringsEveryCoreToTheRequestedFactor) {
    const QImage photo = test::smooth_picture(300, 250);
    const struct {
        double factor;
        QSize size;
    } cases[] = {{2.0, {600, 500}}, {2.5819888974716112, {775, 645}}, {1.0, {300, 250}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        const QImage result = upscale("nearest-x4", photo, c.factor);
        ASSERT_EQ(result.size(), c.size);
        // The nearest model adds no detail: the result is the photo resized, within a few levels.
        const QImage plain = resample(photo, c.size);
        double total = 0;
        for (int y = 0; y < c.size.height(); ++y)
            for (int i = 0; i < c.size.width() * 3; ++i) total += std::abs(result.constScanLine(y)[i] - plain.constScanLine(y)[i]);
        EXPECT_LT(total / (c.size.width() * c.size.height() * 3), 2.0);
    }
}

// A size asked for in pixels: each axis has its own factor, and the cores join as one resampling
// of the model's 4x picture would: reduced with Lanczos below 4x, cropped at it, and enlarged
// with the bicubic filter beyond it.
TEST_F(Tiler, MeetsAnExactSizeWithEachAxisItsOwnFactor) {
    const auto session = test::cpu_session("nearest-x4");
    const QImage photo = test::noise_picture(300, 250, 4);
    const QImage four = test::nearest_enlargement(photo, 4);
    EXPECT_TRUE(sharpen_in_tiles(*session, photo, QSize(1200, 1000), cancel, run_options, {}) == four);
    for (const QSize size : {QSize(451, 376), QSize(1199, 1000), QSize(1500, 1250), QSize(1511, 1259)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const QImage tiled = sharpen_in_tiles(*session, photo, size, cancel, run_options, {});
        ASSERT_EQ(tiled.size(), size);
        ResampleOptions whole;
        whole.filter = size.width() < 1200 ? ResampleFilter::lanczos : ResampleFilter::bicubic;
        const QImage reference = resample(four, size, whole);
        // Away from the photo's borders, where the tiles see mirrored margins.
        const int margin = 3 * size.width() / 300 + 3;
        int off_by_one = 0, worse = 0, compared = 0;
        for (int y = margin; y < size.height() - margin; ++y)
            for (int i = margin * 3; i < (size.width() - margin) * 3; ++i) {
                const int d = std::abs(tiled.constScanLine(y)[i] - reference.constScanLine(y)[i]);
                off_by_one += d == 1;
                worse += d > 1;
                ++compared;
            }
        EXPECT_EQ(worse, 0);
        EXPECT_LT(off_by_one, compared / 100);
    }
    EXPECT_THROW(sharpen_in_tiles(*session, photo, QSize(0, 10), cancel, run_options, {}), std::invalid_argument);
}

// The rows said to be final after each row of tiles hold their final pixels already, for cores
// that are cropped (4x), reduced (2x) or brought to an uneven factor; the last call covers all.
TEST_F(Tiler, SaysWhichRowsAreFinalAfterEveryRowOfTiles) {
    const auto session = test::cpu_session("nearest-x4");
    const QImage photo = test::noise_picture(500, 600, 3);  // 3 rows of 3 tiles
    for (const double factor : {4.0, 2.0, 2.5819888974716112}) {
        SCOPED_TRACE(factor);
        std::vector<std::pair<int, QImage>> seen;  // rows said final, and the result's rows then
        const QImage result = sharpen_in_tiles(*session, photo, factor, cancel, run_options, {},
                                               [&](const QImage& partial, int rows) {
                                                   seen.emplace_back(rows, partial.copy(0, 0, partial.width(), rows));
                                               });
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen.back().first, result.height());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            if (i) EXPECT_GT(seen[i].first, seen[i - 1].first);
            EXPECT_TRUE(seen[i].second == result.copy(0, 0, result.width(), seen[i].first));
        }
    }
}

TEST_F(Tiler, TakesTheOneByOnePhotoThroughTheWholeTile) {
    QImage dot(1, 1, QImage::Format_RGB888);
    dot.fill(QColor(12, 200, 99));
    QImage want(2, 2, QImage::Format_RGB888);
    want.fill(QColor(12, 200, 99));
    EXPECT_EQ(upscale("nearest-x4", dot, 2.0), want);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().value, 96);
}

TEST_F(Tiler, FaultyModelsEndWithTheirErrors) {
    EXPECT_EQ(error_of("no-input"), "The AI ONNX file has no image input.");
    EXPECT_TRUE(reports.empty());  // before any tile
    EXPECT_EQ(error_of("output-2d"), "Unexpected AI output shape: (1024, 1024)");
    EXPECT_EQ(error_of("two-channels"), "Unexpected AI output channels: 2 (an RGB picture needs 3)");
    EXPECT_NE(error_of("failing-run").find("Reshape"), std::string::npos);  // the runtime's own error
    try {
        upscale("failing-run", test::noise_picture(4, 4, 1), 2.0);
    } catch (const SharpenCancelled&) {
        FAIL() << "a failure without a cancel is not a cancellation";
    } catch (const Ort::Exception&) {
    }
}

TEST_F(Tiler, ReadsOutputsInOtherLayouts) {
    const QImage photo = test::noise_picture(230, 40, 5);
    const QImage nearest = test::nearest_enlargement(photo, 4);
    EXPECT_TRUE(upscale("range-255", photo, 4.0) == nearest);

    const QImage grey = upscale("grey-last", photo, 4.0);
    for (int y = 0; y < grey.height(); y += 7)
        for (int x = 0; x < grey.width(); x += 5) {
            const uchar* g = grey.constScanLine(y) + x * 3;
            const uchar* n = nearest.constScanLine(y) + x * 3;
            ASSERT_TRUE(g[0] == g[1] && g[1] == g[2]);
            ASSERT_NEAR(g[0], (n[0] + n[1] + n[2]) / 3.0, 1.0);
        }

    // sqrt(v / 255 - 0.5): not-a-number below 128 becomes 0.
    const QImage roots = upscale("nan-output", photo, 4.0);
    for (int y = 0; y < roots.height(); y += 3)
        for (int i = 0; i < roots.width() * 3; i += 2) {
            const float v = nearest.constScanLine(y)[i] / 255.0f - 0.5f;
            const int want = v < 0 ? 0 : int(std::sqrt(v) * 255.0f + 0.5f);
            ASSERT_NEAR(roots.constScanLine(y)[i], want, 1) << "value " << int(nearest.constScanLine(y)[i]);
            if (v < 0) {
                ASSERT_EQ(roots.constScanLine(y)[i], 0);
            }
        }
}

// What sharpen-x4 makes of a photo before its x4, in bytes: x + 0.8 (x - 3 x 3 mean), with the
// neighbours beyond the borders mirrored as the tiles' margins mirror them, clamped to 0...1.
QImage unsharp_masked(const QImage& photo) {
    QImage out(photo.size(), QImage::Format_RGB888);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int dx, int dy) {
                    const int sx = reflect_index(x + dx, photo.width()), sy = reflect_index(y + dy, photo.height());
                    return photo.constScanLine(sy)[sx * 3 + c] / 255.0;
                };
                double mean = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) mean += at(dx, dy) / 9;
                const double v = std::clamp(at(0, 0) + 0.8 * (at(0, 0) - mean), 0.0, 1.0);
                out.scanLine(y)[x * 3 + c] = uchar(v * 255 + 0.5);
            }
    return out;
}

int largest_difference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 3; ++i) largest = std::max(largest, std::abs(a.constScanLine(y)[i] - b.constScanLine(y)[i]));
    return largest;
}

double mean_of(const QImage& picture, QRect area) {
    double total = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int i = area.left() * 3; i < (area.right() + 1) * 3; ++i) total += picture.constScanLine(y)[i];
    return total / (double(area.width()) * area.height() * 3);
}

// A model whose answers overshoot 1 at edges and in noise, as super-resolution output does (here
// up to 1.8), is read in 0...1 in every tile, and the same model answering in 0...255 in
// 0...255: no tile comes out black because of its brightest values.
TEST_F(Tiler, ReadsEveryTileInTheModelsOwnRange) {
    for (const char* model : {"sharpen-x4", "sharpen-x4-255"}) {
        SCOPED_TRACE(model);
        const auto session = test::cpu_session(model);
        for (const QSize size : {QSize(10, 10), QSize(500, 300)}) {
            SCOPED_TRACE(size.width());
            const QImage photo = test::noise_picture(size.width(), size.height(), 7);
            const QImage result = upscale(*session, photo, 4.0);
            ASSERT_EQ(result.size(), size * 4);
            EXPECT_LE(largest_difference(result, test::nearest_enlargement(unsharp_masked(photo), 4)), 1);
        }
        // At 2x every core is reduced from its tile: each keeps its part of the photo's brightness.
        const QImage photo = test::noise_picture(1200, 800, 8);
        const QImage sharpened = unsharp_masked(photo);
        const QImage result = upscale(*session, photo, 2.0);
        for (int y = 0; y < 800; y += SHARPEN_STEP)
            for (int x = 0; x < 1200; x += SHARPEN_STEP) {
                const QRect core = QRect(x, y, SHARPEN_STEP, SHARPEN_STEP) & QRect(0, 0, 1200, 800);
                const QRect enlarged(core.topLeft() * 2, core.size() * 2);
                EXPECT_NEAR(mean_of(result, enlarged), mean_of(sharpened, core), 1.0) << "core at " << x << ", " << y;
            }
    }
}

TEST_F(Tiler, StopsWhenCancelledBeforeTheFirstTile) {
    auto real = test::cpu_session("nearest-x4");
    Watched session(*real);
    cancel = true;
    EXPECT_THROW(upscale(session, test::smooth_picture(500, 500), 2.0), SharpenCancelled);
    EXPECT_EQ(session.runs, 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Tiler, StopsBeforeTheNextTile) {
    auto real = test::cpu_session("nearest-x4");
    Watched session(*real);
    const SharpenProgress cancel_after_two = [this](std::string_view, int, int done, int) {
        if (done == 2) cancel = true;
    };
    EXPECT_THROW(sharpen_in_tiles(session, test::smooth_picture(500, 500), 2.0, cancel, run_options, cancel_after_two),
                 SharpenCancelled);
    EXPECT_EQ(session.runs, 2);
}

TEST_F(Tiler, AFailedRunAfterACancelIsACancellation) {
    auto real = test::cpu_session("nearest-x4");
    Watched session(*real);
    session.before_run = [this] {
        cancel = true;
        run_options.SetTerminate();  // the run now ends with the runtime's error
    };
    EXPECT_THROW(upscale(session, test::smooth_picture(50, 50), 2.0), SharpenCancelled);
    EXPECT_EQ(session.runs, 1);
}

// A model whose run holds until the test lets it go and then ends as the runtime ends a run whose
// terminate flag was set: the test decides exactly when the cancel arrives, on any machine.
struct HeldSession : SharpenSession {
    std::vector<std::string> input_names() override { return {"x"}; }
    std::vector<Ort::Value> run(const std::vector<std::string>&, const SessionFeeds&, Ort::RunOptions&) override {
        std::unique_lock lock(mutex);
        ++runs;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        throw Ort::Exception("Exiting due to terminate flag being set to true.", ORT_FAIL);
    }
    void wait_until_running() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return runs > 0; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    bool released = false;
};

TEST_F(Tiler, ACancelDuringATileEndsTheUpscaleThere) {
    HeldSession session;
    std::exception_ptr ended;
    bool returned = false;
    std::thread worker([&] {
        try {
            upscale(session, test::smooth_picture(500, 500), 2.0);
            returned = true;
        } catch (...) {
            ended = std::current_exception();
        }
    });
    session.wait_until_running();
    cancel = true;  // what the interface thread does on cancel
    run_options.SetTerminate();
    session.release();
    worker.join();
    EXPECT_FALSE(returned);
    ASSERT_TRUE(ended);
    EXPECT_THROW(std::rethrow_exception(ended), SharpenCancelled);
    EXPECT_EQ(session.runs, 1);  // no further tile
    EXPECT_TRUE(reports.empty());
}

TEST_F(Tiler, RunsTheRealArchitecture) {
    const QImage photo = test::smooth_picture(40, 30);
    const QImage result = upscale("tiny-x4", photo, 4.0);
    ASSERT_EQ(result.size(), QSize(160, 120));
    // A residual on top of nearest x4: close to it, but not equal.
    const QImage nearest = test::nearest_enlargement(photo, 4);
    EXPECT_FALSE(result == nearest);
    double total = 0;
    for (int y = 0; y < 120; ++y)
        for (int i = 0; i < 480; ++i) total += std::abs(result.constScanLine(y)[i] - nearest.constScanLine(y)[i]);
    EXPECT_LT(total / (120 * 480), 20.0);
}

// A model of the factor 1: every tile comes back as it went in.
struct Identity : SharpenSession {
    std::vector<std::string> input_names() override { return {"x"}; }
    std::vector<Ort::Value> run(const std::vector<std::string>&, const SessionFeeds& feeds, Ort::RunOptions&) override {
        Ort::AllocatorWithDefaultOptions allocator;
        const std::int64_t shape[] = {1, 3, 256, 256};
        Ort::Value out = Ort::Value::CreateTensor<float>(allocator, shape, 4);
        std::copy_n(feeds.values[0].GetTensorData<float>(), 3 * 256 * 256, out.GetTensorMutableData<float>());
        std::vector<Ort::Value> outputs;
        outputs.push_back(std::move(out));
        return outputs;
    }
};

TEST_F(Tiler, CropsCoresWhenTheModelsScaleIsTheFactor) {
    Identity identity;
    const QImage photo = test::noise_picture(470, 230, 4);
    EXPECT_TRUE(upscale(identity, photo, 1.0) == photo);
}

}  // namespace
}  // namespace orv
