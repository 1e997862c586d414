// libFuzzer target for the model import: every input is taken as a PyTorch weight file and turned
// into the ONNX model's bytes in memory, as an install does before it writes the file (the zip or
// legacy container, the pickle subset, the tensors' views, the compact network's layout, the ONNX
// writer). A ModelImportError is the import refusing the file; any other exception, a crash, a
// sanitizer report, a hang or unbounded memory is a finding, as is a refusal whose message is not
// the one printable line the program shows.
//
// A zip input is also converted with the CRC of every entry the central directory names set to
// what its data holds: a mutation inside an entry (data.pkl above all) otherwise only ever reaches
// the CRC check.
#include "model/model_import.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t le(const Bytes& bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

// Every central directory header found by its signature gets the CRC of the bytes its local header
// and sizes point at, where those lie inside the input. True when any CRC changed.
bool set_zip_crcs(Bytes& bytes) {
    bool changed = false;
    constexpr std::uint8_t central[] = {'P', 'K', 0x01, 0x02};
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], central, sizeof central) != 0) continue;
        const std::uint64_t size = le(bytes, at + 24, 4);
        const std::uint64_t local = le(bytes, at + 42, 4);
        if (local + 30 > bytes.size()) continue;
        const std::uint64_t data = local + 30 + le(bytes, local + 26, 2) + le(bytes, local + 28, 2);
        if (data > bytes.size() || size > bytes.size() - data) continue;
        const auto crc = std::uint32_t(crc32_z(0, bytes.data() + data, size));
        if (crc == le(bytes, at + 16, 4)) continue;
        for (std::size_t i = 0; i < 4; ++i) bytes[at + 16 + i] = std::uint8_t(crc >> (8 * i));
        changed = true;
    }
    return changed;
}

void convert(std::span<const std::uint8_t> bytes) {
    try {
        const Bytes model = orv::onnx_model_from_pytorch_weights(bytes);
        // Only the two containers PyTorch writes are ever converted, and into a model.
        if (!orv::looks_like_pytorch_weights(bytes) || model.empty()) __builtin_trap();
    } catch (const orv::ModelImportError& e) {
        // The reason is shown as it is: one line of printable text about the weight file, never
        // raw bytes from it.
        const std::string_view what = e.what();
        if (!what.starts_with("the weight file")) __builtin_trap();
        for (const char c : what)
            if (c < 0x20 || c > 0x7e) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    convert(input);
    if (size >= 4 && data[0] == 'P' && data[1] == 'K') {
        Bytes fixed(input.begin(), input.end());
        if (set_zip_crcs(fixed)) convert(fixed);
    }
    return 0;
}
