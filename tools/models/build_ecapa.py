# SPDX-License-Identifier: MIT
"""Builds ecapa_fp16.onnx, the app's speaker-embedding model, from standard ONNX operators.

This is a training-free embedding made of signal statistics, not a trained ECAPA-TDNN. It
honours the same contract, so a trained model dropped in at the same path works unchanged:

    input  "wav"  float32 [1, N]    canonical 16-kHz mono audio in -1..1, any N (0 too)
    output "emb"  float32 [1, 192]  unit-length embedding; cosine = how alike two voices are

Front end (all at 16 kHz):
    frames   512 samples (32 ms) on a 256-sample (16 ms) hop, periodic Hann window; the
             signal is zero-padded to a whole number of hops and at least one frame
    spectrum power of DFT bins 2..121 (62.5..3781 Hz) only: telephone-band recordings carry
             nothing above 4 kHz, and band-limiting keeps the channel from dominating
    bands    40 triangular mel filters spanning 60..3800 Hz, natural log of power + 1e-6
    gate     loud frames only: frame log energy within 20 dB of the loudest frame
    stats    mean and standard deviation of each band over the loud frames; the mean of the
             40 band means (the utterance's level) is subtracted from the means -> s, 80 values
Projection (constants from ecapa_constants.json, made by ecapa_population.py):
    emb = normalise(Q^T W^T (s - alpha * mu))
    mu     population mean of s
    alpha  partial centring (0.55): the part of mu left in lifts every cosine; it is set so
           that 2.5-s windows of held-out owners clear the 0.3 gate (eval_ecapa.py), since a
           falsely rejected owner window shortens the measured speech
    W      PCA whitening onto the top components of the population covariance [80, K]
    Q      a fixed [K, 192] matrix with orthonormal rows (seeded), which spreads the K
           whitened values over 192 outputs without changing any cosine
Safety: non-finite samples read as 0, samples are clipped to -1..1, and an output whose
length would be 0 becomes a fixed unit vector, so "emb" is always finite and never all zero.
Memory is linear in N (the padded signal, its frames twice over, and [T, 240] spectra).

Usage: build_ecapa.py CONSTANTS.json OUT.onnx
"""
import json
import math
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

RATE = 16000
FRAME = 512
HOP = 256
BIN_LO, BIN_HI = 2, 121          # inclusive DFT bins kept
BANDS = 40
F_LO, F_HI = 60.0, 3800.0        # Hz, filterbank span
LOG_EPS = 1e-6
GATE_NATS = 2.0 * math.log(10.0)  # 20 dB of power in natural-log units
VAR_EPS = 1e-6
EMB = 192
SPREAD_SEED = 192


def hann():
    n = np.arange(FRAME)
    return 0.5 - 0.5 * np.cos(2 * np.pi * n / FRAME)


def mel_filters():
    """[bins, BANDS] triangular filters on the mel scale over the kept bins."""
    def mel(f):
        return 2595.0 * np.log10(1.0 + f / 700.0)

    def hz(m):
        return 700.0 * (10.0 ** (m / 2595.0) - 1.0)

    edges = hz(np.linspace(mel(F_LO), mel(F_HI), BANDS + 2))
    freqs = np.arange(BIN_LO, BIN_HI + 1) * RATE / FRAME
    fb = np.zeros((len(freqs), BANDS))
    for b in range(BANDS):
        lo, mid, hi = edges[b], edges[b + 1], edges[b + 2]
        up = (freqs - lo) / (mid - lo)
        down = (hi - freqs) / (hi - mid)
        fb[:, b] = np.maximum(0.0, np.minimum(up, down))
    assert (fb.sum(axis=0) > 0).all(), "every band needs a bin"
    return fb


def dft_basis():
    """[FRAME, 2 * bins]: windowed cosines then sines of the kept bins."""
    n = np.arange(FRAME)[:, None]
    k = np.arange(BIN_LO, BIN_HI + 1)[None, :]
    w = hann()[:, None]
    ang = 2 * np.pi * n * k / FRAME
    return np.concatenate([w * np.cos(ang), w * np.sin(ang)], axis=1)


def spread_matrix(k):
    """[k, EMB] with orthonormal rows, fixed by the seed."""
    rng = np.random.default_rng(SPREAD_SEED)
    q, _ = np.linalg.qr(rng.standard_normal((EMB, k)))
    return q.T


_BASIS = dft_basis().astype(np.float32)
_FB2 = np.concatenate([mel_filters(), mel_filters()], axis=0).astype(np.float32)


def band_power(x):
    """Reference front end in numpy, the same steps as the graph: [T, BANDS] band powers."""
    x = np.nan_to_num(np.asarray(x, dtype=np.float32), nan=0.0, posinf=0.0, neginf=0.0)
    x = np.clip(x, -1.0, 1.0)
    n = len(x)
    total = max(n, FRAME)
    total += (-total) % HOP
    x = np.concatenate([x, np.zeros(total - n, np.float32)])
    rows = x.reshape(-1, HOP)
    frames = np.concatenate([rows[:-1], rows[1:]], axis=1)
    y = frames @ _BASIS
    return ((y * y) @ _FB2).astype(np.float64)


