# SPDX-License-Identifier: MIT
"""Regenerates ecapa_constants.json, the fitted back end of the speaker-embedding model.

Labelled voices: real human speech shipped in Debian packages (decoded with sox to 16-kHz mono),
five corpora, each its own recording condition:
    klettres      klettres-data: one recording per language and folder ("de/alpha",
                  "de/syllab"), letters and syllables at 44.1 kHz; a language's two folders
                  may be one person, so they count as one speaker, except where pitch shows
                  two voices (KLETTRES_TWO_VOICES)
    codec2        codec2-examples: codec test recordings, mostly 8-kHz telephone band
    pocketsphinx  pocketsphinx-testdata: LibriVox reader, "cards" reader, AN4, TIDIGITS
    fillets       fillets-ng-data-cs: game dialogue of the two fish, a woman and a man
                  (file names "<level>-m-*.ogg" and "<level>-v-*.ogg")
    asterisk      asterisk-core-sounds-{es,fr,ru}-wav: one telephone-prompt voice each, 8 kHz
Each speaker's clips are joined into one stream, which goes through the app's canonical
preprocessing (velsa-cli canonical: DC high-pass and spectral noise reduction, as every model
input does; --raw skips it, for quick trials only) and is cut into 2.5-s windows (1.25-s hop);
windows quieter than RMS 0.006 are dropped, as the live gate drops them, and every speaker
contributes at most 60 windows so long recordings do not dominate.

Fit (fit(), on the pooled statistics f of those windows; eval_ecapa.py calls it with one
corpus left out):
    0. reduce each 40-band group of f (shape, band spread, change spread) to its DCT
       coefficients 1..CEPSTRA, the smooth part of the profile; the pitch values stay;
    1. standardise (population mean and standard deviation over the windows);
    2. centre on the mean of the corpus means, so every recording condition weighs the same;
    3. LDA: between-speaker scatter of the speaker means taken around their own corpus's
       mean (a corpus's common offset is the recording, not the voices), against the
       within-speaker scatter plus NUISANCE times the scatter of the corpus means plus DIAG
       times its diagonal (a per-feature penalty on what recordings move, which also reaches
       directions that the few training corpora do not span), with a small ridge; the top
       DIMS directions. DIMS exceeds the number of speakers less corpora, so the last
       directions carry no between-speaker scatter: TIE times the within-speaker scatter
       added to the between-speaker one orders them by their within-speaker spread, where
       they were otherwise picked by rounding (a 1e-6 change of the input moved held-out
       equal-error rates by up to 0.06);
    4. within-class covariance normalisation of those directions.
DIMS, NUISANCE, CEPSTRA, DIAG and the 40-dB loudness gate of build_ecapa.py were chosen with
eval_ecapa.py; channel-simulated copies of the voices (telephone band and mu-law, random
equalisation) made the held-out figures worse and are not used.
The result is folded into one affine map, emb = normalise((f - shift) A), stored as "shift"
and "project". Takes about a minute; the build only assembles the model from the table.

Usage: ecapa_population.py [--raw] [--cli VELSA_CLI] [--dims K] [--nuisance B]
                           [--cepstra K] [--diag D] [--tie T] [OUT.json]
       (default output: ecapa_constants.json beside this script; default CLI: build/tools/velsa-cli)
"""
import argparse
import glob
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_ecapa as ecapa  # noqa: E402

RATE = ecapa.RATE
WINDOW = 40000          # 2.5 s
HOP = 20000
SILENCE_RMS = 0.006
MAX_WINDOWS = 60
DIMS = 48
NUISANCE = 1.0
CEPSTRA = 24
DIAG = 1.0
TIE = 1e-3
RIDGE = 1e-3            # relative to the mean eigenvalue of the within-speaker scatter

KLETTRES = "/usr/share/klettres"
CODEC2 = "/usr/share/codec2"
SPHINX = "/usr/share/pocketsphinx/test/data"
FILLETS = "/usr/share/games/fillets-ng/sound"
ASTERISK = "/usr/share/asterisk/sounds"
FILLETS_SPEAKERS = {"small": "m", "big": "v"}

