#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Prints a `velsa-cli seed` document of check-ins with stored voice features, for looking at the
# dimension detail and compare pages.
# usage: seed_detail.py NOW_ISO [DAYS] [PER_DAY] > seed.json && velsa-cli seed seed.json
import datetime as dt
import json
import random
import sys

BASE = {
    "rms_mean": 0.08, "rms_variability": 0.3, "voiced_ratio": 0.6, "words_per_sec": 2.4, "pause_ratio": 0.2,
    "pause_count": 12, "f0_mean_hz": 180.0, "f0_var_prosodic": 22.0, "f0_var_perturbation": 0.02, "cpp": 12.0,
    "zcr_mean": 0.08, "spectral_centroid_mean": 1800.0, "spectral_tilt": -12.0, "hnr": 14.0,
    "mfcc_variability": 18.0, "vowel_space_area": 250000.0, "formant_dispersion": 1100.0, "alpha_ratio": -18.0,
    "hammarberg_index": 22.0, "rms_cv": 0.5, "breath_rate_per_min": 14.0, "words_per_breath_group": 9.0,
    "mean_breath_group_duration_ms": 3200.0, "breath_group_variability": 0.3,
    "mean_breath_pause_duration_ms": 600.0, "f0_declination_rate": -4.0, "rms_decay_rate": -0.01,
    "av_arousal": 0.5, "av_dominance": 0.5, "av_valence": 0.5, "av_valence_confidence": 0.8,
}


def main():
    now = dt.datetime.fromisoformat(sys.argv[1].replace("Z", "+00:00"))
    days = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    per_day = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    rng = random.Random(28)
    rows = []
    hours = [8, 13, 19, 10, 16, 21, 7]
    for d in range(days, -1, -1):
        for k in range(per_day):
            at = (now - dt.timedelta(days=d)).replace(hour=hours[k % len(hours)], minute=rng.randrange(60))
            if at > now:
                continue
            drift = (days - d) / max(days, 1)  # later check-ins run a little hotter
            evening = 1.0 if at.hour >= 18 else 0.0
            sig = {}
            for key, v in BASE.items():
                spread = 0.12 + (0.1 if key in ("rms_mean", "f0_mean_hz", "words_per_sec") else 0)
                sig[key] = round(v * (1 + rng.gauss(0, spread) + 0.15 * drift * (1 if key in ("f0_mean_hz", "words_per_sec") else 0)
                                      - 0.1 * evening * (1 if key == "rms_mean" else 0)), 6)
            sig["pause_count"] = max(1, int(round(sig["pause_count"])))
            sig.update({"duration_ms": 30000, "word_count": 70, "speech_ms": 24000})
            rows.append({"reported_at": at.strftime("%Y-%m-%dT%H:%M:00.000Z"), "utc_offset_minutes": 60,
                         "description": "Walk home after the long meeting" if k == 0 else "",
                         "voice_signals": sig})
    json.dump({"checkins": rows}, sys.stdout)


main()
