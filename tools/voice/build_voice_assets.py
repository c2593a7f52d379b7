#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the spoken reset clips and the rest ambience into the build tree's assets folder.

usage: build_voice_assets.py VELSA_CLI MANIFEST.json ASSETS_DIR STAMP

MANIFEST is written from `velsa-cli cue-manifest` (key, text, max_seconds per line). Each line
is spoken by espeak-ng (en-us, 165 wpm); sox trims the silence at both ends, normalises to -3 dB
and writes mono 16-bit WAV at the key. A clip longer than its max_seconds (when set) less 0.1 s is sped up to
fit, since the next cue would cut it. Files in the clip folders that no line names are removed.
"""
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

AMBIENCE = "audio/resets/ambience_nsdr.wav"
MARGIN = 0.1


def duration(path):
    out = subprocess.run(["soxi", "-D", path], check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def speak(entry, assets, tmp):
    out = os.path.join(assets, entry["key"])
    raw = os.path.join(tmp, os.path.basename(out) + ".raw.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "165", "-w", raw, entry["text"]],
                   check=True, capture_output=True)
    trimmed = out + ".part.wav"
    subprocess.run(["sox", raw, "-c", "1", "-b", "16", trimmed,
                    "silence", "1", "0.05", "0.5%", "reverse", "silence", "1", "0.05", "0.5%", "reverse",
                    "gain", "-n", "-3"], check=True, capture_output=True)
    limit = None if entry.get("max_seconds") is None else float(entry["max_seconds"]) - MARGIN
    if limit is not None and duration(trimmed) > limit > 0:
        length = duration(trimmed)
        fitted = out + ".fit.wav"
        subprocess.run(["sox", trimmed, "-c", "1", "-b", "16", fitted, "tempo", "-s",
                        "%.4f" % (length / (limit - 0.02)), "gain", "-n", "-3"], check=True, capture_output=True)
        os.replace(fitted, trimmed)
    os.replace(trimmed, out)
    return entry["key"]


def main():
    cli, manifest_path, assets, stamp = sys.argv[1:5]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    text = subprocess.run([cli, "cue-manifest"], check=True, capture_output=True, text=True, env=env).stdout
    manifest = json.loads(text)
    with open(manifest_path, "w", encoding="utf-8") as f:
        f.write(text)
    wanted = {e["key"] for e in manifest} | {AMBIENCE}
    folders = {os.path.dirname(k) for k in wanted}
    for folder in folders:
        os.makedirs(os.path.join(assets, folder), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        jobs = [pool.submit(speak, e, assets, tmp) for e in manifest]
        ambience = pool.submit(subprocess.run, [
            "sox", "-n", "-r", "22050", "-c", "1", "-b", "16", os.path.join(assets, AMBIENCE),
            "synth", "20", "brownnoise", "lowpass", "500", "gain", "-n", "-20", "fade", "q", "0.03", "20", "0.03"],
            check=True, capture_output=True)
        for job in jobs:
            job.result()
        ambience.result()
    for folder in folders:
        for name in os.listdir(os.path.join(assets, folder)):
            if os.path.join(folder, name) not in wanted:
                os.remove(os.path.join(assets, folder, name))
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("%d clips\n" % len(manifest))


if __name__ == "__main__":
    main()
