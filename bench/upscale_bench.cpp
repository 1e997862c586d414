// The tiled upscale against the runtime's own runs of the same tiles, with the srvgg-x4 test
// model (the public model's architecture) on a 672 x 448 photo: six tiles at 2x and at 4x.
// The difference is what the tiler adds: cutting, normalising, byte conversion and
// resampling or cropping of the cores. BM_WholeRoad compares the command-line tool's whole road
// (a 448 x 448 PNG photo read, the session built and probed, four tiles at 4x, the base when the
// strength mixes it in, the mix, a 1792 x 1792 PNG written) with the runtime alone on the same
// tiles (the session built with the same options and thread count, the four tiles run),
// alternated within one run.
// BM_OutputRangeProbe times the probe every session runs once for its model's output range.
//   build/bin/upscale_bench
//   build/bin/upscale_bench --benchmark_filter=WholeRoad
#include "bench/bench_session.h"
#include "core/folders.h"
#include "engine/metadata.h"
#include "engine/picture_io.h"
#include "engine/png_encoder.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "engine/size_policy.h"
#include "engine/tile_layout.h"
#include "engine/tiler.h"
#include "processing/upscale_road.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

QImage photo() {
    QImage picture(672, 448, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 3) % 256, (y * 5) % 256, ((x ^ y) * 7) % 256));
    return picture;
}

// One session for every benchmark, built as the program builds it.
orv::_OrvSafeSession& session() {
    static std::unique_ptr<orv::_OrvSafeSession> built = orv::bench::open_test_session();
    return *built;
}

void BM_TiledUpscale(benchmark::State& state) {
    orv::SharpenSession& model = session();  // loads the runtime before any runtime object is made
    const QImage picture = photo();
    std::atomic<bool> cancel{false};
    Ort::RunOptions run_options;
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::sharpen_in_tiles(model, picture, double(state.range(0)), cancel, run_options, {}));
}
BENCHMARK(BM_TiledUpscale)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// The same six tiles, cut from the photo beforehand, through the same session.
void BM_RuntimeOnly(benchmark::State& state) {
    orv::SharpenSession& model = session();  // loads the runtime first
    const QImage picture = photo();
    const orv::SharpenTileGrid grid = orv::sharpen_tile_grid(picture.size());
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::int64_t shape[] = {1, 3, orv::SHARPEN_TILE, orv::SHARPEN_TILE};
    std::vector<orv::SessionFeeds> tiles;
    std::vector<std::vector<float>> buffers;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            std::vector<float>& chw = buffers.emplace_back(orv::SHARPEN_TILE_VALUES);
            orv::cut_sharpen_tile(picture, c * orv::SHARPEN_STEP, r * orv::SHARPEN_STEP, chw.data());
            orv::SessionFeeds& feeds = tiles.emplace_back();
            feeds.names = model.input_names();
            feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, chw.data(), chw.size(), shape, 4));
        }
    Ort::RunOptions run_options;
    for (auto _ : state)
        for (const orv::SessionFeeds& feeds : tiles) benchmark::DoNotOptimize(model.run({}, feeds, run_options));
    state.counters["tiles"] = double(tiles.size());
}
BENCHMARK(BM_RuntimeOnly)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// Reading the model's output range from its answer to the small mid-grey picture, as every
// session the program opens does once: what it adds to opening the model.
void BM_OutputRangeProbe(benchmark::State& state) {
    orv::_OrvSafeSession& model = session();
    for (auto _ : state) model._decide_output_range();
}
BENCHMARK(BM_OutputRangeProbe)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tiler's own work for the same photo, with a stand-in model that answers every tile at once
// with a fixed 4x output: cutting, normalising, byte conversion and the cores.
struct InstantModel : orv::SharpenSession {
    std::vector<float> output = std::vector<float>(std::size_t(3) * 1024 * 1024, 0.5f);
    std::vector<std::string> input_names() override { return {"input"}; }
    std::vector<Ort::Value> run(const std::vector<std::string>&, const orv::SessionFeeds&, Ort::RunOptions&) override {
        static const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const std::int64_t shape[] = {1, 3, 1024, 1024};
        std::vector<Ort::Value> outputs;
        outputs.push_back(Ort::Value::CreateTensor<float>(memory, output.data(), output.size(), shape, 4));
        return outputs;
    }
};

