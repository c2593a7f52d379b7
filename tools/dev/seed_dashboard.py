#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Prints a `velsa-cli seed` document of demo check-ins with session frames for the dashboard.

usage: seed_dashboard.py sparse|full NOW_ISO > seed.json && velsa-cli seed seed.json
"sparse" gives two days with one short check-in each; "full" 30 days of three check-ins a day
with a livelier last week.
"""
import datetime as dt
import json
import random
import sys

profile, now_text = sys.argv[1:3]
now = dt.datetime.fromisoformat(now_text.replace("Z", "+00:00"))
rng = random.Random(27)
keys = ["stress", "confidence", "energy", "fatigue", "vocal_strain", "articulation", "breathing"]
usual = {"stress": 45, "confidence": 58, "energy": 55, "fatigue": 42, "vocal_strain": 35, "articulation": 62, "breathing": 57}


def frames(n, shift, spike_at=None):
    out = []
    for i in range(n):
        m = {}
        for k in keys:
            v = usual[k] + shift.get(k, 0) + rng.gauss(0, 5)
            if k == "stress" and spike_at is not None and spike_at <= i < spike_at + 2:
                v += 30
            m[k] = int(max(0, min(100, round(v))))
        out.append({"t": i * 10000, "m": m})
    return out


rows = []
if profile == "sparse":
    for days_ago, hour in ((3, 9), (1, 18)):
        at = (now - dt.timedelta(days=days_ago)).replace(hour=hour, minute=5)
        rows.append((at, frames(3, {})))
else:
    for days_ago in range(29, -1, -1):
        for hour in (8, 13, 19):
            at = (now - dt.timedelta(days=days_ago)).replace(hour=hour, minute=rng.randint(0, 50))
            if at > now:
                continue
            recent = days_ago < 7
            shift = {"stress": 12, "confidence": 6, "breathing": -4} if recent else {}
            if hour == 8:
                shift = dict(shift, energy=shift.get("energy", 0) + 6)
            spike = rng.choice([None, 5, 12, 20])
            rows.append((at, frames(rng.randint(18, 30), shift, spike)))

checkins = [{"reported_at": at.astimezone(dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z"), "frames": fr}
            for at, fr in rows]
print(json.dumps({"checkins": checkins}))