# codec2: speaker -> files (8-kHz raw unless a .wav). Modem and tone files are left out, and so
# are the medleys all.wav and hts.raw (it alternates the man of hts1.raw and the woman of
# hts2.raw) and hts1a/hts2a (the first halves of those two).
CODEC2_SPEAKERS = {
    "david4": ["wav/david4.wav"],
    "ve9qrp": ["wav/ve9qrp.wav"],
    "vk2tpm": ["wav/vk2tpm_004.wav"],
    "vk5qi": ["wav/vk5qi.wav"],
    "hts1": ["raw/hts1.raw"],
    "hts2": ["raw/hts2.raw"],
    "cq_ref": ["raw/cq_ref.raw"],
    "g3plx": ["raw/g3plx.raw"],
    "kristoff": ["raw/kristoff.raw"],
    "big_dog": ["wav/big_dog.wav"],
    "cross": ["wav/cross.wav"],
    "mmt1": ["wav/mmt1.wav"],
    "female_orig": ["wav/forig.wav"],
    "male_orig": ["wav/morig.wav"],
}
SPHINX_SPEAKERS = {
    "librivox": sorted(glob.glob(SPHINX + "/librivox/*.wav")),
    "cards": sorted(glob.glob(SPHINX + "/cards/*.wav")),
    "goforward": [SPHINX + "/goforward.raw"],
    "numbers": [SPHINX + "/numbers.raw"],
    "something": [SPHINX + "/something.raw"],
    "tidigits_dhd": [SPHINX + "/tidigits/dhd.2934z.raw"],
}


def decode(path, raw_rate=None):
    """Mono float32 samples at 16 kHz through sox; raw files are signed 16-bit at raw_rate."""
    cmd = ["sox"]
    if path.endswith(".raw"):
        cmd += ["-t", "raw", "-r", str(raw_rate), "-e", "signed", "-b", "16", "-c", "1"]
    cmd += [path, "-t", "raw", "-e", "float", "-b", "32", "-c", "1", "-r", str(RATE), "-"]
    out = subprocess.run(cmd, check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=np.float32)


def _cache_path(kind="raw"):
    root = os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache"))
    return os.path.join(root, "velsa", f"ecapa_corpus_v4_{kind}.npz")


DEFAULT_CLI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "tools", "velsa-cli")


def canonical(stream, cli):
    """One stream through the app's canonical chain (velsa-cli canonical), as float32."""
    with tempfile.TemporaryDirectory() as tmp:
        wav, out = os.path.join(tmp, "in.wav"), os.path.join(tmp, "out.f32")
        pcm = np.clip(np.round(stream * 32768.0), -32768, 32767).astype("<i2")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VELSA_APP_SUPPORT_DIR=tmp)
        subprocess.run([cli, "canonical", wav, out], check=True, capture_output=True, env=env)
        return np.fromfile(out, dtype=np.float32)


def add_cli_args(ap):
    ap.add_argument("--raw", action="store_true", help="skip the canonical chain (quick trials only)")
    ap.add_argument("--cli", default=os.environ.get("VELSA_CLI", DEFAULT_CLI), help="velsa-cli to run the chain")


def add_fit_args(ap):
    ap.add_argument("--dims", type=int, default=DIMS)
    ap.add_argument("--nuisance", type=float, default=NUISANCE)
    ap.add_argument("--cepstra", type=int, default=CEPSTRA, help="fit on DCT coefficients 1..K of the band groups (0: bands)")
    ap.add_argument("--diag", type=float, default=DIAG, help="weight of the diagonal corpus-scatter nuisance")
    ap.add_argument("--tie", type=float, default=TIE, help="order directions beyond the speakers' span (0: rounding)")


def fit_options(args):
    return {"dims": args.dims, "nuisance": args.nuisance, "cepstra": args.cepstra, "diag": args.diag,
            "tie": args.tie}


def load_for(args):
    if args.raw:
        return load_corpus()
    if not os.access(args.cli, os.X_OK):
        sys.exit(f"{args.cli} not found: build velsa-cli first, pass --cli, or use --raw for a quick trial")
    return load_corpus(cli=args.cli)


def _decode_all(paths, raw_rate=None):
    with ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        return np.concatenate(list(pool.map(lambda p: decode(p, raw_rate), paths)))


def _fillets_files(tag):
    """The dialogue lines of one fish: "<level>-<tag>-<line>.ogg" in every level's cs folder."""
    out = []
    for f in sorted(glob.glob(f"{FILLETS}/*/cs/*.ogg")):
        parts = os.path.basename(f).split("-")
        if len(parts) >= 3 and parts[1] == tag:
            out.append(f)
    return out


