// Converting a full-size PyTorch weight file (F = 64, N = 32, about 4.9 MB, as the authors publish
// it) to the ONNX model: the whole conversion, and its two halves (reading the file's tensors;
// checking them and writing the graph). The file is ORV_BENCH_PTH, written with PyTorch by
//     /usr/bin/python3 tools/make_pytorch_fixtures.py --full-size FILE.pth
#include "model/compact_network.h"
#include "model/model_import.h"
#include "model/onnx_model_writer.h"
#include "model/pytorch_weights.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::vector<std::uint8_t>& weight_file() {
    static const std::vector<std::uint8_t> bytes = [] {
        const char* path = std::getenv("ORV_BENCH_PTH");
        if (!path) {
            std::fprintf(stderr, "set ORV_BENCH_PTH to a full-size weight file (tools/make_pytorch_fixtures.py --full-size)\n");
            std::exit(1);
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.empty()) {
            std::fprintf(stderr, "cannot read %s\n", path);
            std::exit(1);
        }
        return data;
    }();
    return bytes;
}

void BM_ConvertWeightFile(benchmark::State& state) {
    const auto& bytes = weight_file();
    std::size_t model_size = 0;
    for (auto _ : state) model_size = orv::onnx_model_from_pytorch_weights(bytes).size();
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    state.counters["model_MB"] = double(model_size) / 1e6;
}
BENCHMARK(BM_ConvertWeightFile)->Unit(benchmark::kMillisecond);

void BM_ReadWeightFile(benchmark::State& state) {
    const auto& bytes = weight_file();
    for (auto _ : state) benchmark::DoNotOptimize(orv::read_pytorch_state_dict(bytes));
}
BENCHMARK(BM_ReadWeightFile)->Unit(benchmark::kMillisecond);

void BM_CheckAndWriteModel(benchmark::State& state) {
    const orv::WeightTensors tensors = orv::read_pytorch_state_dict(weight_file());
    for (auto _ : state) {
        state.PauseTiming();
        orv::WeightTensors copy = tensors;
        state.ResumeTiming();
        benchmark::DoNotOptimize(orv::write_onnx_model(orv::compact_network_from_weights(std::move(copy))));
    }
}
BENCHMARK(BM_CheckAndWriteModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
