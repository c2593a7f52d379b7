# SPDX-License-Identifier: MIT
"""Builds ecapa_fp16.onnx, the app's speaker-embedding model, from standard ONNX operators.

This is a training-free embedding made of signal statistics and a linear back end fitted on
labelled voices, not a trained ECAPA-TDNN. It honours the same contract, so a trained model
dropped in at the same path works unchanged:

    input  "wav"  float32 [1, N]    canonical 16-kHz mono audio in -1..1, any N (0 too)
    output "emb"  float32 [1, 192]  unit-length embedding; cosine = how alike two voices are

Front end (all at 16 kHz):
    frames   512 samples (32 ms) on a 256-sample (16 ms) hop, periodic Hann window; the
             signal is zero-padded to a whole number of hops and at least one frame
    spectrum power of DFT bins 2..121 (62.5..3781 Hz) only: telephone-band recordings carry
             nothing above 4 kHz
    bands    40 triangular mel filters spanning 60..3800 Hz; natural log of the band power
             plus a floor 50 dB below the loudest frame's power per band
    gate     loud frames only: frame log energy within 40 dB of the loudest frame
    pitch    per frame, the autocorrelation of the magnitude spectrum (bins 2..121) at lags
             32..267 (500..60 Hz), divided by the Hann window's own autocorrelation; its peak
             is the voicing strength, its lag the pitch period; a loud frame is voiced at
             strength >= 0.5
    stats    123 values f: the 40 band means over the loud frames minus their mean (spectral
             shape), the log standard deviation of every band, the log standard deviation of
             every band's frame-to-frame change (lm[t+1] - lm[t-1]), and the mean and spread of
             log F0 over voiced frames with the voiced share of the loud frames
Back end (constants from ecapa_constants.json, made by ecapa_population.py):
    emb = normalise(Q^T A^T (f - shift))
    shift, A  [123], [123, K]: a cepstral reduction of the band groups, standardisation,
              population centring, LDA with the recording corpus as nuisance and
              within-class covariance normalisation, folded into one affine map
              (ecapa_population.py)
    Q         a fixed [K, 192] matrix with orthonormal rows (seeded), which spreads the K
              values over 192 outputs without changing any cosine
Safety: non-finite samples read as 0, samples are clipped to -1..1, empty statistics (no
voiced frame, fewer than three frames) take fixed values, and an output whose length would be
0 becomes a fixed unit vector, so "emb" is always finite and never all zero. Memory is linear
in N (the padded signal, its frames twice over, and [T, 240] spectra).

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
FLOOR = 10.0 ** (-50.0 / 10.0) / BANDS   # band floor relative to the loudest frame's power
GATE_NATS = 4.0 * math.log(10.0)  # 40 dB of power in natural-log units
VAR_EPS = 1e-4
LAG_LO, LAG_HI = 32, 267          # pitch periods of 500..60 Hz
VOICED = 0.5
SPEC_EPS = 1e-9
NO_PITCH = (math.log(150.0), 0.1)  # log F0 mean and spread when no frame is voiced
FEATURES = 3 * BANDS + 3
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


def pitch_basis():
    """[bins, lags]: cosines that turn a magnitude spectrum into its autocorrelation, each lag
    divided by the Hann window's own normalised autocorrelation at that lag."""
    k = np.arange(BIN_LO, BIN_HI + 1)[:, None]
    lags = np.arange(LAG_LO, LAG_HI + 1)
    h = hann()
    taper = np.array([np.sum(h[:FRAME - t] * h[t:]) for t in lags]) / np.sum(h * h)
    return np.cos(2 * np.pi * k * lags[None, :] / FRAME) / taper[None, :]


def spread_matrix(k):
    """[k, EMB] with orthonormal rows, fixed by the seed."""
    rng = np.random.default_rng(SPREAD_SEED)
    q, _ = np.linalg.qr(rng.standard_normal((EMB, k)))
    return q.T


