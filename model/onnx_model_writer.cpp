#include "model/onnx_model_writer.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace orv {
namespace {

static_assert(std::endian::native == std::endian::little, "raw_data holds little-endian floats, copied as they are");

// ---- The protobuf wire format ------------------------------------------------------------------
// A message is a sequence of (field number, wire type) keys and values: varints, or a varint
// length and that many bytes for strings, bytes, packed numbers and nested messages.

class Message {
public:
    Message& varint(int field, std::uint64_t value) {
        key(field, 0);
        put_varint(value);
        return *this;
    }
    Message& bytes(int field, const void* data, std::size_t size) {
        key(field, 2);
        put_varint(size);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), begin, begin + size);
        return *this;
    }
    Message& text(int field, std::string_view value) { return bytes(field, value.data(), value.size()); }
    Message& message(int field, const Message& inner) { return bytes(field, inner.out_.data(), inner.out_.size()); }
    // A nested message made of `head` and then one bytes field, written in place: the weights are
    // copied once, not once per level of nesting.
    Message& message_ending_in_bytes(int field, const Message& head, int bytes_field, const void* data, std::size_t size) {
        Message tail;
        tail.key(bytes_field, 2);
        tail.put_varint(size);
        key(field, 2);
        put_varint(head.out_.size() + tail.out_.size() + size);
        out_.insert(out_.end(), head.out_.begin(), head.out_.end());
        out_.insert(out_.end(), tail.out_.begin(), tail.out_.end());
        const auto* begin = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), begin, begin + size);
        return *this;
    }
    void reserve(std::size_t size) { out_.reserve(size); }
    std::size_t size() const { return out_.size(); }
    Message& packed(int field, const std::vector<std::int64_t>& values) {
        Message numbers;
        for (const std::int64_t value : values) numbers.put_varint(std::uint64_t(value));
        return bytes(field, numbers.out_.data(), numbers.out_.size());
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    void key(int field, int wire_type) { put_varint(std::uint64_t(field) << 3 | std::uint64_t(wire_type)); }
    void put_varint(std::uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(std::uint8_t(value | 0x80));
            value >>= 7;
        }
        out_.push_back(std::uint8_t(value));
    }

    std::vector<std::uint8_t> out_;
};

// ---- The ONNX messages this graph uses (field numbers from onnx.proto) -------------------------

constexpr std::int64_t IR_VERSION = 8;
constexpr std::int64_t OPSET = 13;
constexpr int FLOAT = 1;  // TensorProto.DataType
enum AttributeType { INT = 2, STRING = 3, INTS = 7 };

Message int_attribute(std::string_view name, std::int64_t value) {
    Message a;
    a.text(1, name).varint(3, std::uint64_t(value)).varint(20, INT);
    return a;
}

Message ints_attribute(std::string_view name, const std::vector<std::int64_t>& values) {
    Message a;
    a.text(1, name);
    for (const std::int64_t value : values) a.varint(8, std::uint64_t(value));  // repeated int64 ints, unpacked as ONNX writes it
    a.varint(20, INTS);
    return a;
}

Message string_attribute(std::string_view name, std::string_view value) {
    Message a;
    a.text(1, name).text(4, value).varint(20, STRING);
    return a;
}

Message node(std::string_view op, const std::vector<std::string>& inputs, std::string_view output, std::string_view name,
             const std::vector<Message>& attributes = {}) {
    Message n;
    for (const std::string& input : inputs) n.text(1, input);
    n.text(2, output).text(3, name).text(4, op);
    for (const Message& attribute : attributes) n.message(5, attribute);
    return n;
}

// A float TensorProto, the values as raw_data, written as field `field` of `parent`.
void add_float_tensor(Message& parent, int field, std::string_view name, const std::vector<std::int64_t>& dims,
                      const std::vector<float>& values) {
    Message head;
    for (const std::int64_t dim : dims) head.varint(1, std::uint64_t(dim));
    head.varint(2, FLOAT).text(8, name);
    parent.message_ending_in_bytes(field, head, 9, values.data(), values.size() * sizeof(float));
}