void BM_TilerOnly(benchmark::State& state) {
    session();  // loads the runtime
    InstantModel model;
    const QImage picture = photo();
    std::atomic<bool> cancel{false};
    Ort::RunOptions run_options;
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::sharpen_in_tiles(model, picture, double(state.range(0)), cancel, run_options, {}));
}
BENCHMARK(BM_TilerOnly)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the moment the cancel flag and the terminate flag are set, one second into a tile, until
// the upscale has ended with SharpenCancelled: what a user waits after pressing cancel.
void BM_CancelDuringTile(benchmark::State& state) {
    orv::SharpenSession& model = session();
    const QImage picture = photo();
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        Ort::RunOptions run_options;
        std::chrono::steady_clock::time_point asked;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            asked = std::chrono::steady_clock::now();
            cancel = true;
            run_options.SetTerminate();
        });
        bool cancelled = false;
        try {
            orv::sharpen_in_tiles(model, picture, 4.0, cancel, run_options, {});
        } catch (const orv::SharpenCancelled&) {
            cancelled = true;
        }
        const auto ended = std::chrono::steady_clock::now();
        canceller.join();
        if (!cancelled) state.SkipWithError("the upscale was not cancelled");
        state.SetIterationTime(std::chrono::duration<double>(ended - asked).count());
    }
}
BENCHMARK(BM_CancelDuringTile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A photo-like picture: colour fields with fine texture, as a decoded photo gives the model.
QImage textured_photo(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
            line[3 * x + 0] = uchar((x / 7 + y / 11) % 200 + hash % 40);
            line[3 * x + 1] = uchar((x / 13 + 2 * y / 9) % 220 + (hash >> 8) % 30);
            line[3 * x + 2] = uchar(((x ^ y) / 5) % 180 + (hash >> 16) % 60);
        }
    }
    return picture;
}

// A session that adds up the time its runs take.
struct TimedSession : orv::SharpenSession {
    explicit TimedSession(orv::SharpenSession& s) : inner(s) {}
    std::vector<std::string> input_names() override { return inner.input_names(); }
    orv::OutputRange output_range() override { return inner.output_range(); }
    std::vector<Ort::Value> run(const std::vector<std::string>& n, const orv::SessionFeeds& f, Ort::RunOptions& o) override {
        const auto start = Clock::now();
        auto out = inner.run(n, f, o);
        runs += seconds_since(start);
        return out;
    }
    orv::SharpenSession& inner;
    double runs = 0;
};

// Where the time of one whole road goes; runs is the part of tiles spent in the runtime.
struct RoadTimes {
    double read = 0, session = 0, tiles = 0, write = 0, runs = 0;
    double total() const { return read + session + tiles + write; }
};

// What the tool does from the photo file to the written result; tiles counts the base and the mix.
RoadTimes whole_road(const std::filesystem::path& input, const std::filesystem::path& output, int threads,
                     double strength) {
    RoadTimes times;
    auto start = Clock::now();
    const QImage photo = orv::read_picture(input);
    const orv::PictureMetadata metadata = orv::PictureMetadata::read_from(input);  // as the tool reads it
    const orv::EffectiveFactor factor = orv::effective_factor(photo.size(), 4.0);
    times.read = seconds_since(start);
    start = Clock::now();
    const auto session = orv::open_upscale_session(orv::bench::test_model("srvgg-x4"), threads);
    times.session = seconds_since(start);
    start = Clock::now();
    std::atomic<bool> cancel{false};
    Ort::RunOptions run_options;
    TimedSession timed(*session);
    orv::EarlyResult early(photo, orv::sharpen_result_size(photo.size(), factor.factor), orv::picture_format_for(output),
                           strength);
    const orv::UpscaleOutcome outcome =
        orv::run_upscale(timed, photo, factor.factor, cancel, run_options, {}, false, early.rows_final());
    const QImage result = early.result(outcome.ai);
    times.tiles = seconds_since(start);
    times.runs = timed.runs;
    start = Clock::now();
    orv::write_picture(result, output, orv::picture_format_for(output), &metadata, early.png_under_way());
    times.write = seconds_since(start);
    return times;
}

// The runtime alone: a session built with the same options and providers, without the program's
// probes of the graphics card and of the model's output range, and the same tiles run through it.
struct RuntimeTimes {
    double total = 0, runs = 0;
};

