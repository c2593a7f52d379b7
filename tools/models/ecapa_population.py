# SPDX-License-Identifier: MIT
"""Regenerates ecapa_constants.json, the population constants of the speaker-embedding model.

Population: real human voices shipped in Debian packages (decoded with sox to 16-kHz mono):
    klettres-data         one recording per language and folder ("de/alpha", "de/syllab"):
                          letters and syllables at 44.1 kHz; the two folders of a language
                          may be two people or two sessions, so they are kept apart
    codec2-examples       codec test recordings, mostly 8-kHz telephone band
    pocketsphinx-testdata LibriVox reader, "cards" reader, AN4 and TIDIGITS utterances
Each speaker's clips are joined into one stream and cut into 2.5-s windows (1.25-s hop);
windows quieter than RMS 0.006 are dropped, as the live gate drops them, and every speaker
contributes at most 40 windows so long recordings do not dominate.

Constants: mu = mean of the pooled statistics s over the windows; whiten = the top K
eigenvectors of their covariance, each divided by sqrt(eigenvalue + ridge); alpha = partial
centring. Takes well under a minute; the build only assembles the model from the table.

Usage: ecapa_population.py [OUT.json]   (default: ecapa_constants.json beside this script)
"""
import glob
import hashlib
import json
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_ecapa as ecapa  # noqa: E402

RATE = ecapa.RATE
WINDOW = 40000          # 2.5 s
HOP = 20000
SILENCE_RMS = 0.006
MAX_WINDOWS = 40
COMPONENTS = 30
RIDGE = 1e-3            # relative to the largest eigenvalue
ALPHA = 0.55

KLETTRES = "/usr/share/klettres"
CODEC2 = "/usr/share/codec2"
SPHINX = "/usr/share/pocketsphinx/test/data"

# codec2: speaker -> files (8-kHz raw unless a .wav). Modem and tone files are left out, and so
# is all.wav (a medley of the others).
CODEC2_SPEAKERS = {
    "david4": ["wav/david4.wav"],
    "ve9qrp": ["wav/ve9qrp.wav"],
    "vk2tpm": ["wav/vk2tpm_004.wav"],
    "vk5qi": ["wav/vk5qi.wav"],
    "hts": ["raw/hts.raw"],
    "cq_ref": ["raw/cq_ref.raw"],
    "g3plx": ["raw/g3plx.raw"],
    "kristoff": ["raw/kristoff.raw"],
    "big_dog": ["wav/big_dog.wav"],
    "cross": ["wav/cross.wav"],
    "hts1a": ["wav/hts1a.wav"],
    "hts2a": ["wav/hts2a.wav"],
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


def _cache_path():
    root = os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache"))
    return os.path.join(root, "velsa", "ecapa_corpus_v2.npz")


def load_corpus():
    """[(source, speaker, stream)] of every speaker; cached outside the tree after the first run."""
    cache = _cache_path()
    if os.path.exists(cache):
        data = np.load(cache, allow_pickle=False)
        keys = [k for k in data.files]
        return [tuple(k.split("|", 1)) + (data[k],) for k in keys]
    corpus = []
    for lang in sorted(os.listdir(KLETTRES)):
        for part in ("alpha", "syllab"):
            files = sorted(glob.glob(f"{KLETTRES}/{lang}/{part}/*.ogg"))
            if files:
                corpus.append(("klettres", f"{lang}/{part}", np.concatenate([decode(f) for f in files])))
    for name, files in CODEC2_SPEAKERS.items():
        corpus.append(("codec2", name, np.concatenate([decode(f"{CODEC2}/{f}", 8000) for f in files])))
    for name, files in SPHINX_SPEAKERS.items():
        if files:
            corpus.append(("pocketsphinx", name, np.concatenate([decode(f, 16000) for f in files])))
    os.makedirs(os.path.dirname(cache), exist_ok=True)
    np.savez(cache, **{f"{s}|{n}": x for s, n, x in corpus})
    return corpus


def rms(x):
    return float(np.sqrt(np.mean(np.square(x, dtype=np.float64)))) if len(x) else 0.0


def windows(stream, hop=HOP):
    """Start offsets of the loud 2.5-s windows of a stream; a stream of 1.5..2.5 s is one window."""
    if 24000 <= len(stream) < WINDOW:
        return [0] if rms(stream) >= SILENCE_RMS else []
    return [o for o in range(0, len(stream) - WINDOW + 1, hop) if rms(stream[o:o + WINDOW]) >= SILENCE_RMS]


def population_stats(corpus):
    """Pooled statistics of the population windows, at most MAX_WINDOWS per speaker."""
    rows = []
    for _, _, stream in corpus:
        starts = windows(stream)
        if len(starts) > MAX_WINDOWS:
            starts = [starts[i] for i in np.linspace(0, len(starts) - 1, MAX_WINDOWS).round().astype(int)]
        rows += [ecapa.pooled_stats(stream[o:o + WINDOW]) for o in starts]
    return np.array(rows)


def fit(stats, alpha=ALPHA, components=COMPONENTS):
    mu = stats.mean(axis=0)
    cov = np.cov(stats - mu, rowvar=False)
    vals, vecs = np.linalg.eigh(cov)
    order = np.argsort(vals)[::-1][:components]
    vals, vecs = vals[order], vecs[:, order]
    whiten = vecs / np.sqrt(vals + RIDGE * vals[0])
    return {"alpha": float(alpha), "mu": mu.tolist(), "whiten": whiten.tolist()}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "ecapa_constants.json")
    corpus = load_corpus()
    stats = population_stats(corpus)
    constants = fit(stats)
    constants["population"] = {"speakers": len(corpus), "windows": int(len(stats)),
                               "corpus_sha1": hashlib.sha1(stats.tobytes()).hexdigest()[:12]}
    # Short decimals keep the table small and its diffs readable; float32 holds ~7 digits.
    text = json.dumps(constants, separators=(",", ":"))
    text = json.dumps(json.loads(text, parse_float=lambda v: round(float(v), 7)), separators=(",", ":"))
    with open(out, "w") as f:
        f.write(text + "\n")
    print(f"{len(corpus)} speakers, {len(stats)} windows -> {out}")


if __name__ == "__main__":
    main()