def pooled_stats(x):
    """The 80 pooled statistics s of one clip or window (reference for the graph)."""
    bands = band_power(x)
    lm = np.log(bands + LOG_EPS)
    energy = np.log(bands.sum(axis=1) + LOG_EPS)
    loud = energy >= energy.max() - GATE_NATS
    sel = lm[loud]
    m = sel.mean(axis=0)
    sd = np.sqrt(((sel - m) ** 2).mean(axis=0) + VAR_EPS)
    return np.concatenate([m - m.mean(), sd])


def projection(constants):
    """The [80, EMB] matrix M = W Q and the offset alpha * mu."""
    mu = np.asarray(constants["mu"], dtype=np.float64)
    w = np.asarray(constants["whiten"], dtype=np.float64)
    m = w @ spread_matrix(w.shape[1])
    return m, constants["alpha"] * mu


def embed_stats(s, constants):
    """Unit embeddings for rows of pooled statistics (reference for the graph)."""
    m, offset = projection(constants)
    z = (np.atleast_2d(s) - offset) @ m
    return z / np.linalg.norm(z, axis=1, keepdims=True)


def load_constants(path):
    with open(path) as f:
        return json.load(f)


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


def i64(values):
    return const(values, np.int64)


def build(constants_path, out_path):
    constants = load_constants(constants_path)
    m, offset = projection(constants)

    x = op("Reshape", ["wav", i64([-1])])                                    # [N]
    bad = op("Or", [op("IsNaN", [x]), op("IsInf", [x])])
    x = op("Where", [bad, const(0.0), x])
    x = op("Clip", [x, const(-1.0), const(1.0)])

    # Pad to max(N, FRAME) rounded up to whole hops.
    n = op("Shape", [x])                                                     # [1]
    total = op("Max", [n, i64([FRAME])])
    total = op("Add", [total, op("Mod", [op("Sub", [i64([HOP]), op("Mod", [total, i64([HOP])])]),
                                        i64([HOP])])])
    pads = op("Concat", [i64([0]), op("Sub", [total, n])], axis=0)
    xp = op("Pad", [x, pads, const(0.0)])
    rows = op("Reshape", [xp, i64([-1, HOP])])                               # [R, 256]
    first = op("Slice", [rows, i64([0]), i64([-1]), i64([0])])
    second = op("Slice", [rows, i64([1]), i64([2**62]), i64([0])])
    frames = op("Concat", [first, second], axis=1)                           # [T, 512]

    y = op("MatMul", [frames, const(_BASIS)])                                # [T, 240]
    bands = op("MatMul", [op("Mul", [y, y]), const(_FB2)])                   # [T, 40]
    lm = op("Log", [op("Add", [bands, const(LOG_EPS)])])

    energy = op("Log", [op("Add", [op("ReduceSum", [bands, i64([1])], keepdims=1), const(LOG_EPS)])])
    peak = op("ReduceMax", [energy], axes=[0], keepdims=1)
    loud = op("Cast", [op("GreaterOrEqual", [energy, op("Sub", [peak, const(GATE_NATS)])])],
              to=TensorProto.FLOAT)                                          # [T, 1]
    count = op("ReduceSum", [loud, i64([0])], keepdims=1)                    # [1, 1], >= 1
    mean = op("Div", [op("ReduceSum", [op("Mul", [lm, loud]), i64([0])], keepdims=1), count])
    dev = op("Sub", [lm, mean])
    var = op("Div", [op("ReduceSum", [op("Mul", [op("Mul", [dev, dev]), loud]), i64([0])], keepdims=1),
                     count])
    sd = op("Sqrt", [op("Add", [var, const(VAR_EPS)])])
    level = op("ReduceMean", [mean], axes=[1], keepdims=1)
    stats = op("Concat", [op("Sub", [mean, level]), sd], axis=1)             # [1, 80]

    z = op("MatMul", [op("Sub", [stats, const(offset[None, :])]), const(m)])  # [1, 192]
    norm = op("Sqrt", [op("ReduceSum", [op("Mul", [z, z]), i64([1])], keepdims=1)])
    unit = op("Div", [z, op("Max", [norm, const(1e-30)])])
    fallback = np.full((1, EMB), 1.0 / math.sqrt(EMB))
    emb = op("Where", [op("Greater", [norm, const(1e-20)]), unit, const(fallback)])
    nodes.append(helper.make_node("Identity", [emb], ["emb"]))

    graph = helper.make_graph(
        nodes, "ecapa_stats",
        [helper.make_tensor_value_info("wav", TensorProto.FLOAT, [1, "N"])],
        [helper.make_tensor_value_info("emb", TensorProto.FLOAT, [1, EMB])],
        initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                              producer_name="velsa build_ecapa")
    model.ir_version = 8
    onnx.checker.check_model(model, full_check=True)
    onnx.save(model, out_path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build(sys.argv[1], sys.argv[2])
