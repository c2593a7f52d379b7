# SPDX-License-Identifier: MIT
"""Builds arvomini.onnx, the app's affect estimator, from standard ONNX operators.

This is a signal-statistics estimator, not a trained emotion recogniser. It measures six
statistics of the speech frames and maps them to arousal, dominance and valence with fixed,
hand-set weights. Contract (shared with any trained replacement):

    input  "audio"    float32 [1, N]  canonical 16-kHz mono audio in -1..1, N >= 16000
    output "adv"      float32 [1, 3]  arousal, dominance, valence in 0..1
    output "features" float32 [1, 6]  the statistics below (diagnostics; callers may ignore)

Statistics (frames of 512 samples = 32 ms, the last one padded with zeros; every mean weighted
by a soft speech gate w = sigmoid((L - max(Lmax - 30, -55)) / 1.5) on the frame level L in dBFS):
    0 loudness   mean frame level, dBFS
    1 pitch      mean f0 in semitones re 150 Hz (voiced frames)
    2 movement   f0 spread in semitones (deviations capped at 6 st, robust to octave slips)
    3 rate       mean |level change| between frames, dB (syllable-rate proxy)
    4 brightness log2(rms frequency / 1 kHz); rms frequency from the derivative-to-signal
                 energy ratio (Parseval: E[x'^2] / E[x^2] = mean of w^2 over the spectrum),
                 the derivative taken on every second sample pair
    5 voicing    mean peak of the normalised autocorrelation (0..1)
f0: 4-kHz decimation (8-sample box, hop 4), 64-ms Hann windows on a 32-ms hop, autocorrelation
through the power spectrum of the window zero-padded to 336 points (the linear autocorrelation
at every lag used) divided by the window's own autocorrelation (Boersma 1993), lags 10..80
(400..50 Hz) with an octave cost of 0.1 per octave, parabolic refinement.
Every mean blends in a default with a weight of half a frame, so silence gives finite values.
Each statistic is squashed by tanh((value - centre) / scale); outputs are
0.5 + 0.45 * tanh(gain * weighted sum), which stays inside 0.05..0.95.

Cost: the per-frame measures run in a Loop over blocks of at most CHUNK_FRAMES frames (2 s;
the frames are shared evenly between the passes). Each pass cuts its block, with the
decimator's and the last pitch window's overlap, out of the input (Pad with negative pads),
so no tensor as long as the input is ever made: memory is the input plus four floats per
frame, and a pass's working set stays in cache. Inside a block the frames are plain reshapes
and every per-frame step is one batched operator: framing, Hann window and DFT of the pitch
windows are one strided Conv over the 4-kHz signal. The statistics over the frames follow
the loop. About 0.1 ms per second of audio on one core (velsa_bench BM_ArvominiRealSpeech).

Usage: build_arvomini.py OUT.onnx
"""
import math
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

FRAME = 512          # samples at 16 kHz, 32 ms
DECIM = 4            # 16 kHz -> 4 kHz for pitch
HOP4 = FRAME // DECIM  # 128 samples at 4 kHz
WIN4 = 2 * HOP4      # 256-sample (64 ms) pitch window
DFT_POINTS = 336     # >= 256 + 80: the circular autocorrelation of the zero-padded window is
                     # the linear one at every lag up to LAG_MAX
BINS = DFT_POINTS // 2 + 1
LAG_MIN, LAG_MAX = 10, 80
OCTAVE_COST = 0.1
EPS_FRAMES = 0.5
CHUNK_FRAMES = 64    # frames per loop pass at most (2 s)
BOX_BEFORE = 2       # the 8-sample box at hop 4 starts 2 samples before its position

