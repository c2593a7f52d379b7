# SPDX-License-Identifier: MIT
"""Builds arvomini.onnx, the app's affect estimator, from standard ONNX operators.

This is a signal-statistics estimator, not a trained emotion recogniser. It measures six
statistics of the speech frames and maps them to arousal, dominance and valence with fixed,
hand-set weights. Contract (shared with any trained replacement):

    input  "audio"    float32 [1, N]  canonical 16-kHz mono audio in -1..1, N >= 16000
    output "adv"      float32 [1, 3]  arousal, dominance, valence in 0..1
    output "features" float32 [1, 6]  the statistics below (diagnostics; callers may ignore)

Statistics (frames of 512 samples = 32 ms; every mean weighted by a soft speech gate
w = sigmoid((L - max(Lmax - 30, -55)) / 1.5) on the frame level L in dBFS):
    0 loudness   mean frame level, dBFS
    1 pitch      mean f0 in semitones re 150 Hz (voiced frames)
    2 movement   f0 spread in semitones (deviations capped at 6 st, robust to octave slips)
    3 rate       mean |level change| between frames, dB (syllable-rate proxy)
    4 brightness log2(rms frequency / 1 kHz); rms frequency from the derivative-to-signal
                 energy ratio (Parseval: E[x'^2] / E[x^2] = mean of w^2 over the spectrum)
    5 voicing    mean peak of the normalised autocorrelation (0..1)
f0: 4-kHz decimation (8-sample box, hop 4), 64-ms Hann windows on a 32-ms hop, autocorrelation
through a 512-point power spectrum divided by the window's own autocorrelation (Boersma
1993), lags 10..80 (400..50 Hz) with an octave cost of 0.1 per octave, parabolic refinement.
Every mean blends in a default with a weight of half a frame, so silence gives finite values.
Each statistic is squashed by tanh((value - centre) / scale); outputs are
0.5 + 0.45 * tanh(gain * weighted sum), which stays inside 0.05..0.95.
Memory is linear in N (a handful of tensors of N/2 floats at most).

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
NFFT = 512
BINS = NFFT // 2 + 1
LAG_MIN, LAG_MAX = 10, 80
OCTAVE_COST = 0.1
EPS_FRAMES = 0.5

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

nodes = []
inits = []
_counter = [0]


def const(value, dtype=np.float32):
    _counter[0] += 1
    name = f"c{_counter[0]}"
    inits.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
    return name


def op(kind, inputs, **attrs):
    _counter[0] += 1
    out = f"t{_counter[0]}_{kind.lower()}"
    nodes.append(helper.make_node(kind, inputs, [out], **attrs))
    return out


def weighted_mean(value, weight, default):
    num = op("Add", [op("ReduceSum", [op("Mul", [value, weight])], keepdims=0),
                     const(EPS_FRAMES * default)])
    den = op("Add", [op("ReduceSum", [weight], keepdims=0), const(EPS_FRAMES)])
    return op("Div", [num, den])


def hann(n):
    return np.hanning(n + 2)[1:-1]


def build(out_path):
    x = op("Reshape", ["audio", const([1, 1, -1], np.int64)])          # [1,1,N]

    # Frame energy and level (LpPool pads the last partial frame with zeros).
    rms = op("LpPool", [x], p=2, kernel_shape=[FRAME], strides=[FRAME], pads=[0, FRAME - 1])
    rms = op("Reshape", [rms, const([-1], np.int64)])                  # [F], sqrt(sum x^2)
    energy = op("Mul", [op("Mul", [rms, rms]), const(1.0 / FRAME)])
    level = op("Mul", [op("Log", [op("Add", [energy, const(1e-10)])]), const(10.0 / math.log(10.0))])

    # Derivative energy on every second sample pair (half the memory of a full difference).
    diff = op("Conv", [x, const(np.array([[[-1.0, 1.0]]]))], strides=[2], pads=[0, 1])
    drms = op("LpPool", [diff], p=2, kernel_shape=[FRAME // 2], strides=[FRAME // 2], pads=[0, FRAME // 2 - 1])
    drms = op("Reshape", [drms, const([-1], np.int64)])
    denergy = op("Mul", [op("Mul", [drms, drms]), const(2.0 / FRAME)])
    ratio = op("Div", [denergy, op("Add", [energy, const(1e-10)])])
    rms_freq = op("Mul", [op("Sqrt", [ratio]), const(16000.0 / (2 * math.pi))])
    bright = op("Mul", [op("Log", [op("Add", [op("Mul", [rms_freq, const(1e-3)]), const(1e-6)])]),
                        const(1.0 / math.log(2.0))])

    # Soft speech gate.
    lmax = op("ReduceMax", [level], keepdims=0)
    thr = op("Max", [op("Sub", [lmax, const(30.0)]), const(-55.0)])
    w = op("Sigmoid", [op("Div", [op("Sub", [level, thr]), const(1.5)])])

    # 4-kHz signal: 8-sample box, hop 4 (nulls at 2, 4, 6 kHz), length floor(N / 4).
    y = op("AveragePool", [x], kernel_shape=[2 * DECIM], strides=[DECIM], pads=[2, 2], count_include_pad=1)
    frames = op("Shape", [energy])                                    # [1] = F
    m = op("Gather", [op("Shape", [y]), const(2, np.int64)])          # scalar M
    need = op("Mul", [op("Add", [frames, const([1], np.int64)]), const([HOP4], np.int64)])
    pad_end = op("Sub", [need, op("Unsqueeze", [m, const([0], np.int64)])])
    pads = op("Concat", [const([0, 0, 0, 0, 0], np.int64), pad_end], axis=0)
    yp = op("Pad", [y, pads, const(0.0)])
    yr = op("Reshape", [yp, const([-1, HOP4], np.int64)])             # [F+1, 128]
    first = op("Slice", [yr, const([0], np.int64), const([-1], np.int64), const([0], np.int64)])
    second = op("Slice", [yr, const([1], np.int64), const([2**62], np.int64), const([0], np.int64)])
    win = op("Mul", [op("Concat", [first, second], axis=1), const(hann(WIN4))])  # [F, 256]

    k = np.arange(BINS)
    t = np.arange(WIN4)
    re = op("MatMul", [win, const(np.cos(2 * np.pi * np.outer(t, k) / NFFT))])
    im = op("MatMul", [win, const(np.sin(2 * np.pi * np.outer(t, k) / NFFT))])
    power = op("Add", [op("Mul", [re, re]), op("Mul", [im, im])])    # [F, 257]

    # Autocorrelation at lag 0 and lags 10..80, each divided by the window's own.
    lags = np.arange(LAG_MIN, LAG_MAX + 1)
    weights = np.where((k == 0) | (k == NFFT // 2), 1.0, 2.0) / NFFT
    hw = hann(WIN4)
    win_ac = np.array([np.dot(hw[: WIN4 - l], hw[l:]) for l in lags]) / np.dot(hw, hw)
    basis = np.zeros((BINS, 1 + len(lags)))
    basis[:, 0] = weights
    basis[:, 1:] = weights[:, None] * np.cos(2 * np.pi * np.outer(k, lags) / NFFT) / win_ac[None, :]
    ac = op("MatMul", [power, const(basis)])
    r0 = op("Slice", [ac, const([0], np.int64), const([1], np.int64), const([1], np.int64)])
    rl = op("Slice", [ac, const([1], np.int64), const([2**62], np.int64), const([1], np.int64)])
    norm = op("Div", [rl, op("Add", [r0, const(1e-12)])])             # [F, 71]
    voicing = op("ReduceMax", [norm], axes=[1], keepdims=0)            # [F]

    scored = op("Sub", [norm, const(OCTAVE_COST * np.log2(lags / LAG_MIN))])
    idx = op("ArgMax", [scored], axis=1, keepdims=1)                   # [F,1] int64
    idx = op("Min", [op("Max", [idx, const([1], np.int64)]), const([len(lags) - 2], np.int64)])
    a = op("GatherElements", [norm, op("Sub", [idx, const([1], np.int64)])], axis=1)
    b = op("GatherElements", [norm, idx], axis=1)
    c = op("GatherElements", [norm, op("Add", [idx, const([1], np.int64)])], axis=1)
    den = op("Add", [op("Sub", [a, op("Mul", [b, const(2.0)])]), c])
    small = op("Less", [op("Abs", [den]), const(1e-6)])
    den = op("Where", [small, const(-1e-6), den])
    delta = op("Clip", [op("Div", [op("Mul", [op("Sub", [a, c]), const(0.5)]), den]),
                        const(-0.5), const(0.5)])
    lag = op("Add", [op("Add", [op("Cast", [idx], to=TensorProto.FLOAT), const(float(LAG_MIN))]), delta])
    semis = op("Mul", [op("Sub", [const(math.log(4000.0 / 150.0)), op("Log", [lag])]),
                       const(12.0 / math.log(2.0))])
    semis = op("Reshape", [semis, const([-1], np.int64)])              # [F]
    voiced = op("Mul", [w, op("Sigmoid", [op("Div", [op("Sub", [voicing, const(0.6)]), const(0.05)])])])

    # Statistics.
    s_loud = weighted_mean(level, w, STATS[0][3])
    s_pitch = weighted_mean(semis, voiced, STATS[1][3])
    dev = op("Sub", [semis, s_pitch])
    dev2 = op("Min", [op("Mul", [dev, dev]), const(36.0)])
    s_move = op("Sqrt", [weighted_mean(dev2, voiced, STATS[2][3] ** 2)])
    lprev = op("Slice", [level, const([0], np.int64), const([-1], np.int64), const([0], np.int64)])
    lnext = op("Slice", [level, const([1], np.int64), const([2**62], np.int64), const([0], np.int64)])
    wprev = op("Slice", [w, const([0], np.int64), const([-1], np.int64), const([0], np.int64)])
    wnext = op("Slice", [w, const([1], np.int64), const([2**62], np.int64), const([0], np.int64)])
    flux = op("Min", [op("Abs", [op("Sub", [lnext, lprev])]), const(20.0)])
    s_rate = weighted_mean(flux, op("Mul", [wprev, wnext]), STATS[3][3])
    s_bright = weighted_mean(bright, w, STATS[4][3])
    s_voicing = weighted_mean(voicing, w, STATS[5][3])

    axis0 = const([0], np.int64)
    stats = [op("Unsqueeze", [s, axis0]) for s in (s_loud, s_pitch, s_move, s_rate, s_bright, s_voicing)]
    feats = op("Reshape", [op("Concat", stats, axis=0), const([1, len(STATS)], np.int64)])
    centre = np.array([s[1] for s in STATS], dtype=np.float32)
    scale = np.array([s[2] for s in STATS], dtype=np.float32)
    z = op("Tanh", [op("Div", [op("Sub", [feats, const(centre)]), const(scale)])])
    mixed = op("Mul", [op("MatMul", [z, const(MIX)]), const(GAIN)])
    adv = op("Add", [op("Mul", [op("Tanh", [mixed]), const(0.45)]), const(0.5)])
    nodes.append(helper.make_node("Identity", [adv], ["adv"]))
    nodes.append(helper.make_node("Identity", [feats], ["features"]))

    graph = helper.make_graph(
        nodes, "arvomini",
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "N"])],
        [helper.make_tensor_value_info("adv", TensorProto.FLOAT, [1, 3]),
         helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, len(STATS)])],
        initializer=[i for i in inits])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                              producer_name="velsa build_arvomini")
    model.ir_version = 8
    onnx.checker.check_model(model, full_check=True)
    onnx.save(model, out_path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build(sys.argv[1])
