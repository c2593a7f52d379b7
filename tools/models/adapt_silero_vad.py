# SPDX-License-Identifier: MIT
"""Adapts the vendored Silero VAD v4 model to the app's contract.

The original graph takes `input` [batch, n], `sr` (int64 scalar), `h`/`c` [2, batch, 64] and
branches on `sr == 16000` with an If. We keep the 16-kHz branch only (identical output at
16 kHz, half the file), lift its nodes into the main graph and rename the edges:

    inputs  x [1, 512], h [2, 1, 64], c [2, 1, 64]   (float32, no sample-rate input)
    outputs prob [1, 1], new_h [2, 1, 64], new_c [2, 1, 64]

The branch and its nested If subgraphs refer to outer-scope names, so the renaming walks
every subgraph. Unused initializers (the 8-kHz weights) are dropped.

Usage: adapt_silero_vad.py SOURCE.onnx OUT.onnx
"""
import sys

import onnx
from onnx import helper, numpy_helper, TensorProto

RENAMES_IN = {"input": "x"}


def rename_everywhere(graph, mapping):
    """Renames node inputs/outputs in graph and all nested subgraphs."""
    for node in graph.node:
        for i, name in enumerate(node.input):
            if name in mapping:
                node.input[i] = mapping[name]
        for i, name in enumerate(node.output):
            if name in mapping:
                node.output[i] = mapping[name]
        for attr in node.attribute:
            if attr.type == onnx.AttributeProto.GRAPH:
                rename_everywhere(attr.g, mapping)
            elif attr.type == onnx.AttributeProto.GRAPHS:
                for g in attr.graphs:
                    rename_everywhere(g, mapping)


def referenced_names(graph):
    """Every edge name a graph (and its subgraphs) reads."""
    names = set()
    for node in graph.node:
        names.update(n for n in node.input if n)
        for attr in node.attribute:
            if attr.type == onnx.AttributeProto.GRAPH:
                names |= referenced_names(attr.g)
            elif attr.type == onnx.AttributeProto.GRAPHS:
                for g in attr.graphs:
                    names |= referenced_names(g)
    return names


def main(src, dst):
    model = onnx.load(src)
    graph = model.graph
    if_nodes = [n for n in graph.node if n.op_type == "If"]
    equal_nodes = [n for n in graph.node if n.op_type == "Equal"]
    if len(if_nodes) != 1 or len(equal_nodes) != 1 or {i.name for i in graph.input} != {"input", "sr", "h", "c"}:
        sys.exit("adapt_silero_vad: unexpected graph layout (not Silero v4?)")
    if_node, equal_node = if_nodes[0], equal_nodes[0]

    # The If's condition is sr == const; the then-branch is the 16-kHz model.
    inits = {i.name: i for i in graph.initializer}
    const_name = [n for n in equal_node.input if n != "sr"][0]
    if int(numpy_helper.to_array(inits[const_name])) != 16000:
        sys.exit("adapt_silero_vad: If condition is not sr == 16000")
    branch = [a.g for a in if_node.attribute if a.name == "then_branch"][0]

    body = onnx.GraphProto()
    body.CopyFrom(branch)
    out_map = dict(zip([o.name for o in body.output], ["prob", "new_h", "new_c"]))
    rename_everywhere(body, {**RENAMES_IN, **out_map})

    used = referenced_names(body)
    initializers = [i for i in graph.initializer if i.name in used] + list(body.initializer)

    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 512])
    h = helper.make_tensor_value_info("h", TensorProto.FLOAT, [2, 1, 64])
    c = helper.make_tensor_value_info("c", TensorProto.FLOAT, [2, 1, 64])
    prob = helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, 1])
    new_h = helper.make_tensor_value_info("new_h", TensorProto.FLOAT, [2, 1, 64])
    new_c = helper.make_tensor_value_info("new_c", TensorProto.FLOAT, [2, 1, 64])
    new_graph = helper.make_graph(list(body.node), "silero_vad_16k", [x, h, c], [prob, new_h, new_c],
                                  initializer=initializers)
    adapted = helper.make_model(new_graph, opset_imports=list(model.opset_import),
                                producer_name="velsa adapt_silero_vad")
    adapted.ir_version = model.ir_version
    onnx.checker.check_model(adapted)
    onnx.save(adapted, dst)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