# statistic: (centre, scale, default when nothing is voiced or loud)
STATS = [
    ("loudness", -24.0, 8.0, -60.0),
    ("pitch", -2.0, 8.0, 0.0),
    ("movement", 2.5, 1.5, 2.5),
    ("rate", 5.5, 2.0, 5.5),
    ("brightness", -0.1, 0.5, -0.1),
    ("voicing", 0.8, 0.1, 0.5),
]
# rows: statistics; columns: arousal, dominance, valence
MIX = np.array([
    [0.35, 0.50, 0.00],
    [0.15, -0.15, 0.15],
    [0.20, 0.00, 0.50],
    [0.15, 0.00, 0.00],
    [0.15, 0.15, 0.15],
    [0.00, 0.20, 0.20],
], dtype=np.float32)
GAIN = np.array([1.5, 1.5, 0.6], dtype=np.float32)

_counter = [0]


class Graph:
    """Nodes and initialisers of one (sub)graph; names are unique across all graphs."""

    def __init__(self):
        self.nodes = []
        self.inits = []

    def const(self, value, dtype=np.float32):
        _counter[0] += 1
        name = f"c{_counter[0]}"
        self.inits.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def op(self, kind, inputs, outputs=1, **attrs):
        _counter[0] += 1
        names = [f"t{_counter[0]}_{kind.lower()}" + (f"_{k}" if outputs > 1 else "") for k in range(outputs)]
        self.nodes.append(helper.make_node(kind, inputs, names, **attrs))
        return names[0] if outputs == 1 else names

    def i64(self, value):
        return self.const(value, np.int64)

    def rows(self, t, start, end, axis=0):
        return self.op("Slice", [t, self.i64([start]), self.i64([end]), self.i64([axis])])


def weighted_mean(g, value, weight, default):
    num = g.op("Add", [g.op("ReduceSum", [g.op("Mul", [value, weight])], keepdims=0),
                       g.const(EPS_FRAMES * default)])
    den = g.op("Add", [g.op("ReduceSum", [weight], keepdims=0), g.const(EPS_FRAMES)])
    return g.op("Div", [num, den])


def hann(n):
    return np.hanning(n + 2)[1:-1]