// A float tensor of 1 x 3 x <height> x <width>, the two last named, not fixed.
Message image_value(std::string_view name, std::string_view height, std::string_view width) {
    Message shape;
    shape.message(1, Message().varint(1, 1));
    shape.message(1, Message().varint(1, 3));
    shape.message(1, Message().text(2, height));
    shape.message(1, Message().text(2, width));
    Message tensor_type;
    tensor_type.varint(1, FLOAT).message(2, shape);
    Message type;
    type.message(1, tensor_type);
    Message value;
    value.text(1, name).message(2, type);
    return value;
}

}  // namespace

// ---- The graph ---------------------------------------------------------------------------------

std::vector<std::uint8_t> write_onnx_model(const CompactNetwork& network) {
    const std::int64_t features = network.features;
    auto name = [](const char* kind, std::size_t layer, const char* part = "") { return kind + std::to_string(layer) + part; };
    Message graph;
    std::size_t weight_bytes = 0;
    for (const CompactConv& conv : network.convs) weight_bytes += (conv.weight.size() + conv.bias.size()) * sizeof(float);
    for (const auto& slopes : network.prelu) weight_bytes += slopes.size() * sizeof(float);
    graph.reserve(weight_bytes + (64u << 10));

    // The nodes: conv, PReLU, ..., conv, then the pixel shuffle plus the input enlarged.
    std::string current = "input";
    for (std::size_t i = 0; i < network.convs.size(); ++i) {
        graph.message(1, node("Conv", {current, name("conv", i, ".weight"), name("conv", i, ".bias")}, name("conv", i), name("conv", i),
                              {ints_attribute("kernel_shape", {COMPACT_KERNEL, COMPACT_KERNEL}), ints_attribute("pads", {1, 1, 1, 1})}));
        current = name("conv", i);
        if (i < network.prelu.size()) {
            graph.message(1, node("PRelu", {current, name("prelu", i, ".slope")}, name("prelu", i), name("prelu", i)));
            current = name("prelu", i);
        }
    }
    graph.message(1, node("DepthToSpace", {current}, "body", "pixel_shuffle",
                          {int_attribute("blocksize", COMPACT_SCALE), string_attribute("mode", "CRD")}));
    graph.message(1, node("Resize", {"input", "", "upscale.scales"}, "base", "nearest_upscale",
                          {string_attribute("mode", "nearest"), string_attribute("coordinate_transformation_mode", "asymmetric"),
                           string_attribute("nearest_mode", "floor")}));
    graph.message(1, node("Add", {"body", "base"}, "output", "add_base"));
    graph.text(2, "compact_x" + std::to_string(COMPACT_SCALE));

    // The initializers, in the same order.
    for (std::size_t i = 0; i < network.convs.size(); ++i) {
        const CompactConv& conv = network.convs[i];
        add_float_tensor(graph, 5, name("conv", i, ".weight"), {conv.out_channels, conv.in_channels, COMPACT_KERNEL, COMPACT_KERNEL},
                         conv.weight);
        add_float_tensor(graph, 5, name("conv", i, ".bias"), {conv.out_channels}, conv.bias);
        // [F, 1, 1] broadcasts over the channels of 1 x F x H x W; [F] would broadcast over the width.
        if (i < network.prelu.size()) add_float_tensor(graph, 5, name("prelu", i, ".slope"), {features, 1, 1}, network.prelu[i]);
    }
    add_float_tensor(graph, 5, "upscale.scales", {4}, {1.0f, 1.0f, float(COMPACT_SCALE), float(COMPACT_SCALE)});
    graph.message(11, image_value("input", "height", "width"));
    graph.message(12, image_value("output", "out_height", "out_width"));

    Message opset;
    opset.text(1, "").varint(2, OPSET);
    Message model;
    model.reserve(graph.size() + 64);
    model.varint(1, IR_VERSION).text(2, "orv model import").message(7, graph).message(8, opset);
    return model.take();
}

}  // namespace orv
