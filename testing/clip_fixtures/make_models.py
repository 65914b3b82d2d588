#!/usr/bin/python3
"""Writes the small ONNX graphs the tests run through the real runtime.

Run by CMake with Debian's python3 (python3-onnx, opset 17): make_models.py OUT_DIR, after
make_tokenizer.py wrote OUT_DIR/tokenizer.json. Every function marked @model writes one file under its
name; add a graph by adding a function. A test finds the files
in the folder CMake passes to it as OMBREL_MODEL_FIXTURES_DIR (see CMakeLists.txt beside this file).
"""

import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
MODELS = {}


def model(file_name):
    """Registers a function returning a ModelProto (or raw bytes) as the file `file_name`."""

    def register(make):
        MODELS[file_name] = make
        return make

    return register


def graph_model(nodes, inputs, outputs, initializers=(), name="fixture"):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=list(initializers))
    made = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="ombrel-tests")
    onnx.checker.check_model(made)
    return made


def tensor(name, element, shape):
    return helper.make_tensor_value_info(name, element, shape)


def constant(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


# ---- graphs that prove the runtime binding --------------------------------------------------------


@model("sum_product.onnx")
def sum_product():
    """Two named float inputs [2, 3], two named outputs: their sum and their product."""
    return graph_model(
        [helper.make_node("Add", ["a", "b"], ["sum"]), helper.make_node("Mul", ["a", "b"], ["product"])],
        [tensor("a", TensorProto.FLOAT, [2, 3]), tensor("b", TensorProto.FLOAT, [2, 3])],
        [tensor("sum", TensorProto.FLOAT, [2, 3]), tensor("product", TensorProto.FLOAT, [2, 3])],
    )


@model("int64_lookup.onnx")
def int64_lookup():
    """ids int64 [1, 3] -> rows of the table [5, 2] where row k is (k, 10 k); and the ids back as int64."""
    table = np.array([[k, 10 * k] for k in range(5)], dtype=np.float32)
    return graph_model(
        [helper.make_node("Gather", ["table", "ids"], ["rows"], axis=0),
         helper.make_node("Identity", ["ids"], ["ids_again"])],
        [tensor("ids", TensorProto.INT64, [1, 3])],
        [tensor("rows", TensorProto.FLOAT, [1, 3, 2]), tensor("ids_again", TensorProto.INT64, [1, 3])],
        [constant("table", table)],
    )


@model("half_output.onnx")
def half_output():
    """x float [1, 4] -> the same values as float16."""
    return graph_model(
        [helper.make_node("Cast", ["x"], ["y"], to=TensorProto.FLOAT16)],
        [tensor("x", TensorProto.FLOAT, [1, 4])],
        [tensor("y", TensorProto.FLOAT16, [1, 4])],
    )


@model("long_chain.onnx")
def long_chain():
    """x float [1, 256] through 400 MatMuls by an identity matrix: a run long enough to stop midway."""
    nodes = []
    previous = "x"
    for step in range(400):
        output = "y" if step == 399 else f"h{step}"
        nodes.append(helper.make_node("MatMul", [previous, "eye"], [output]))
        previous = output
    return graph_model(
        nodes,
        [tensor("x", TensorProto.FLOAT, [1, 256])],
        [tensor("y", TensorProto.FLOAT, [1, 256])],
        [constant("eye", np.eye(256, dtype=np.float32))],
    )


# ---- stand-ins of the image-text model ------------------------------------------------------------
# Vision: the mean of each 14 x 14 block of each colour plane, so a picture of one colour gives a vector
# of three constant runs (R, G, B planes, 256 values each). Text: the mean of per-id rows [V, 8] times
# [8, 768], where the rows of "red" and "blue" point at the vision vectors of a red and a blue picture.

CLIP_WIDTH = 768
OUT_DIR = None


def colour_vector(r, g, b):
    return np.repeat(np.array([r, g, b], dtype=np.float32), 256)


def vision_nodes(output):
    return [helper.make_node("AveragePool", ["pixel_values"], ["pooled"], kernel_shape=[14, 14], strides=[14, 14]),
            helper.make_node("Flatten", ["pooled"], [output], axis=1)]


def vision_graph(nodes, initializers=(), output_type=TensorProto.FLOAT):
    return graph_model(nodes, [tensor("pixel_values", TensorProto.FLOAT, [1, 3, 224, 224])],
                       [tensor("pooler_output", output_type, [1, CLIP_WIDTH])], initializers)


@model("clip_vision.onnx")
def clip_vision():
    return vision_graph(vision_nodes("pooler_output"))


@model("clip_vision_zeros.onnx")
def clip_vision_zeros():
    return vision_graph(vision_nodes("flat") + [helper.make_node("Mul", ["flat", "zero"], ["pooler_output"])],
                        [constant("zero", np.zeros([1], dtype=np.float32))])


def vocabulary():
    with open(os.path.join(OUT_DIR, "tokenizer.json"), encoding="utf-8") as f:
        return [piece for piece, _ in json.load(f)["model"]["vocab"]]


def text_weights():
    pieces = vocabulary()
    rows = np.zeros([len(pieces), 8], dtype=np.float32)
    for i in range(3, len(pieces)):
        rows[i, 2 + i % 6] = 1.0
    for i, piece in enumerate(pieces):
        if piece == "\u2581red":
            rows[i] = np.eye(8, dtype=np.float32)[0] * 4
        elif piece == "\u2581blue":
            rows[i] = np.eye(8, dtype=np.float32)[1] * 4
    columns = np.zeros([8, CLIP_WIDTH], dtype=np.float32)
    columns[0] = colour_vector(1, -1, -1)
    columns[1] = colour_vector(-1, -1, 1)
    for r in range(2, 8):
        columns[r] = np.sin(np.arange(CLIP_WIDTH, dtype=np.float32) * (r + 1) * 0.01)
    return rows, columns


def text_graph(output_name="pooler_output", half=False):
    rows, columns = text_weights()
    nodes = [helper.make_node("Gather", ["rows", "input_ids"], ["embedded"], axis=0),
             helper.make_node("ReduceMean", ["embedded"], ["mean"], axes=[1], keepdims=0),
             helper.make_node("MatMul", ["mean", "columns"], ["projected" if half else output_name])]
    if half:
        nodes.append(helper.make_node("Cast", ["projected"], [output_name], to=TensorProto.FLOAT16))
    return graph_model(nodes, [tensor("input_ids", TensorProto.INT64, [1, 64])],
                       [tensor(output_name, TensorProto.FLOAT16 if half else TensorProto.FLOAT, [1, CLIP_WIDTH])],
                       [constant("rows", rows), constant("columns", columns)])


@model("clip_text.onnx")
def clip_text():
    return text_graph()


@model("clip_text_half.onnx")
def clip_text_half():
    return text_graph(half=True)


@model("clip_text_other_output.onnx")
def clip_text_other_output():
    return text_graph(output_name="text_embeds")


@model("clip_vision_truncated.onnx")
def clip_vision_truncated():
    whole = clip_vision().SerializeToString()
    return whole[: len(whole) // 2]


@model("not_a_model.onnx")
def not_a_model():
    return b"this is not an ONNX model\n"


def main():
    global OUT_DIR
    out = OUT_DIR = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for file_name, make in MODELS.items():
        made = make()
        data = made if isinstance(made, bytes) else made.SerializeToString()
        path = os.path.join(out, file_name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
    with open(os.path.join(out, "models.stamp"), "w") as f:
        f.write("\n".join(sorted(MODELS)) + "\n")


if __name__ == "__main__":
    main()
