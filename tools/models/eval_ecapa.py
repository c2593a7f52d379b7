# SPDX-License-Identifier: MIT
"""Separation figures of the speaker-embedding model on speakers it was not fitted on.

Protocol, scored the way the live gate scores:
  - a klettres language's two folders may be one person: they share a fold and are never
    scored as each other's other speaker;
  - speakers are split into two folds (alternating within each source); constants are fitted
    on one fold and every figure is measured on the other, so no evaluated voice served for
    the constants it is scored with;
  - an owner is a held-out speaker with at least 7 s of loud audio. For each of its loud,
    non-overlapping 2.5-s windows, the rest of its stream is cut into three enrolment clips
    (equal thirds, at most 15 s each: check-in clips run for tens of seconds); the voiceprint
    is the app's enrolment (agreement filter, normalised mean of unit embeddings);
  - owner kept = the window scores >= 0.3 against its own voiceprint;
  - other rejected = a window of another held-out speaker scores < 0.3 against the owner's
    voiceprints;
  - equal-error rate from the same owner and other-speaker scores.
Figures are reported per source of the owner (klettres, codec2, pocketsphinx).

Usage: eval_ecapa.py [--alpha A] [--components K] [--sweep]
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


def speaker_material(corpus):
    """Per speaker: window stats, and for owners the enrolment-clip stats of each window."""
    out = []
    for source, name, stream in corpus:
        starts = pop.windows(stream, hop=pop.WINDOW)
        wstats = np.array([ecapa.pooled_stats(stream[o:o + pop.WINDOW]) for o in starts]) if starts else None
        enrol = []
        if len(stream) >= MIN_OWNER and starts:
            picks = starts
            if len(picks) > MAX_OWNER_WINDOWS:
                picks = [picks[i] for i in np.linspace(0, len(picks) - 1, MAX_OWNER_WINDOWS).round().astype(int)]
            for o in picks:
                rest = np.concatenate([stream[:o], stream[o + pop.WINDOW:]])
                third = len(rest) // 3
                size = min(third, CLIP_MAX)
                clips = [rest[j * third:j * third + size] for j in range(3)]
                enrol.append((starts.index(o), np.array([ecapa.pooled_stats(c) for c in clips])))
        out.append({"source": source, "name": name, "windows": wstats, "enrol": enrol})
    return out


def person(name):
    return name.split("/")[0]


def eer(owner, other):
    """Equal-error rate: the least max(false rejection, false acceptance) over all thresholds."""
    owner, other = np.sort(owner), np.sort(other)
    thresholds = np.concatenate([owner, other])
    frr = np.searchsorted(owner, thresholds, side="left") / len(owner)
    far = 1.0 - np.searchsorted(other, thresholds, side="left") / len(other)
    return float(np.min(np.maximum(frr, far)))


_POPULATION = {}


def evaluate(material, corpus, alpha, components):
    folds = {}
    per_source = {}
    counters = {}
    for source, name, _ in corpus:
        if person(name) not in folds:
            counters[source] = counters.get(source, 0) + 1
            folds[person(name)] = counters[source] % 2
        folds[name] = folds[person(name)]
    for fold in (0, 1):
        train = [c for c in corpus if folds[c[1]] != fold]
        if fold not in _POPULATION:
            _POPULATION[fold] = pop.population_stats(train)
        constants = pop.fit(_POPULATION[fold], alpha=alpha, components=components)
        test = [m for m in material if folds[m["name"]] == fold and m["windows"] is not None]
        embs = {m["name"]: ecapa.embed_stats(m["windows"], constants) for m in test}
        for m in test:
            if not m["enrol"]:
                continue
            res = per_source.setdefault(m["source"], {"owner": [], "other": [], "other_same": [],
                                                      "owners": 0, "failed": 0})
            res["owners"] += 1
            vps = []
            for idx, clip_stats in m["enrol"]:
                vp = voiceprint(ecapa.embed_stats(clip_stats, constants))
                if vp is None:
                    res["failed"] += 1
                    continue
                vps.append(vp)
                res["owner"].append(float(embs[m["name"]][idx] @ vp))
            if not vps:
                continue
            vps = np.array(vps)
            for o in test:
                if person(o["name"]) == person(m["name"]):
                    continue
                scores = (embs[o["name"]] @ vps.T).ravel()
                res["other"] += scores.tolist()
                if o["source"] == m["source"]:
                    res["other_same"] += scores.tolist()
    return per_source


def report(per_source, alpha, components):
    print(f"alpha={alpha} components={components}")
    print(f"{'source':13} {'owners':>6} {'windows':>7} {'kept>=0.3':>9} {'p5':>6} "
          f"{'rejected':>8} {'rej.same':>8} {'EER':>6} {'enrol fail':>10}")
    allo, allx = [], []
    for source, r in sorted(per_source.items()):
        owner, other, same = np.array(r["owner"]), np.array(r["other"]), np.array(r["other_same"])
        allo += r["owner"]
        allx += r["other"]
        print(f"{source:13} {r['owners']:6d} {len(owner):7d} {np.mean(owner >= GATE):9.3f} "
              f"{np.percentile(owner, 5):6.3f} {np.mean(other < GATE):8.3f} "
              f"{(np.mean(same < GATE) if len(same) else float('nan')):8.3f} {eer(owner, other):6.3f} "
              f"{r['failed']:10d}")
    allo, allx = np.array(allo), np.array(allx)
    print(f"{'all':13} {'':6} {len(allo):7d} {np.mean(allo >= GATE):9.3f} {np.percentile(allo, 5):6.3f} "
          f"{np.mean(allx < GATE):8.3f} {'':8} {eer(allo, allx):6.3f}")
    return np.mean(allo >= GATE), np.mean(allx < GATE)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--alpha", type=float, default=pop.ALPHA)
    ap.add_argument("--components", type=int, default=pop.COMPONENTS)
    ap.add_argument("--sweep", action="store_true")
    args = ap.parse_args()
    corpus = pop.load_corpus()
    material = speaker_material(corpus)
    if args.sweep:
        for k in (20, 30, 40, 50):
            for a in (0.8, 0.85, 0.9, 0.95, 1.0):
                report(evaluate(material, corpus, a, k), a, k)
    else:
        report(evaluate(material, corpus, args.alpha, args.components), args.alpha, args.components)


if __name__ == "__main__":
    main()