def load_corpus(cli=None):
    """[(source, speaker, stream)] of every speaker, through the canonical chain when cli is
    given; cached outside the tree after the first run. A package that is not installed leaves
    its corpus out."""
    if cli:
        cache = _cache_path("canonical")
        if not os.path.exists(cache):
            corpus = [(s, n, canonical(x, cli)) for s, n, x in load_corpus()]
            os.makedirs(os.path.dirname(cache), exist_ok=True)
            np.savez(cache, **{f"{s}|{n}": x for s, n, x in corpus})
        data = np.load(cache, allow_pickle=False)
        return [tuple(k.split("|", 1)) + (data[k],) for k in data.files]
    cache = _cache_path()
    if os.path.exists(cache):
        data = np.load(cache, allow_pickle=False)
        return [tuple(k.split("|", 1)) + (data[k],) for k in data.files]
    corpus = []
    for lang in sorted(os.listdir(KLETTRES)) if os.path.isdir(KLETTRES) else []:
        for part in ("alpha", "syllab"):
            files = sorted(glob.glob(f"{KLETTRES}/{lang}/{part}/*.ogg"))
            if files:
                corpus.append(("klettres", f"{lang}/{part}", _decode_all(files)))
    for name, files in CODEC2_SPEAKERS.items():
        paths = [f"{CODEC2}/{f}" for f in files if os.path.exists(f"{CODEC2}/{f}")]
        if paths:
            corpus.append(("codec2", name, _decode_all(paths, 8000)))
    for name, files in SPHINX_SPEAKERS.items():
        if files:
            corpus.append(("pocketsphinx", name, _decode_all(files, 16000)))
    for name, tag in FILLETS_SPEAKERS.items():
        files = _fillets_files(tag)
        if files:
            corpus.append(("fillets", name, _decode_all(files)))
    for voice in sorted(os.listdir(ASTERISK)) if os.path.isdir(ASTERISK) else []:
        files = sorted(glob.glob(f"{ASTERISK}/{voice}/**/*.wav", recursive=True))
        if files:
            corpus.append(("asterisk", voice, _decode_all(files)))
    os.makedirs(os.path.dirname(cache), exist_ok=True)
    np.savez(cache, **{f"{s}|{n}": x for s, n, x in corpus})
    return corpus


# klettres languages whose two folders are two voices: de/alpha is a woman, de/syllab a man
# (median F0 213 and 113 Hz).
KLETTRES_TWO_VOICES = {"de"}


def person(name):
    """Speaker identity of a stream: a klettres language's two folders are one speaker unless
    the language is in KLETTRES_TWO_VOICES."""
    lang = name.split("/")[0]
    return name if lang in KLETTRES_TWO_VOICES else lang


def rms(x):
    return float(np.sqrt(np.mean(np.square(x, dtype=np.float64)))) if len(x) else 0.0


def windows(stream, hop=HOP):
    """Start offsets of the loud 2.5-s windows of a stream; a stream of 1.5..2.5 s is one window."""
    if 24000 <= len(stream) < WINDOW:
        return [0] if rms(stream) >= SILENCE_RMS else []
    return [o for o in range(0, len(stream) - WINDOW + 1, hop) if rms(stream[o:o + WINDOW]) >= SILENCE_RMS]


def frame_table(corpus):
    """Per-frame values of every stream (build_ecapa.frame_features), computed once."""
    return [ecapa.frame_features(stream) for _, _, stream in corpus]