def autocorrelation_basis():
    """[BINS, 1 + lags]: power spectrum -> autocorrelation at lag 0 and at LAG_MIN..LAG_MAX,
    the latter divided by the Hann window's own normalised autocorrelation."""
    k = np.arange(BINS)
    lags = np.arange(LAG_MIN, LAG_MAX + 1)
    weights = np.where((k == 0) | (k == DFT_POINTS // 2), 1.0, 2.0) / DFT_POINTS
    hw = hann(WIN4)
    win_ac = np.array([np.dot(hw[: WIN4 - l], hw[l:]) for l in lags]) / np.dot(hw, hw)
    basis = np.zeros((BINS, 1 + len(lags)))
    basis[:, 0] = weights
    basis[:, 1:] = weights[:, None] * np.cos(2 * np.pi * np.outer(k, lags) / DFT_POINTS) / win_ac[None, :]
    return basis


def pitch_of_hops(g, y):
    """Voicing (peak normalised autocorrelation) and f0 in semitones re 150 Hz of the Hann
    windows of two hops at every hop of the 4-kHz signal y [1, 1, (P + 1) * 128]; both [P]."""
    # Windowing, framing and the real DFT in one strided convolution: channels are the
    # window-weighted cosines of bins 0..168 and sines of bins 1..167 (the others are zero).
    k = np.arange(BINS)
    t = np.arange(WIN4)
    cos = np.cos(2 * np.pi * np.outer(k, t) / DFT_POINTS)
    sin = np.sin(2 * np.pi * np.outer(k[1:-1], t) / DFT_POINTS)
    dft = np.concatenate([cos, sin]) * hann(WIN4)[None, :]           # [336, 256]
    spectrum = g.op("Conv", [y, g.const(dft[:, None, :])], strides=[HOP4])  # [1, 336, P]
    basis = autocorrelation_basis()
    basis = np.concatenate([basis, basis[1:-1]])                      # cos^2 + sin^2 = power
    ac = g.op("MatMul", [g.const(basis.T), g.op("Mul", [spectrum, spectrum])])  # [1, 72, P]
    lags = np.arange(LAG_MIN, LAG_MAX + 1)
    r0 = g.rows(ac, 0, 1, axis=1)
    rl = g.rows(ac, 1, 2**62, axis=1)
    norm = g.op("Div", [rl, g.op("Add", [r0, g.const(1e-12)])])       # [1, 71, P]
    voicing = g.op("ReduceMax", [norm], axes=[1], keepdims=0)          # [1, P]

    scored = g.op("Sub", [norm, g.const(OCTAVE_COST * np.log2(lags / LAG_MIN)[:, None])])
    idx = g.op("ArgMax", [scored], axis=1, keepdims=1)                 # [1, 1, P] int64
    idx = g.op("Min", [g.op("Max", [idx, g.i64([1])]), g.i64([len(lags) - 2])])
    a = g.op("GatherElements", [norm, g.op("Sub", [idx, g.i64([1])])], axis=1)
    b = g.op("GatherElements", [norm, idx], axis=1)
    c = g.op("GatherElements", [norm, g.op("Add", [idx, g.i64([1])])], axis=1)
    den = g.op("Add", [g.op("Sub", [a, g.op("Mul", [b, g.const(2.0)])]), c])
    small = g.op("Less", [g.op("Abs", [den]), g.const(1e-6)])
    den = g.op("Where", [small, g.const(-1e-6), den])
    delta = g.op("Clip", [g.op("Div", [g.op("Mul", [g.op("Sub", [a, c]), g.const(0.5)]), den]),
                          g.const(-0.5), g.const(0.5)])
    lag = g.op("Add", [g.op("Add", [g.op("Cast", [idx], to=TensorProto.FLOAT), g.const(float(LAG_MIN))]), delta])
    semis = g.op("Mul", [g.op("Sub", [g.const(math.log(4000.0 / 150.0)), g.op("Log", [lag])]),
                         g.const(12.0 / math.log(2.0))])
    return g.op("Reshape", [voicing, g.i64([-1])]), g.op("Reshape", [semis, g.i64([-1])])


def frame_block_body(plan):
    """The loop body: pass i measures frames [i*K, (i+1)*K) of "audio". Scan outputs, each
    [K]: sum of x^2, sum of squared pair differences, voicing, f0 (st). plan: names of the
    per-pass tables and block shapes that build() computes once."""
    g = Graph()
    i1 = g.op("Unsqueeze", ["iter", g.i64([0])])
    # Negative pads crop: the block's segment of the input, zeros where it runs past either end.
    xc = g.op("Pad", ["audio", g.op("Gather", [plan["pads"], "iter"]), g.const(0.0)])  # [1, SEG]

    # Frame energy and the derivative's energy; row r is frame i*K - 1 + r.
    energy = g.op("ReduceSumSquare", [g.op("Reshape", [xc, plan["rows_by_frame"]])], axes=[1], keepdims=0)
    x3 = g.op("Reshape", [xc, plan["segment_3d"]])
    diff = g.op("Conv", [x3, g.const(np.array([[[-1.0, 1.0]]]))], strides=[2])
    denergy = g.op("ReduceSumSquare", [g.op("Reshape", [diff, plan["rows_by_half_frame"]])],
                   axes=[1], keepdims=0)

    # 4-kHz signal: 8-sample box, hop 4 (nulls at 2, 4, 6 kHz); sample j is y[i*K*128 - 128 + j],
    # zero from floor(N / 4) on.
    y = g.op("AveragePool", [x3], kernel_shape=[2 * DECIM], strides=[DECIM], pads=[BOX_BEFORE, BOX_BEFORE],
             count_include_pad=1)                                      # [1, 1, (K + 3) * 128]
    y = g.op("Slice", [y, g.i64([0]), g.op("Gather", [plan["valid4"], i1]), g.i64([2])])
    y = g.op("Pad", [y, g.op("Gather", [plan["pads4"], "iter"]), g.const(0.0)])
    voicing, semis = pitch_of_hops(g, y)                               # windows at hops 0..K+1

    g.nodes.append(helper.make_node("Identity", ["cond_in"], ["cond_out"]))
    outs = {"energy_sum": energy, "diff_sum": denergy, "voicing_k": voicing, "semis_k": semis}
    for name, t in outs.items():
        g.nodes.append(helper.make_node("Slice", [t, g.i64([1]), plan["block_end"], g.i64([0])], [name]))
    return helper.make_graph(
        g.nodes, "frame_block",
        [helper.make_tensor_value_info("iter", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, [])],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, [])]
        + [helper.make_tensor_value_info(name, TensorProto.FLOAT, ["K"]) for name in outs],
        initializer=g.inits), list(outs)


