#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A first start of the app over a long history, as a person sees it: the app under Xvfb on a
# copy of a seeded store (BM_HistoryStartChores leaves them in $TMPDIR/velsa_history_bench/N),
# the time from the process start to the Today page ("home"), and the longest round trip of
# the automation socket from its first answer (the splash) to home and from home to 20 s after,
# while the start-up chores run (the loop's longest freeze as a window would feel it). One JSON
# line a run.
#   bench/app_start.py VELSA_BINARY STORE_DIR [RUNS] [CORE]
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "e2e"))
from e2e_support import LineClient  # noqa: E402

SPLASH_HOLD_MS = 2400
WATCH_S = 20  # after home: the chores of a first start run meanwhile


def send(client, **cmd):
    client.stream.write(json.dumps(cmd) + "\n")
    client.stream.flush()
    return json.loads(client.stream.readline())


def one_run(binary, store, core):
    work = tempfile.mkdtemp(prefix="velsa_app_start_")
    try:
        for part in ("support", "documents"):
            shutil.copytree(os.path.join(store, part), os.path.join(work, part))
        # The stored clip paths name the seeded store: point them at the copy.
        import sqlite3
        db = sqlite3.connect(os.path.join(work, "support", "quorvane_poc.db"))
        db.execute("UPDATE health_observations SET voice_clip_path = replace(voice_clip_path, ?, ?)", (store, work))
        db.commit()
        db.close()
        open(os.path.join(work, "support", ".onboarding_done"), "w").close()
        os.makedirs(os.path.join(work, "temp"))
        os.makedirs(os.path.join(work, "run"), mode=0o700)
        env = dict(os.environ, VELSA_APP_SUPPORT_DIR=os.path.join(work, "support"), VELSA_DOCUMENTS_DIR=os.path.join(work, "documents"),
                   VELSA_TEMP_DIR=os.path.join(work, "temp"), XDG_RUNTIME_DIR=os.path.join(work, "run"), VELSA_API_BASE="",
                   VELSA_AUTOMATION=os.path.join(work, "run", "automation.sock"))
        pin = ["taskset", "-c", str(core)] if core is not None else []
        started = time.monotonic()
        app = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + pin + [binary], env=env,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "app.log"), "w"))
        try:
            ui = LineClient(env["VELSA_AUTOMATION"], 60)
            # From the first answer on (the splash), every round trip counts.
            home_ms, until = None, None
            longest = {"splash": 0.0, "home": 0.0}
            while until is None or time.monotonic() < until:
                t = time.monotonic()
                reply = send(ui, cmd="waitFor", text="Today", ms=1)
                if not reply.get("ok"):  # a first start's priming sheet hides Today from the reader
                    reply = send(ui, cmd="waitFor", text="One quiet reminder a day.", ms=1)
                phase = "splash" if home_ms is None else "home"
                longest[phase] = max(longest[phase], (time.monotonic() - t) * 1000)
                if home_ms is None and reply.get("ok"):
                    home_ms = (time.monotonic() - started) * 1000
                    until = time.monotonic() + WATCH_S
                if home_ms is None and time.monotonic() - started > 600:
                    raise SystemExit("no Today page")
                time.sleep(0.01)
            send(ui, cmd="quit")
        finally:
            try:
                app.wait(timeout=30)
            except subprocess.TimeoutExpired:
                app.kill()
        db = sqlite3.connect(os.path.join(work, "support", "quorvane_poc.db"))
        left = db.execute("SELECT COUNT(*) FROM health_observations WHERE voice_clip_path IS NOT NULL "
                          "AND reported_at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-180 days')").fetchone()[0]
        db.close()
        return {"home_ms": round(home_ms), "after_splash_ms": round(home_ms - SPLASH_HOLD_MS),
                "longest_round_trip_to_home_ms": round(longest["splash"], 1),
                "longest_round_trip_after_home_ms": round(longest["home"], 1), "old_clips_left": left}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    binary, store = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    core = int(sys.argv[4]) if len(sys.argv) > 4 else None
    for _ in range(runs):
        print(json.dumps(one_run(binary, store, core)), flush=True)


if __name__ == "__main__":
    main()