_BASIS = dft_basis().astype(np.float32)
_BINS = BIN_HI - BIN_LO + 1
_FB2 = np.concatenate([mel_filters(), mel_filters()], axis=0).astype(np.float32)
_PAIR = np.concatenate([np.eye(_BINS), np.eye(_BINS)], axis=0).astype(np.float32)  # re^2 + im^2
_PITCH = pitch_basis().astype(np.float32)
_LOG_F0 = np.log(RATE / np.arange(LAG_LO, LAG_HI + 1)).astype(np.float32)


def frame_features(x):
    """Per-frame values of one signal, the same steps as the graph: band powers [T, BANDS],
    voicing strength [T] and log F0 [T]."""
    x = np.nan_to_num(np.asarray(x, dtype=np.float32), nan=0.0, posinf=0.0, neginf=0.0)
    x = np.clip(x, -1.0, 1.0)
    n = len(x)
    total = max(n, FRAME)
    total += (-total) % HOP
    x = np.concatenate([x, np.zeros(total - n, np.float32)])
    rows = x.reshape(-1, HOP)
    frames = np.concatenate([rows[:-1], rows[1:]], axis=1)
    y = frames @ _BASIS
    power = (y * y) @ _PAIR                                   # [T, bins]
    bands = power @ _FB2[:_BINS]
    mag = np.sqrt(power + SPEC_EPS)
    acf = (mag @ _PITCH) / mag.sum(axis=1, keepdims=True)
    return {"bands": bands.astype(np.float64), "voicing": acf.max(axis=1),
            "logf0": _LOG_F0[acf.argmax(axis=1)].astype(np.float64)}


def pool(ff, idx=None):
    """The FEATURES pooled statistics f over the frames idx (all when None) of frame_features;
    the graph computes exactly this over all frames of its input."""
    bands = ff["bands"] if idx is None else ff["bands"][idx]
    voicing = ff["voicing"] if idx is None else ff["voicing"][idx]
    logf0 = ff["logf0"] if idx is None else ff["logf0"][idx]
    total = bands.sum(axis=1)
    lm = np.log(bands + (total.max() * FLOOR + LOG_EPS))
    energy = np.log(total + LOG_EPS)
    loud = energy >= energy.max() - GATE_NATS
    sel = lm[loud]
    m = sel.mean(axis=0)
    sd = 0.5 * np.log(((sel - m) ** 2).mean(axis=0) + VAR_EPS)
    d = lm[2:] - lm[:-2]
    dl = loud[1:-1]
    dvar = (d[dl] ** 2).sum(axis=0) / max(dl.sum(), 1) if len(d) else np.zeros(BANDS)
    dsd = 0.5 * np.log(dvar + VAR_EPS)
    voiced = loud & (voicing >= VOICED)
    nv = voiced.sum()
    if nv:
        mu = logf0[voiced].mean()
        spread = np.sqrt(((logf0[voiced] - mu) ** 2).mean() + VAR_EPS)
    else:
        mu, spread = NO_PITCH
    return np.concatenate([m - m.mean(), sd, dsd, [mu, spread, nv / loud.sum()]])


def pooled_stats(x):
    """The pooled statistics f of one clip or window (reference for the graph)."""
    return pool(frame_features(x))


def projection(constants):
    """The [FEATURES, EMB] matrix A Q and the shift."""
    shift = np.asarray(constants["shift"], dtype=np.float64)
    a = np.asarray(constants["project"], dtype=np.float64)
    return a @ spread_matrix(a.shape[1]), shift


def embed_stats(s, constants):
    """Unit embeddings for rows of pooled statistics (reference for the graph)."""
    m, shift = projection(constants)
    z = (np.atleast_2d(s) - shift) @ m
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


def masked_mean(values, mask, count):
    """Sum over frames of values * mask divided by count: [1, C]."""
    return op("Div", [op("ReduceSum", [op("Mul", [values, mask]), i64([0])], keepdims=1), count])