def window_frames(offset, length=WINDOW):
    """Frame indices of a stream that a window of `length` samples at `offset` covers (frames
    of the stream start every HOP samples, so a window starting mid-hop takes the next one)."""
    first = (offset + ecapa.HOP - 1) // ecapa.HOP
    return np.arange(first, first + max(length - ecapa.FRAME, 0) // ecapa.HOP + 1)


def pooled(ff, frames):
    return ecapa.pool(ff, np.clip(frames, 0, len(ff["bands"]) - 1))


def population_rows(corpus, frames, skip=None):
    """Pooled statistics of the population windows with speaker and corpus labels, at most
    MAX_WINDOWS per speaker; corpus `skip` left out."""
    rows, speakers, sources = [], [], []
    for (source, name, stream), ff in zip(corpus, frames):
        if source == skip:
            continue
        starts = windows(stream)
        if len(starts) > MAX_WINDOWS:
            starts = [starts[i] for i in np.linspace(0, len(starts) - 1, MAX_WINDOWS).round().astype(int)]
        rows += [pooled(ff, window_frames(o)) for o in starts]
        speakers += [f"{source}|{person(name)}"] * len(starts)
        sources += [source] * len(starts)
    return np.array(rows), np.array(speakers), np.array(sources)


def cepstral_reduction(count):
    """[FEATURES, 3 * count + 3]: the three 40-band groups of f each reduced to their DCT
    coefficients 1..count (the smooth part of the band profile), the pitch values kept."""
    j = np.arange(ecapa.BANDS)
    dct = np.array([np.cos(np.pi * c * (j + 0.5) / ecapa.BANDS) for c in range(1, count + 1)]).T
    r = np.zeros((ecapa.FEATURES, 3 * count + 3))
    for g in range(3):
        r[g * ecapa.BANDS:(g + 1) * ecapa.BANDS, g * count:(g + 1) * count] = dct
    r[3 * ecapa.BANDS:, 3 * count:] = np.eye(3)
    return r


def fit(stats, speakers, sources, dims=DIMS, nuisance=NUISANCE, cepstra=CEPSTRA, diag=DIAG, tie=TIE):
    """The affine map for pooled statistics rows with speaker and corpus labels. cepstra > 0
    fits on cepstral_reduction(cepstra) of f;
    diag adds diag times the diagonal of the corpus-mean scatter to the nuisance (a per-feature
    penalty that also reaches directions the few training corpora do not span); tie > 0 adds
    tie times the within-speaker scatter to the between-speaker one, which orders the
    directions beyond the speakers' span by their within-speaker spread instead of leaving
    that choice to rounding."""
    if cepstra:
        r = cepstral_reduction(cepstra)
        inner = fit(stats @ r, speakers, sources, dims, nuisance, 0, diag, tie)
        shift = np.asarray(inner["shift"]) @ np.linalg.pinv(r)
        return {"shift": shift.tolist(), "project": (r @ np.asarray(inner["project"])).tolist()}
    m0 = stats.mean(axis=0)
    s0 = stats.std(axis=0) + 1e-9
    z = (stats - m0) / s0
    f = z.shape[1]
    corpus_mean = {c: z[sources == c].mean(axis=0) for c in np.unique(sources)}
    centre = np.mean(list(corpus_mean.values()), axis=0)
    within = np.zeros((f, f))
    between = np.zeros((f, f))
    labels = np.unique(speakers)
    for p in labels:
        zp = z[speakers == p]
        mp = zp.mean(axis=0)
        within += (zp - mp).T @ (zp - mp)
        offset = mp - corpus_mean[sources[speakers == p][0]]
        between += np.outer(offset, offset)
    within /= len(z)
    between /= len(labels)
    channel = sum(np.outer(v - centre, v - centre) for v in corpus_mean.values()) / len(corpus_mean)
    if tie:
        between += tie * np.trace(between) / f * within
    a = within + nuisance * channel + diag * np.diag(np.diag(channel))
    a += RIDGE * np.trace(a) / f * np.eye(f)
    li = np.linalg.inv(np.linalg.cholesky(a))
    vals, vecs = np.linalg.eigh(li @ between @ li.T)
    v = li.T @ vecs[:, np.argsort(vals)[::-1][:dims]]                    # [f, dims]
    y = (z - centre) @ v
    cw = np.zeros((dims, dims))
    for p in labels:
        yp = y[speakers == p]
        cw += (yp - yp.mean(axis=0)).T @ (yp - yp.mean(axis=0))
    cw /= len(y)
    project = (v @ np.linalg.cholesky(np.linalg.inv(cw + 1e-6 * np.eye(dims)))) / s0[:, None]
    return {"shift": (m0 + centre * s0).tolist(), "project": project.tolist()}


def main():
    ap = argparse.ArgumentParser()
    add_cli_args(ap)
    add_fit_args(ap)
    ap.add_argument("out", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                           "ecapa_constants.json"))
    args = ap.parse_args()
    out = args.out
    corpus = load_for(args)
    rows, speakers, sources = population_rows(corpus, frame_table(corpus))
    constants = fit(rows, speakers, sources, **fit_options(args))
    constants["population"] = {"canonical": not args.raw, "corpora": sorted(set(sources.tolist())), "speakers": len(set(speakers.tolist())),
                               "windows": int(len(rows)),
                               "corpus_sha1": hashlib.sha1(rows.tobytes()).hexdigest()[:12]}
    constants["population"]["fit"] = fit_options(args)
    # Short decimals keep the table small and its diffs readable; float32 holds ~7 digits.
    text = json.dumps(constants, separators=(",", ":"))
    text = json.dumps(json.loads(text, parse_float=lambda v: float(f"{float(v):.7g}")), separators=(",", ":"))
    with open(out, "w") as f:
        f.write(text + "\n")
    print(f"{len(set(speakers.tolist()))} speakers, {len(rows)} windows -> {out}")


if __name__ == "__main__":
    main()
