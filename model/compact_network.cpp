/*
 * Turns a PyTorch state dict into a CompactNetwork, refusing any file whose names, shapes or
 * values do not fit the architecture. Layers indexes every tensor by name and rejects any name
 * that is not a body.<index> weight or bias. compact_network_from_weights then reads N from the
 * highest index and F from body.0's shape, takes each convolution and PReLU in index order at its
 * exact shape, and refuses whatever is left. Every fault throws ModelImportError through refuse.
 */
#include "model/compact_network.h"

#include "model/import_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

namespace orv {
namespace {

[[noreturn]] void refuse(const std::string& reason) { throw ModelImportError("the weight file " + reason); }

constexpr int OUTPUT_CHANNELS = 3 * COMPACT_SCALE * COMPACT_SCALE;  // 48, folded into pixels by PixelShuffle
// Four digits cover every index the block limit allows (at most 2 x 128 + 2 = 258) and keep
// from_chars within int.
constexpr std::size_t MAX_INDEX_DIGITS = 4;

std::string shape_text(const std::vector<std::int64_t>& shape) {
    std::string text;
    // An empty shape is a scalar tensor, hence "a single number"; {64, 3, 3, 3} reads "64 x 3 x 3
    // x 3".
    for (const std::int64_t size : shape) text += (text.empty() ? "" : " x ") + std::to_string(size);
    return text.empty() ? "a single number" : text;
}

// The layer index of "body.<index>.weight" or "body.<index>.bias", written as PyTorch writes it.
std::optional<int> body_index(const std::string& name) {
    if (!name.starts_with("body.")) return std::nullopt;
    const std::size_t dot = name.find('.', 5);
    if (dot == std::string::npos) return std::nullopt;
    const std::string digits = name.substr(5, dot - 5);
    const std::string field = name.substr(dot + 1);
    if (field != "weight" && field != "bias") return std::nullopt;
    // Leading zeros are refused so that each index has one spelling, the one key() builds for the
    // lookups.
    if (digits.empty() || digits.size() > MAX_INDEX_DIGITS || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    int index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return index;
}

// Takes the named tensors over one by one, checking each against the shape the layer needs.
class Layers {
public:
    // Keeps pointers into weights, which must outlive this object; last_index_ stays -1 when
    // weights is empty.
    explicit Layers(WeightTensors& weights) {
        for (auto& [name, tensor] : weights) {
            const std::optional<int> index = body_index(name);
            if (!index) refuse("holds " + printable(name) + ", which the compact network does not have");
            last_index_ = std::max(last_index_, *index);
            by_name_.emplace(name, &tensor);
        }
    }

    int last_index() const { return last_index_; }

    std::vector<std::int64_t> shape_of(const std::string& name) const { return find(name).shape; }

    std::vector<float> take(const std::string& name, const std::vector<std::int64_t>& shape) {
        WeightTensor& tensor = find(name);
        // Shape and finiteness are checked before erasing, and the moved values leave the tensor
        // empty; a second take of the same name refuses it as lacking.
        if (tensor.shape != shape)
            refuse("has " + name + " of shape " + shape_text(tensor.shape) + " where the compact network needs " + shape_text(shape));
        if (!std::all_of(tensor.values.begin(), tensor.values.end(), [](float v) { return std::isfinite(v); }))
            refuse("has a value in " + name + " that is not a finite number");
        by_name_.erase(name);
        return std::move(tensor.values);
    }

    // Whatever no layer took, e.g. a bias beside a PReLU.
    void refuse_leftovers() const {
        // The map is sorted, so the message names the first leftover in name order.
        if (!by_name_.empty()) refuse("holds " + printable(by_name_.begin()->first) + ", which the compact network does not have");
    }

private:
    WeightTensor& find(const std::string& name) const {
        const auto found = by_name_.find(name);
        if (found == by_name_.end()) refuse("lacks " + name);
        return *found->second;
    }

    std::map<std::string, WeightTensor*> by_name_;
    int last_index_ = -1;
};

std::string key(int index, const char* field) { return "body." + std::to_string(index) + "." + field; }

}  // namespace

CompactNetwork compact_network_from_weights(WeightTensors weights) {
    Layers layers(weights);

    // body holds 2N + 3 modules, convolutions at even indices; an even count lacks its last conv.
    const int modules = std::max(3, (layers.last_index() + 1) | 1);
    CompactNetwork network;
    network.blocks = (modules - 3) / 2;
    // The block count is checked before any tensor is taken, so an oversized network fails first
    // on its size.
    if (network.blocks > COMPACT_MAX_BLOCKS)
        refuse("has " + std::to_string(network.blocks) + " blocks, more than " + std::to_string(COMPACT_MAX_BLOCKS));
    const std::vector<std::int64_t> first = layers.shape_of(key(0, "weight"));
    // Only the output count is checked here; the other dimensions are checked when index 0 is
    // taken as F x 3 x 3 x 3.
    if (first.size() != 4 || first[0] < 1 || first[0] > COMPACT_MAX_FEATURES)
        refuse("has body.0.weight of shape " + shape_text(first) + ", not 1 to " + std::to_string(COMPACT_MAX_FEATURES) +
               " x 3 x 3 x 3");
    network.features = int(first[0]);

    const std::int64_t features = network.features;
    // Even indices are convolutions: index 0 takes 3 channels in, the last one gives 48 out, and
    // every other one is followed by the PReLU at index + 1 with F slopes.
    for (int index = 0; index < modules; index += 2) {
        const bool last = index == modules - 1;
        const std::int64_t in = index == 0 ? 3 : features;
        const std::int64_t out = last ? OUTPUT_CHANNELS : features;
        CompactConv conv{int(out), int(in), {}, {}};
        conv.weight = layers.take(key(index, "weight"), {out, in, COMPACT_KERNEL, COMPACT_KERNEL});
        conv.bias = layers.take(key(index, "bias"), {out});
        network.convs.push_back(std::move(conv));
        if (!last) network.prelu.push_back(layers.take(key(index + 1, "weight"), {features}));
    }
    // Runs after all takes, so only tensors no layer asked for remain.
    layers.refuse_leftovers();
    return network;
}

}  // namespace orv
