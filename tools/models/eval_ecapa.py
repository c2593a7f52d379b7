# SPDX-License-Identifier: MIT
"""Separation figures of the speaker-embedding model, leave one corpus out.

Protocol, scored the way the live gate scores:
  - one corpus at a time is left out of every fit (standardisation, centring, projection);
    the constants fitted on the other corpora embed everything, and the figures of that
    corpus's row are measured on its speakers only as owners;
  - an owner is a speaker of the left-out corpus with at least 7 s of loud audio. For each of
    its loud, non-overlapping 2.5-s windows (at most 30, evenly spread), the rest of its stream
    is cut into three enrolment clips (equal thirds, at most 15 s each: check-in clips run for
    tens of seconds); the voiceprint is the app's enrolment (agreement filter, normalised mean
    of unit embeddings);
  - owner kept = the window scores >= 0.3 against its own voiceprint;
  - others rejected = a window of another speaker scores < 0.3 against the owner's
    voiceprints: "all" over every other speaker of every corpus, "same" over the other
    speakers of the left-out corpus only (same recording condition, never fitted);
  - mean cross-speaker cosine and equal-error rate from the owner scores and the "same" scores.
Statistics are pooled from each stream's frames (build_ecapa.frame_features) over the frames
a window or clip covers, which is what the graph computes on that audio up to the frames at
the cut edges. Corpora with a single speaker have no row.

Audio goes through the app's canonical chain first, per stream (ecapa_population.py).

Usage: eval_ecapa.py [--raw] [--cli VELSA_CLI] [--dims K] [--nuisance B] [--cepstra K]
                     [--diag D] [--tie T] [--sweep] [--jitter N]
(the fit options are those of ecapa_population.py; the defaults are the committed table's)
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_ecapa as ecapa  # noqa: E402
import ecapa_population as pop  # noqa: E402

GATE = 0.3
MIN_OWNER = 7 * ecapa.RATE
CLIP_MAX = 15 * ecapa.RATE
MAX_OWNER_WINDOWS = 30


def agreeing(embs):
    """The enrolment's agreement filter over unit embeddings (k >= 3)."""
    k = len(embs)
    if k < 3:
        return embs
    g = embs @ embs.T
    agree = (g.sum(axis=1) - np.diag(g)) / (k - 1)
    thr = max(0.3, 0.5 * agree.max())
    return embs[agree >= thr]


def voiceprint(embs):
    kept = agreeing(embs)
    if len(embs) >= 3 and len(kept) < 2:
        return None
    v = kept.mean(axis=0)
    return v / np.linalg.norm(v)


