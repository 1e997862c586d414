#!/usr/bin/python3
"""Writes the ONNX models the engine's tests and benchmarks run.

    make_test_models.py OUTPUT_FOLDER

Every model takes one float tensor "input" of 1 x 3 x H x W (values 0...1) and, unless it is
meant to be faulty, returns 1 x 3 x 4H x 4W. Weights are deterministic, so every build writes
the same files.

  srvgg-x4         the architecture of the public realesr-general-x4v3 model: 3x3 conv 3->64,
                   PReLU, 32 x (3x3 conv 64->64, PReLU), 3x3 conv 64->48, depth-to-space by 4,
                   plus the input enlarged x4 by nearest neighbour (about 4.9 MB)
  tiny-x4          the same shape with two 8-channel convolutions, for fast tests
  nearest-x4       exactly the nearest-neighbour x4 enlargement of the input
  no-input         no input at all
  output-2d        a 4H x 4W output without batch and channel dimensions
  two-channels     1 x 2 x 4H x 4W
  range-255        nearest x4 with values 0...255
  sharpen-x4       nearest x4 of the input sharpened by an unsharp mask, x + 0.8 (x - its 3x3 mean):
                   0...1, but up to 1.8 at edges and in noise and below 0 beside them, as
                   super-resolution output overshoots
  sharpen-x4-255   the same x 255
  grey-last        1 x 4H x 4W x 1: channel-last grey (the mean of the channels)
  nan-output       sqrt(nearest x4 - 0.5): not-a-number wherever the input is below 0.5
  failing-run      loads, but every run fails (a reshape that cannot fit)
  nearest-x2       the nearest-neighbour x2 enlargement: right shapes, wrong factor
  external-data    nearest x4 whose scales live in a data file beside it (external-data.onnx.data)
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13


def tensor(name, values):
    return numpy_helper.from_array(np.asarray(values), name)


def image_input():
    return helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "height", "width"])


def output(shape=(1, 3, "out_height", "out_width")):
    return helper.make_tensor_value_info("output", TensorProto.FLOAT, list(shape))


def nearest_x4(source, target):
    """Nodes and initialisers enlarging `source` x4 by repeating pixels."""
    nodes = [helper.make_node("Resize", [source, "", "x4_scales"], [target], mode="nearest",
                              coordinate_transformation_mode="asymmetric", nearest_mode="floor")]
    return nodes, [tensor("x4_scales", np.array([1, 1, 4, 4], dtype=np.float32))]


def sharpened_x4(source, target):
    """Nodes and initialisers of the unsharp mask x + 0.8 (x - 3x3 mean), per channel, then x4."""
    amount = 0.8
    kernel = np.full((3, 1, 3, 3), -amount / 9, dtype=np.float32)
    kernel[:, :, 1, 1] += 1 + amount
    nodes = [helper.make_node("Conv", [source, "unsharp_w"], ["sharpened"], group=3, pads=[1, 1, 1, 1])]
    enlarge, inits = nearest_x4("sharpened", target)
    return nodes + enlarge, inits + [tensor("unsharp_w", kernel)]


def srvgg(convs, channels, seed):
    """The compact super-resolution network: a residual over nearest x4."""
    random = np.random.RandomState(seed)
    nodes, inits = [], []

    def conv(source, target, c_in, c_out, name, gain):
        weight = random.normal(0.0, gain * np.sqrt(1.0 / (9 * c_in)), (c_out, c_in, 3, 3)).astype(np.float32)
        bias = random.normal(0.0, 0.01, (c_out,)).astype(np.float32)
        inits.extend([tensor(name + "_w", weight), tensor(name + "_b", bias)])
        nodes.append(helper.make_node("Conv", [source, name + "_w", name + "_b"], [target], pads=[1, 1, 1, 1]))

    def prelu(source, target, c, name):
        slope = np.full((c, 1, 1), 0.25, dtype=np.float32) + random.uniform(-0.05, 0.05, (c, 1, 1)).astype(np.float32)
        inits.append(tensor(name + "_slope", slope))
        nodes.append(helper.make_node("PRelu", [source, name + "_slope"], [target]))

    conv("input", "c0", 3, channels, "conv0", 1.0)
    prelu("c0", "a0", channels, "act0")
    last = "a0"
    for i in range(1, convs + 1):
        conv(last, f"c{i}", channels, channels, f"conv{i}", 1.0)
        prelu(f"c{i}", f"a{i}", channels, f"act{i}")
        last = f"a{i}"
    conv(last, "features", channels, 3 * 16, "conv_last", 0.1)
    nodes.append(helper.make_node("DepthToSpace", ["features"], ["detail"], blocksize=4, mode="CRD"))
    base_nodes, base_inits = nearest_x4("input", "base")
    nodes += base_nodes
    inits += base_inits
    nodes.append(helper.make_node("Add", ["base", "detail"], ["output"]))
    return nodes, inits


def model(name, nodes, inits, inputs, outputs):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=inits)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="orv-test-models")
    m.ir_version = 8
    onnx.checker.check_model(m)
    return m


def build_all():
    models = {}
    nodes, inits = srvgg(convs=32, channels=64, seed=4)
    models["srvgg-x4"] = model("srvgg-x4", nodes, inits, [image_input()], [output()])
    nodes, inits = srvgg(convs=1, channels=8, seed=8)
    models["tiny-x4"] = model("tiny-x4", nodes, inits, [image_input()], [output()])

    nodes, inits = nearest_x4("input", "output")
    models["nearest-x4"] = model("nearest-x4", nodes, inits, [image_input()], [output()])

    shape = tensor("shape", np.array([1, 3, 1024, 1024], dtype=np.int64))
    nodes = [helper.make_node("ConstantOfShape", ["shape"], ["output"],
                              value=helper.make_tensor("v", TensorProto.FLOAT, [1], [0.5]))]
    models["no-input"] = model("no-input", nodes, [shape], [], [output((1, 3, 1024, 1024))])

    nodes, inits = nearest_x4("input", "big")
    nodes += [helper.make_node("Slice", ["big", "zero", "one", "one"], ["first"]),
              helper.make_node("Squeeze", ["first", "batch_and_channel"], ["output"])]
    inits += [tensor("zero", np.array([0], dtype=np.int64)), tensor("one", np.array([1], dtype=np.int64)),
              tensor("batch_and_channel", np.array([0, 1], dtype=np.int64))]
    models["output-2d"] = model("output-2d", nodes, inits, [image_input()], [output(("out_height", "out_width"))])

    nodes, inits = nearest_x4("input", "big")
    nodes += [helper.make_node("Slice", ["big", "zero", "two", "one"], ["output"])]
    inits += [tensor("zero", np.array([0], dtype=np.int64)), tensor("two", np.array([2], dtype=np.int64)),
              tensor("one", np.array([1], dtype=np.int64))]
    models["two-channels"] = model("two-channels", nodes, inits, [image_input()],
                                   [output((1, 2, "out_height", "out_width"))])

    nodes, inits = nearest_x4("input", "big")
    nodes += [helper.make_node("Mul", ["big", "full_scale"], ["output"])]
    inits += [tensor("full_scale", np.array(255.0, dtype=np.float32))]
    models["range-255"] = model("range-255", nodes, inits, [image_input()], [output()])

    nodes, inits = sharpened_x4("input", "output")
    models["sharpen-x4"] = model("sharpen-x4", nodes, inits, [image_input()], [output()])
    nodes, inits = sharpened_x4("input", "sharp")
    nodes += [helper.make_node("Mul", ["sharp", "full_scale"], ["output"])]
    inits += [tensor("full_scale", np.array(255.0, dtype=np.float32))]
    models["sharpen-x4-255"] = model("sharpen-x4-255", nodes, inits, [image_input()], [output()])

    nodes, inits = nearest_x4("input", "big")
    nodes += [helper.make_node("ReduceMean", ["big"], ["grey"], axes=[1], keepdims=1),
              helper.make_node("Transpose", ["grey"], ["output"], perm=[0, 2, 3, 1])]
    models["grey-last"] = model("grey-last", nodes, inits, [image_input()], [output((1, "out_height", "out_width", 1))])

    nodes, inits = nearest_x4("input", "big")
    nodes += [helper.make_node("Sub", ["big", "half"], ["shifted"]),
              helper.make_node("Sqrt", ["shifted"], ["output"])]
    inits += [tensor("half", np.array(0.5, dtype=np.float32))]
    models["nan-output"] = model("nan-output", nodes, inits, [image_input()], [output()])

    # 3 x 256 x 256 values (or 3 x H x W for any H, W with a factor 2) never fill rows of 7 x 5.
    failing_input = helper.make_tensor_value_info("input", TensorProto.FLOAT, ["batch", "channels", "height", "width"])
    nodes = [helper.make_node("Reshape", ["input", "odd_shape"], ["output"])]
    inits = [tensor("odd_shape", np.array([-1, 7, 5], dtype=np.int64))]
    models["failing-run"] = model("failing-run", nodes, inits, [failing_input], [output(("rows", 7, 5))])

    nodes = [helper.make_node("Resize", ["input", "", "x2_scales"], ["output"], mode="nearest",
                              coordinate_transformation_mode="asymmetric", nearest_mode="floor")]
    models["nearest-x2"] = model("nearest-x2", nodes, [tensor("x2_scales", np.array([1, 1, 2, 2], dtype=np.float32))],
                                 [image_input()], [output()])

    nodes, inits = nearest_x4("input", "output")
    models["external-data"] = model("external-data", nodes, inits, [image_input()], [output()])
    return models


EXTERNAL = {"external-data"}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, m in build_all().items():
        target = os.path.join(folder, name + ".onnx")
        temporary = target + ".part"
        if name in EXTERNAL:
            onnx.save_model(m, temporary, save_as_external_data=True, all_tensors_to_one_file=True,
                            location=name + ".onnx.data", size_threshold=0)
        else:
            onnx.save(m, temporary)
        os.replace(temporary, target)


if __name__ == "__main__":
    main()