def build(constants_path, out_path):
    constants = load_constants(constants_path)
    m, shift = projection(constants)
    assert m.shape[0] == FEATURES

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
    power = op("MatMul", [op("Mul", [y, y]), const(_PAIR)])                  # [T, 120]
    bands = op("MatMul", [power, const(_FB2[:_BINS])])                       # [T, 40]
    frame_power = op("ReduceSum", [bands, i64([1])], keepdims=1)             # [T, 1]
    floor = op("Add", [op("Mul", [op("ReduceMax", [frame_power], axes=[0], keepdims=1), const(FLOOR)]),
                       const(LOG_EPS)])
    lm = op("Log", [op("Add", [bands, floor])])                              # [T, 40]

    energy = op("Log", [op("Add", [frame_power, const(LOG_EPS)])])
    peak = op("ReduceMax", [energy], axes=[0], keepdims=1)
    loud = op("Cast", [op("GreaterOrEqual", [energy, op("Sub", [peak, const(GATE_NATS)])])],
              to=TensorProto.FLOAT)                                          # [T, 1]
    count = op("ReduceSum", [loud, i64([0])], keepdims=1)                    # [1, 1], >= 1
    mean = masked_mean(lm, loud, count)
    dev = op("Sub", [lm, mean])
    sd = op("Mul", [op("Log", [op("Add", [masked_mean(op("Mul", [dev, dev]), loud, count), const(VAR_EPS)])]),
                    const(0.5)])
    shape = op("Sub", [mean, op("ReduceMean", [mean], axes=[1], keepdims=1)])

    # Frame-to-frame change over the inner frames (none when T < 3).
    ahead = op("Slice", [lm, i64([2]), i64([2**62]), i64([0])])
    behind = op("Slice", [lm, i64([0]), i64([-2]), i64([0])])
    inner = op("Slice", [loud, i64([1]), i64([-1]), i64([0])])
    d = op("Sub", [ahead, behind])
    inner_count = op("Max", [op("ReduceSum", [inner, i64([0])], keepdims=1), const(1.0)])
    dsd = op("Mul", [op("Log", [op("Add", [masked_mean(op("Mul", [d, d]), inner, inner_count),
                                           const(VAR_EPS)])]), const(0.5)])

    # Pitch: autocorrelation of the magnitude spectrum.
    mag = op("Sqrt", [op("Add", [power, const(SPEC_EPS)])])
    acf = op("Div", [op("MatMul", [mag, const(_PITCH)]), op("ReduceSum", [mag, i64([1])], keepdims=1)])
    strength = op("ReduceMax", [acf], axes=[1], keepdims=1)                  # [T, 1]
    lag = op("ArgMax", [acf], axis=1, keepdims=1)                            # [T, 1]
    logf0 = op("Gather", [const(_LOG_F0), lag], axis=0)                      # [T, 1]
    voiced = op("Mul", [loud, op("Cast", [op("GreaterOrEqual", [strength, const(VOICED)])],
                                        to=TensorProto.FLOAT)])
    nv = op("ReduceSum", [voiced, i64([0])], keepdims=1)                     # [1, 1]
    any_voiced = op("Greater", [nv, const(0.0)])
    nv1 = op("Max", [nv, const(1.0)])
    f0_mean = masked_mean(logf0, voiced, nv1)
    f0_dev = op("Sub", [logf0, f0_mean])
    f0_spread = op("Sqrt", [op("Add", [masked_mean(op("Mul", [f0_dev, f0_dev]), voiced, nv1), const(VAR_EPS)])])
    f0_mean = op("Where", [any_voiced, f0_mean, const([[NO_PITCH[0]]])])
    f0_spread = op("Where", [any_voiced, f0_spread, const([[NO_PITCH[1]]])])
    share = op("Div", [nv, count])
    stats = op("Concat", [shape, sd, dsd, f0_mean, f0_spread, share], axis=1)  # [1, 123]

    z = op("MatMul", [op("Sub", [stats, const(shift[None, :])]), const(m)])  # [1, 192]
    norm = op("Sqrt", [op("ReduceSum", [op("Mul", [z, z]), i64([1])], keepdims=1)])
    unit = op("Div", [z, op("Max", [norm, const(1e-30)])])
    fallback = np.full((1, EMB), 1.0 / math.sqrt(EMB))
    bad_out = op("Or", [op("IsNaN", [norm]), op("IsInf", [norm])])
    ok = op("And", [op("Greater", [norm, const(1e-20)]), op("Not", [bad_out])])
    emb = op("Where", [ok, unit, const(fallback)])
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