def speaker_material(corpus, frames):
    """Per speaker: statistics of its 2.5-s windows, and for owners those of the enrolment
    clips of each scored window."""
    out = []
    for (source, name, stream), ff in zip(corpus, frames):
        starts = pop.windows(stream, hop=pop.WINDOW)
        total = len(ff["bands"])
        wstats = np.array([pop.pooled(ff, pop.window_frames(o)) for o in starts]) if starts else None
        enrol = []
        if len(stream) >= MIN_OWNER and starts:
            picks = list(range(len(starts)))
            if len(picks) > MAX_OWNER_WINDOWS:
                picks = [picks[i] for i in np.linspace(0, len(picks) - 1, MAX_OWNER_WINDOWS).round().astype(int)]
            for i in picks:
                rest = np.setdiff1d(np.arange(total), pop.window_frames(starts[i]))
                third = len(rest) // 3
                size = min(third, CLIP_MAX // ecapa.HOP)
                clips = [rest[j * third:j * third + size] for j in range(3)]
                enrol.append((i, np.array([pop.pooled(ff, c) for c in clips])))
        out.append({"source": source, "person": f"{source}|{pop.person(name)}", "windows": wstats, "enrol": enrol})
    return out


def eer(owner, other):
    """Equal-error rate: the least max(false rejection, false acceptance) over all thresholds."""
    owner, other = np.sort(owner), np.sort(other)
    thresholds = np.concatenate([owner, other])
    frr = np.searchsorted(owner, thresholds, side="left") / len(owner)
    far = 1.0 - np.searchsorted(other, thresholds, side="left") / len(other)
    return float(np.min(np.maximum(frr, far)))


def evaluate(corpus, frames, material, options, jitter=0):
    """{corpus: figures} with that corpus left out of the fit (options: pop.fit's keywords);
    jitter > 0 scales the population statistics by 1 + 1e-6 noise (seeded), to show how much
    the figures owe to rounding."""
    rows = {}
    sources = sorted({m["source"] for m in material})
    for held in sources:
        speakers = {m["person"] for m in material if m["source"] == held}
        if len(speakers) < 2:
            continue
        stats, speakers_, sources_ = pop.population_rows(corpus, frames, skip=held)
        if jitter:
            stats = stats * (1.0 + 1e-6 * np.random.default_rng(jitter).standard_normal(stats.shape))
        constants = pop.fit(stats, speakers_, sources_, **options)
        embs = [ecapa.embed_stats(m["windows"], constants) if m["windows"] is not None else None for m in material]
        owner, other, same, failed, owners = [], [], [], 0, 0
        for m, own in zip(material, embs):
            if m["source"] != held or not m["enrol"]:
                continue
            owners += 1
            vps = []
            for idx, clip_stats in m["enrol"]:
                vp = voiceprint(ecapa.embed_stats(clip_stats, constants))
                if vp is None:
                    failed += 1
                    continue
                vps.append(vp)
                owner.append(float(own[idx] @ vp))
            if not vps:
                continue
            vps = np.array(vps)
            for o, e in zip(material, embs):
                if e is None or o["person"] == m["person"]:
                    continue
                scores = (e @ vps.T).ravel()
                other += scores.tolist()
                if o["source"] == held:
                    same += scores.tolist()
        rows[held] = {"owners": owners, "owner": np.array(owner), "other": np.array(other),
                      "same": np.array(same), "failed": failed}
    return rows


def report(rows, options, jitter=0):
    extra = f", jitter seed {jitter}" if jitter else ""
    print(f"leave-one-corpus-out, {' '.join(f'{k}={v}' for k, v in options.items())}, gate {GATE}{extra}")
    print(f"{'corpus':13} {'owners':>6} {'windows':>7} {'owner>=0.3':>10} {'p5':>6} {'others<0.3':>10} "
          f"{'same<0.3':>8} {'mean cos':>8} {'EER':>6} {'enrol fail':>10}")
    for name, r in rows.items():
        o, x, s = r["owner"], r["other"], r["same"]
        print(f"{name:13} {r['owners']:6d} {len(o):7d} {np.mean(o >= GATE):10.3f} {np.percentile(o, 5):6.3f} "
              f"{np.mean(x < GATE):10.3f} {np.mean(s < GATE):8.3f} {s.mean():+8.3f} {eer(o, s):6.3f} "
              f"{r['failed']:10d}")
    o = np.concatenate([r["owner"] for r in rows.values()])
    x = np.concatenate([r["other"] for r in rows.values()])
    s = np.concatenate([r["same"] for r in rows.values()])
    print(f"{'pooled':13} {'':6} {len(o):7d} {np.mean(o >= GATE):10.3f} {np.percentile(o, 5):6.3f} "
          f"{np.mean(x < GATE):10.3f} {np.mean(s < GATE):8.3f} {s.mean():+8.3f} {eer(o, s):6.3f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sweep", action="store_true")
    ap.add_argument("--jitter", type=int, default=0, help="also run seeds 1..N of a 1e-6 perturbation")
    pop.add_cli_args(ap)
    pop.add_fit_args(ap)
    args = ap.parse_args()
    corpus = pop.load_for(args)
    frames = pop.frame_table(corpus)
    material = speaker_material(corpus, frames)
    options = pop.fit_options(args)
    if args.sweep:
        for k in (24, 32, 48):
            for b in (0.0, 1.0, 2.0):
                sweep = dict(options, dims=k, nuisance=b)
                report(evaluate(corpus, frames, material, sweep), sweep)
        return
    for seed in range(args.jitter + 1):
        report(evaluate(corpus, frames, material, options, seed), options, seed)


if __name__ == "__main__":
    main()
