#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speaks the persona lines into the assets folder.

usage: build_persona_clips.py MANIFEST_TOOL ASSETS_DIR STAMP

MANIFEST_TOOL prints "KEY<TAB>TEXT" per line. espeak-ng (en-us) speaks each; sox trims the
silence at both ends, normalises to -3 dB and writes 16 kHz mono 16-bit WAV at ASSETS_DIR/KEY.
Without espeak-ng or sox: a warning and no clips (the persona then keeps silent beats).
"""
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

FOLDER = "audio/onboarding"


def speak(key, text, assets, tmp):
    out = os.path.join(assets, key)
    raw = os.path.join(tmp, os.path.basename(out) + ".raw.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "165", "-w", raw, text], check=True, capture_output=True)
    part = out + ".part.wav"
    subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", part,
                    "silence", "1", "0.05", "0.5%", "reverse", "silence", "1", "0.05", "0.5%", "reverse",
                    "gain", "-n", "-3"], check=True, capture_output=True)
    os.replace(part, out)


def main():
    tool, assets, stamp = sys.argv[1:4]
    os.makedirs(os.path.join(assets, FOLDER), exist_ok=True)
    if not shutil.which("espeak-ng") or not shutil.which("sox"):
        print("warning: espeak-ng or sox missing; no persona clips built", file=sys.stderr)
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("0 clips\n")
        return
    rows = subprocess.run([tool], check=True, capture_output=True, text=True, encoding="utf-8").stdout
    entries = [row.split("\t", 1) for row in rows.splitlines() if "\t" in row]
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        for job in [pool.submit(speak, key, text, assets, tmp) for key, text in entries]:
            job.result()
    wanted = {os.path.basename(key) for key, _ in entries}
    for name in os.listdir(os.path.join(assets, FOLDER)):
        if name not in wanted:
            os.remove(os.path.join(assets, FOLDER, name))
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("%d clips\n" % len(entries))


if __name__ == "__main__":
    main()
