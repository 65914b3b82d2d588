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


# ---- face stand-ins ---------------------------------------------------------------------------------
# The detector takes "input" [1, 3, 640, 640] and gives, per stride S of 8, 16 and 32 (an n × n grid,
# n = 640 / S), cls_S and obj_S [1, n², 1] = each cell's mean brightness (the brightest channel) ÷ 255,
# and fixed bbox_S [1, n², 4] (the box is the cell) and kps_S [1, n², 10] (a frontal face inside the cell).
# So a bright square covering exactly one stride-8 cell is one face there. The embedder takes "data"
# [1, 3, 112, 112] and gives "fc1" [1, 12]: the mean of each plane's four quadrants ÷ 255, plane by plane.

FACE_BOX = [0.5, 0.5, 0.0, 0.0]
FACE_KPS = [0.3, 0.35, 0.7, 0.35, 0.5, 0.55, 0.35, 0.75, 0.65, 0.75]
NAN_CELL = (10, 20)  # row and column of the stride-8 cell whose score the NaN variant makes 0 ÷ 0


def face_detector(variant="plain"):
    nodes = [helper.make_node("ReduceMax", ["input"], ["bright"], axes=[1], keepdims=1)]
    initializers = [constant("inv255", np.array(1 / 255, dtype=np.float32))]
    outputs = []
    for stride in (8, 16, 32):
        n = 640 // stride
        cells = n * n
        nodes.append(helper.make_node("AveragePool", ["bright"], [f"pool_{stride}"], kernel_shape=[stride, stride],
                                      strides=[stride, stride]))
        nodes.append(helper.make_node("Mul", [f"pool_{stride}", "inv255"], [f"mean_{stride}"]))
        score = f"mean_{stride}"
        if variant == "nan" and stride == 8:
            keep = np.ones((1, 1, n, n), dtype=np.float32)
            keep[0, 0, NAN_CELL[0], NAN_CELL[1]] = 0
            initializers += [constant("nan_keep", keep)]
            nodes.append(helper.make_node("Mul", [score, "nan_keep"], ["kept_8"]))
            nodes.append(helper.make_node("Div", ["kept_8", "nan_keep"], ["nan_8"]))
            score = "nan_8"
        initializers += [constant(f"cells_{stride}", np.array([1, cells, 1], dtype=np.int64)),
                         constant(f"box_shape_{stride}", np.array([1, cells, 4], dtype=np.int64)),
                         constant(f"kps_shape_{stride}", np.array([1, cells, 10], dtype=np.int64))]
        cls_out = f"cls_{stride}"
        if variant == "short" and stride == 8:
            initializers += [constant("short_starts", np.array([0], dtype=np.int64)),
                             constant("short_ends", np.array([cells - 1], dtype=np.int64)),
                             constant("short_axes", np.array([1], dtype=np.int64))]
            nodes.append(helper.make_node("Reshape", [score, f"cells_{stride}"], ["cls_full_8"]))
            nodes.append(helper.make_node("Slice", ["cls_full_8", "short_starts", "short_ends", "short_axes"], [cls_out]))
            outputs.append(tensor(cls_out, TensorProto.FLOAT, [1, cells - 1, 1]))
        else:
            nodes.append(helper.make_node("Reshape", [score, f"cells_{stride}"], [cls_out]))
            outputs.append(tensor(cls_out, TensorProto.FLOAT, [1, cells, 1]))
        nodes.append(helper.make_node("Reshape", [score, f"cells_{stride}"], [f"obj_{stride}"]))
        outputs.append(tensor(f"obj_{stride}", TensorProto.FLOAT, [1, cells, 1]))
        initializers += [constant(f"box_{stride}", np.array([[FACE_BOX]], dtype=np.float32)),
                         constant(f"kps_{stride}_one", np.array([[FACE_KPS]], dtype=np.float32))]
        nodes.append(helper.make_node("Expand", [f"box_{stride}", f"box_shape_{stride}"], [f"bbox_{stride}"]))
        outputs.append(tensor(f"bbox_{stride}", TensorProto.FLOAT, [1, cells, 4]))
        if not (variant == "no_kps_32" and stride == 32):
            nodes.append(helper.make_node("Expand", [f"kps_{stride}_one", f"kps_shape_{stride}"], [f"kps_{stride}"]))
            outputs.append(tensor(f"kps_{stride}", TensorProto.FLOAT, [1, cells, 10]))
    return graph_model(nodes, [tensor("input", TensorProto.FLOAT, [1, 3, 640, 640])], outputs, initializers,
                       name="face_detector")


@model("face_detector.onnx")
def face_detector_plain():
    return face_detector()


@model("face_detector_nan.onnx")
def face_detector_nan():
    return face_detector("nan")


@model("face_detector_short.onnx")
def face_detector_short():
    return face_detector("short")


@model("face_detector_no_kps_32.onnx")
def face_detector_no_kps_32():
    return face_detector("no_kps_32")


@model("face_detector_truncated.onnx")
def face_detector_truncated():
    whole = face_detector().SerializeToString()
    return whole[: len(whole) // 2]


def face_embedder(variant="plain"):
    nodes = [helper.make_node("AveragePool", ["data"], ["quadrants"], kernel_shape=[56, 56], strides=[56, 56]),
             helper.make_node("Mul", ["quadrants", "inv255"], ["scaled"]),
             helper.make_node("Reshape", ["scaled", "flat"], ["means"])]
    initializers = [constant("inv255", np.array(1 / 255, dtype=np.float32)),
                    constant("flat", np.array([1, 12], dtype=np.int64))]
    size = 12
    if variant == "zeros":
        initializers.append(constant("zero", np.array(0, dtype=np.float32)))
        nodes.append(helper.make_node("Mul", ["means", "zero"], ["fc1"]))
    elif variant == "nan":
        initializers.append(constant("zero", np.array(0, dtype=np.float32)))
        nodes += [helper.make_node("Mul", ["means", "zero"], ["nothing"]),
                  helper.make_node("Div", ["nothing", "zero"], ["fc1"])]
    elif variant == "empty":
        size = 0
        initializers += [constant("none_starts", np.array([0], dtype=np.int64)),
                         constant("none_ends", np.array([0], dtype=np.int64)),
                         constant("none_axes", np.array([1], dtype=np.int64))]
        nodes.append(helper.make_node("Slice", ["means", "none_starts", "none_ends", "none_axes"], ["fc1"]))
    else:
        nodes.append(helper.make_node("Identity", ["means"], ["fc1"]))
    return graph_model(nodes, [tensor("data", TensorProto.FLOAT, [1, 3, 112, 112])],
                       [tensor("fc1", TensorProto.FLOAT, [1, size])], initializers, name="face_embedder")


@model("face_embedder.onnx")
def face_embedder_plain():
    return face_embedder()


@model("face_embedder_zeros.onnx")
def face_embedder_zeros():
    return face_embedder("zeros")


@model("face_embedder_nan.onnx")
def face_embedder_nan():
    return face_embedder("nan")


@model("face_embedder_empty.onnx")
def face_embedder_empty():
    return face_embedder("empty")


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