def block_plan(g, n, frames):
    """The number of passes P = ceil(F / CHUNK_FRAMES), the block size K = ceil(F / P) (so the
    last block is not mostly padding), and per pass i: the pads that cut the segment
    [i*K*512 - 512, i*K*512 + K*512 + 1024) out of the input (one frame before the block for
    the decimator's first taps, two after it for the last window's second hop and the
    decimator's last taps), and the valid length of the 4-kHz signal with its padding."""
    ceil_div = lambda a, b: g.op("Div", [g.op("Sub", [g.op("Add", [a, b]), g.i64(1)]), b])
    passes = ceil_div(frames, g.i64(CHUNK_FRAMES))
    k = ceil_div(frames, passes)
    block = g.op("Mul", [k, g.i64(FRAME)])
    segment = g.op("Add", [block, g.i64(3 * FRAME)])
    rows = g.op("Add", [k, g.i64(3)])
    starts = g.op("Mul", [g.op("Range", [g.i64(0), passes, g.i64(1)]), block])
    first = g.op("Sub", [starts, g.i64(FRAME)])
    zeros = g.op("Mul", [starts, g.i64(0)])
    column = lambda t: g.op("Unsqueeze", [t, g.i64([1])])
    back = g.op("Sub", [g.op("Add", [first, segment]), n])
    pads = g.op("Concat", [column(zeros), column(g.op("Neg", [first])), column(zeros), column(back)], axis=1)  # [P, 4]
    total4 = g.op("Mul", [rows, g.i64(HOP4)])
    valid4 = g.op("Add", [g.op("Sub", [g.op("Div", [n, g.i64(DECIM)]), g.op("Div", [starts, g.i64(DECIM)])]),
                          g.i64(HOP4)])
    valid4 = g.op("Min", [valid4, total4])
    pads4 = g.op("Concat", [column(zeros)] * 5 + [column(g.op("Sub", [total4, valid4]))], axis=1)  # [P, 6]
    vec = lambda *parts: g.op("Concat", [p if isinstance(p, str) else g.i64([p]) for p in parts], axis=0)
    one = lambda t: g.op("Unsqueeze", [t, g.i64([0])])
    plan = {
        "pads": pads, "valid4": valid4, "pads4": pads4,
        "rows_by_frame": vec(one(rows), FRAME),
        "rows_by_half_frame": vec(one(rows), FRAME // 2),
        "segment_3d": vec(1, 1, one(segment)),
        "block_end": one(g.op("Add", [k, g.i64(1)])),
    }
    return passes, plan


def build(out_path):
    g = Graph()
    n = g.op("Gather", [g.op("Shape", ["audio"]), g.i64(1)])           # scalar N
    frames = g.op("Div", [g.op("Add", [n, g.i64(FRAME - 1)]), g.i64(FRAME)])  # F = ceil(N / 512)
    passes, plan = block_plan(g, n, frames)
    body, names = frame_block_body(plan)
    scans = g.op("Loop", [passes, g.const(True, np.bool_)], outputs=len(names), body=body)
    end = g.op("Unsqueeze", [frames, g.i64([0])])
    per_frame = [g.op("Slice", [g.op("Reshape", [s, g.i64([-1])]), g.i64([0]), end, g.i64([0])]) for s in scans]
    energy_sum, diff_sum, voicing, semis = per_frame                  # [F] each

    energy = g.op("Mul", [energy_sum, g.const(1.0 / FRAME)])
    level = g.op("Mul", [g.op("Log", [g.op("Add", [energy, g.const(1e-10)])]), g.const(10.0 / math.log(10.0))])
    denergy = g.op("Mul", [diff_sum, g.const(2.0 / FRAME)])
    ratio = g.op("Div", [denergy, g.op("Add", [energy, g.const(1e-10)])])
    rms_freq = g.op("Mul", [g.op("Sqrt", [ratio]), g.const(16000.0 / (2 * math.pi))])
    bright = g.op("Mul", [g.op("Log", [g.op("Add", [g.op("Mul", [rms_freq, g.const(1e-3)]), g.const(1e-6)])]),
                          g.const(1.0 / math.log(2.0))])

    # Soft speech gate.
    lmax = g.op("ReduceMax", [level], keepdims=0)
    thr = g.op("Max", [g.op("Sub", [lmax, g.const(30.0)]), g.const(-55.0)])
    w = g.op("Sigmoid", [g.op("Div", [g.op("Sub", [level, thr]), g.const(1.5)])])
    voiced = g.op("Mul", [w, g.op("Sigmoid", [g.op("Div", [g.op("Sub", [voicing, g.const(0.6)]), g.const(0.05)])])])

    # Statistics.
    s_loud = weighted_mean(g, level, w, STATS[0][3])
    s_pitch = weighted_mean(g, semis, voiced, STATS[1][3])
    dev = g.op("Sub", [semis, s_pitch])
    dev2 = g.op("Min", [g.op("Mul", [dev, dev]), g.const(36.0)])
    s_move = g.op("Sqrt", [weighted_mean(g, dev2, voiced, STATS[2][3] ** 2)])
    lprev, lnext = g.rows(level, 0, -1), g.rows(level, 1, 2**62)
    wprev, wnext = g.rows(w, 0, -1), g.rows(w, 1, 2**62)
    flux = g.op("Min", [g.op("Abs", [g.op("Sub", [lnext, lprev])]), g.const(20.0)])
    s_rate = weighted_mean(g, flux, g.op("Mul", [wprev, wnext]), STATS[3][3])
    s_bright = weighted_mean(g, bright, w, STATS[4][3])
    s_voicing = weighted_mean(g, voicing, w, STATS[5][3])

    axis0 = g.i64([0])
    stats = [g.op("Unsqueeze", [s, axis0]) for s in (s_loud, s_pitch, s_move, s_rate, s_bright, s_voicing)]
    feats = g.op("Reshape", [g.op("Concat", stats, axis=0), g.i64([1, len(STATS)])])
    centre = np.array([s[1] for s in STATS], dtype=np.float32)
    scale = np.array([s[2] for s in STATS], dtype=np.float32)
    z = g.op("Tanh", [g.op("Div", [g.op("Sub", [feats, g.const(centre)]), g.const(scale)])])
    mixed = g.op("Mul", [g.op("MatMul", [z, g.const(MIX)]), g.const(GAIN)])
    adv = g.op("Add", [g.op("Mul", [g.op("Tanh", [mixed]), g.const(0.45)]), g.const(0.5)])
    g.nodes.append(helper.make_node("Identity", [adv], ["adv"]))
    g.nodes.append(helper.make_node("Identity", [feats], ["features"]))

    graph = helper.make_graph(
        g.nodes, "arvomini",
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "N"])],
        [helper.make_tensor_value_info("adv", TensorProto.FLOAT, [1, 3]),
         helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, len(STATS)])],
        initializer=g.inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                              producer_name="velsa build_arvomini")
    model.ir_version = 8
    onnx.checker.check_model(model, full_check=True)
    onnx.save(model, out_path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build(sys.argv[1])
