// The tiled upscale against the runtime's own runs of the same tiles, with the srvgg-x4 test
// model (the public model's architecture) on a 672 x 448 photo: six tiles at 2x and at 4x.
// The difference is what the tiler adds: cutting, normalising, byte conversion and
// resampling or cropping of the cores.
//   build/bin/upscale_bench
#include "bench/bench_session.h"
#include "core/folders.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "engine/tile_layout.h"
#include "engine/tiler.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

}  // namespace

BENCHMARK_MAIN();
