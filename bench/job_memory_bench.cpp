// Peak resident memory of one upscale job against what it cannot do without: the runtime's own
// working memory (measured) plus the arrays the algorithm must hold (computed). Each side runs
// in a child process of its own, started from this executable, so that one's peak cannot hide
// in the other's:
//   - "job": the job's input photo, the tiled upscale and the blend base, as the upscale worker
//     does them;
//   - "runtime": the same session built the same way and run over the same tiles, each tile's
//     input made straight from the photo's pixel function, so that no picture is held.
// The arrays are the photo, the result, the blend base (none when the result has the photo's
// size: the base is the photo itself) and one tile. The counters are MiB; excess_pct is how far
// the job's peak lies above the bound.
//   build/bin/job_memory_bench                        (both cases, a few minutes)
//   build/bin/job_memory_bench --benchmark_filter=/2000/
// 2000 x 1500 at 4x runs the srvgg-x4 model (the public model's architecture, 63 tiles); the
// 80-megapixel case at factor 1 has 1620 tiles and runs the nearest-x4 model, whose runs take
// milliseconds: its bound uses that model's own working memory.
#include "bench/bench_session.h"
#include "core/folders.h"
#include "engine/blend_base.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "engine/size_policy.h"
#include "engine/tile_layout.h"
#include "engine/tiler.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifndef _WIN32
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

constexpr double MiB = 1024.0 * 1024.0;

// The photo's pixel at (x, y): smooth colour fields with some fine texture, so that the model
// sees something like a photo. A function of the position alone, so both children agree.
void photo_pixel(int x, int y, unsigned char rgb[3]) {
    const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
    rgb[0] = static_cast<unsigned char>((x / 7 + y / 11) % 200 + hash % 40);
    rgb[1] = static_cast<unsigned char>((x / 13 + 2 * y / 9) % 220 + (hash >> 8) % 30);
    rgb[2] = static_cast<unsigned char>(((x ^ y) / 5) % 180 + (hash >> 16) % 60);
}

QImage make_photo(int width, int height) {
    QImage photo(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        unsigned char* line = photo.scanLine(y);
        for (int x = 0; x < width; ++x) photo_pixel(x, y, line + 3 * x);
    }
    return photo;
}

const char* const models[] = {"srvgg-x4", "nearest-x4"};

std::unique_ptr<orv::_OrvSafeSession> open_session(int model) { return orv::bench::open_test_session(models[model]); }

int job_child(int width, int height, double factor, int model) {
    const QImage photo = make_photo(width, height);
    const auto session = open_session(model);
    std::atomic<bool> cancel{false};
    Ort::RunOptions run_options;
    const QImage result = orv::sharpen_in_tiles(*session, photo, factor, cancel, run_options, {});
    const QImage base = orv::sharpen_blend_base(photo, result.size());
    return result.isNull() || base.isNull() ? 1 : 0;
}

int runtime_child(int width, int height, int model) {
    const auto session = open_session(model);
    const orv::SharpenTileGrid grid = orv::sharpen_tile_grid({width, height});
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::int64_t shape[] = {1, 3, orv::SHARPEN_TILE, orv::SHARPEN_TILE};
    constexpr int plane = orv::SHARPEN_TILE * orv::SHARPEN_TILE;
    std::vector<float> chw(std::size_t(3) * plane);
    Ort::RunOptions run_options;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            for (int y = 0; y < orv::SHARPEN_TILE; ++y)
                for (int x = 0; x < orv::SHARPEN_TILE; ++x) {
                    unsigned char rgb[3];
                    photo_pixel(orv::reflect_index(c * orv::SHARPEN_STEP + x - orv::SHARPEN_OVERLAP, width),
                                orv::reflect_index(r * orv::SHARPEN_STEP + y - orv::SHARPEN_OVERLAP, height), rgb);
                    for (int ch = 0; ch < 3; ++ch) chw[std::size_t(ch * plane + y * orv::SHARPEN_TILE + x)] = rgb[ch] / 255.0f;
                }
            orv::SessionFeeds feeds;
            feeds.names = session->input_names();
            feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, chw.data(), chw.size(), shape, 4));
            benchmark::DoNotOptimize(session->run({}, feeds, run_options));
        }
    return 0;
}

// Runs this executable as the named child and answers its peak resident memory in bytes.
double child_peak(const std::string& role, int width, int height, double factor, int model) {
#ifdef _WIN32
    (void)role, (void)width, (void)height, (void)factor, (void)model;
    return -1;  // measured on Linux only
#else
    std::string exe = "/proc/self/exe", child = "--child=" + role, w = std::to_string(width),
                h = std::to_string(height), f = std::to_string(factor), m = std::to_string(model);
    char* argv[] = {exe.data(), child.data(), w.data(), h.data(), f.data(), m.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_maxrss) * 1024.0;  // Linux reports KiB
#endif
}

void BM_JobPeakMemory(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const double factor = double(state.range(2));
    const int model = int(state.range(3));
    state.SetLabel(models[model]);
    double job = 0, runtime = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        job = child_peak("job", width, height, factor, model);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        runtime = child_peak("runtime", width, height, factor, model);
    }
    if (job < 0 || runtime < 0) {
        state.SkipWithError("a child process failed");
        return;
    }
    const QSize out = orv::sharpen_result_size({width, height}, factor);
    const int model_side = 4 * orv::SHARPEN_TILE;  // both models enlarge by 4
    const double photo = double(width) * height * 3;
    const double output = double(out.width()) * out.height() * 3;
    const double base = out == QSize(width, height) ? 0.0 : output;
    // One tile: the model's input, the normalised output and its byte picture (the runtime's own
    // output tensor is counted in its working memory).
    const double tile = double(orv::SHARPEN_TILE_VALUES) * sizeof(float) +
                        double(model_side) * model_side * 3 * (sizeof(float) + 1);
    const double arrays = photo + output + base + tile;
    const double bound = runtime + arrays;
    state.counters["job_MiB"] = job / MiB;
    state.counters["runtime_MiB"] = runtime / MiB;
    state.counters["arrays_MiB"] = arrays / MiB;
    state.counters["excess_pct"] = 100.0 * (job - bound) / bound;
}
BENCHMARK(BM_JobPeakMemory)
    ->ArgNames({"width", "height", "factor", "model"})
    ->Args({2000, 1500, 4, 0})
    ->Args({10000, 8000, 1, 1})
    ->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strncmp(argv[1], "--child=", 8) == 0) {
        const std::string role = argv[1] + 8;
        const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), model = std::atoi(argv[5]) == 1 ? 1 : 0;
        try {
            if (role == "job") return job_child(width, height, std::atof(argv[4]), model);
            if (role == "runtime") return runtime_child(width, height, model);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", role.c_str(), e.what());
        }
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
