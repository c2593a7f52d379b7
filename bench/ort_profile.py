#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sums up an ONNX Runtime profile (VELSA_ORT_PROFILE=PREFIX, see services/onnx/ort_session.h):
time per operator type and the costliest nodes, over all runs of the session or one of them.

    bench/ort_profile.py PROFILE.json [--run N] [--top K]

Nodes inside a Loop, If or Scan body are counted as themselves; the control-flow node's own
line is its whole time (its body included), so it is left out of the shares.
"""
import argparse
import collections
import json
import signal
import sys

CONTROL_FLOW = {"Loop", "If", "Scan"}


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("profile")
    parser.add_argument("--run", type=int, help="only this run (0 is the first)")
    parser.add_argument("--top", type=int, default=10)
    args = parser.parse_args()

    with open(args.profile) as f:
        events = json.load(f)
    runs = [e for e in events if e.get("cat") == "Session" and e.get("name") == "model_run"]
    if not runs:
        sys.exit("no model_run events in " + args.profile)
    print("runs (ms): " + " ".join(f"{r['dur'] / 1000:.2f}" for r in runs))
    chosen = runs if args.run is None else [runs[args.run]]
    spans = [(r["ts"], r["ts"] + r["dur"]) for r in chosen]
    total = sum(r["dur"] for r in chosen)

    by_op = collections.Counter()
    calls = collections.Counter()
    by_node = collections.Counter()
    shapes = {}
    for e in events:
        if e.get("cat") != "Node" or not e.get("name", "").endswith("_kernel_time"):
            continue
        if not any(lo <= e["ts"] <= hi for lo, hi in spans):
            continue
        op = e["args"].get("op_name", "?")
        node = e["name"][: -len("_kernel_time")]
        by_op[op] += e["dur"]
        calls[op] += 1
        if op not in CONTROL_FLOW:
            by_node[(node, op)] += e["dur"]
            shapes[(node, op)] = e["args"].get("output_type_shape", "")

    kernels = sum(d for op, d in by_op.items() if op not in CONTROL_FLOW)
    what = "all runs" if args.run is None else f"run {args.run}"
    print(f"{what}: {total / 1000:.2f} ms, operators {kernels / 1000:.2f} ms "
          f"({100 * kernels / total:.0f}%; the rest is the runtime between operators, the profiler's own "
          f"bookkeeping included)")
    print(f"{'operator':18s} {'ms':>9s} {'share':>6s} {'calls':>6s}")
    for op, d in by_op.most_common():
        if op in CONTROL_FLOW:
            continue
        print(f"{op:18s} {d / 1000:9.2f} {100 * d / total:5.1f}% {calls[op]:6d}")
    for op in sorted(CONTROL_FLOW & set(by_op)):
        print(f"({op} {by_op[op] / 1000:.2f} ms in {calls[op]} calls, its body included)")
    print("costliest nodes:")
    for (node, op), d in by_node.most_common(args.top):
        shape = json.dumps(shapes[(node, op)])[:60]
        print(f"  {d / 1000:9.2f} ms {100 * d / total:5.1f}%  {op:16s} {node:28s} {shape}")


if __name__ == "__main__":
    main()