RuntimeTimes runtime_only(const QImage& photo, int threads) {
    RuntimeTimes times;
    const auto start = Clock::now();
    const auto session = orv::_orv_make_session(orv::orv_runtime_env(), orv::bench::test_model("srvgg-x4"),
                                                orv::make_sharpen_session_options(threads),
                                                orv::choose_sharpen_providers(Ort::GetAvailableProviders()));
    const orv::SharpenTileGrid grid = orv::sharpen_tile_grid(photo.size());
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::int64_t shape[] = {1, 3, orv::SHARPEN_TILE, orv::SHARPEN_TILE};
    std::vector<float> chw(orv::SHARPEN_TILE_VALUES);
    Ort::RunOptions run_options;
    orv::SessionFeeds feeds;
    feeds.names = session->input_names();
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            orv::cut_sharpen_tile(photo, c * orv::SHARPEN_STEP, r * orv::SHARPEN_STEP, chw.data());
            feeds.values.clear();
            feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, chw.data(), chw.size(), shape, 4));
            const auto run_start = Clock::now();
            benchmark::DoNotOptimize(session->run({}, feeds, run_options));
            times.runs += seconds_since(run_start);
        }
    times.total = seconds_since(start);
    return times;
}

// Writing the whole road's 1792 x 1792 result as PNG (arg 1) or only compressing its pixels (arg 0),
// with every core, at the end of the road: what is left when no band was compressed early. Arg 2
// compresses the same picture with libpng through Qt's writer at the same zlib level, in memory,
// for comparison (file sizes in the counters).
void BM_WritePngResult(benchmark::State& state) {
    orv::SharpenSession& model = session();
    std::atomic<bool> cancel{false};
    Ort::RunOptions run_options;
    static const QImage result = orv::sharpen_in_tiles(model, textured_photo(448, 448), 4.0, cancel, run_options, {});
    QTemporaryDir folder;
    const std::filesystem::path output = folder.filePath("result.png").toStdString();
    qint64 bytes = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            orv::write_picture(result, output, orv::PictureFormat::png);
            bytes = qint64(std::filesystem::file_size(output));
        } else if (state.range(0) == 0) {
            bytes = orv::png_image_data(result).size();
        } else {
            QByteArray encoded;
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setQuality(50);  // zlib level 4
            writer.write(result.convertToFormat(QImage::Format_RGBA8888));
            bytes = encoded.size();
        }
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WritePngResult)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ratio whole road / runtime alone: the median of the ratios of alternated pairs (the order
// switches every pair, so that a change of the machine's load meets both sides alike). The
// iteration time is the whole road's.
void BM_WholeRoad(benchmark::State& state) {
    const int threads = int(state.range(0));
    const double strength = double(state.range(1));
    orv::bench::load_test_runtime();
    QTemporaryDir folder;
    const std::filesystem::path input = folder.filePath("photo.png").toStdString();
    const std::filesystem::path output = folder.filePath("result.png").toStdString();
    orv::write_picture(textured_photo(448, 448), input, orv::PictureFormat::png);
    const QImage photo = orv::read_picture(input);
    std::vector<double> ratios, runtimes, runtime_runs;
    std::vector<RoadTimes> roads;
    bool road_first = false;
    for (auto _ : state) {
        RoadTimes road;
        if (road_first) road = whole_road(input, output, threads, strength);
        const RuntimeTimes runtime = runtime_only(photo, threads);
        if (!road_first) road = whole_road(input, output, threads, strength);
        road_first = !road_first;
        state.SetIterationTime(road.total());
        ratios.push_back(road.total() / runtime.total);
        roads.push_back(road);
        runtimes.push_back(runtime.total);
        runtime_runs.push_back(runtime.runs);
    }
    const auto road_median = [&](double (RoadTimes::*part)() const) {
        std::vector<double> values;
        for (const RoadTimes& times : roads) values.push_back((times.*part)());
        return median(values);
    };
    const auto part_median = [&](double RoadTimes::*part) {
        std::vector<double> values;
        for (const RoadTimes& times : roads) values.push_back(times.*part);
        return median(values);
    };
    state.counters["ratio"] = median(ratios);
    state.counters["road_s"] = road_median(&RoadTimes::total);
    state.counters["runtime_s"] = median(runtimes);
    // The runtime's own runs on both sides: equal unless the road slows the runtime down.
    state.counters["road_runs_s"] = part_median(&RoadTimes::runs);
    state.counters["runtime_runs_s"] = median(runtime_runs);
    state.counters["read_s"] = part_median(&RoadTimes::read);
    state.counters["session_s"] = part_median(&RoadTimes::session);
    state.counters["tiles_base_mix_s"] = part_median(&RoadTimes::tiles);
    state.counters["write_s"] = part_median(&RoadTimes::write);
}
BENCHMARK(BM_WholeRoad)
    ->ArgNames({"threads", "strength"})
    ->Args({1, 100})
    ->Args({2, 100})
    ->Args({1, 50})
    ->Unit(benchmark::kSecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
