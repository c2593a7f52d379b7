#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A whole voice check-in in the running app under Xvfb, driven through the automation socket and
# the host-window channel socket, with a WAV-fed microphone (espeak-ng speech). Seeds five
# earlier check-ins so the live markers have a baseline, takes screenshots of the compact and
# expanded listening panel and of the captured phase, and checks the stored row. A second run
# with a missing capture file checks the start failure. Exit code 1 on the first failed check.
#   tools/e2e/checkin_e2e.py BUILD_DIR OUT_DIR
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

from e2e_support import Automation, LineClient, fail


class Host(LineClient):
    """The host side of the session channel: sends requests, records what the app tells it."""

    def __init__(self, path):
        super().__init__(path)
        self.messages = []
        self.replies = {}
        self.next_id = 1
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.stream:
            msg = json.loads(line)
            with self.lock:
                if "id" in msg:
                    self.replies[msg["id"]] = msg
                else:
                    self.messages.append((msg["method"], msg["args"]))

    def call(self, method):
        with self.lock:
            rid = self.next_id
            self.next_id += 1
        self.stream.write(json.dumps({"id": rid, "channel": "quorvane/session", "method": method, "args": None}) + "\n")
        self.stream.flush()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with self.lock:
                if rid in self.replies:
                    return self.replies[rid]
            time.sleep(0.02)
        fail("no reply to " + method)

    def seen(self, method):
        with self.lock:
            return [args for m, args in self.messages if m == method]


def wait_gone(ui, text, seconds):
    deadline = time.monotonic() + seconds
    while text in ui.texts():
        if time.monotonic() > deadline:
            fail(f"still showing {text!r}")
        time.sleep(0.05)


def wait_until(ok, seconds, what):
    """Polls ok() until it holds; the host's messages come over a socket, after the screen shows."""
    deadline = time.monotonic() + seconds
    while not ok():
        if time.monotonic() > deadline:
            fail(what())
        time.sleep(0.05)


def stop_app(app):
    if app.poll() is None:
        try:
            app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            subprocess.run(["pkill", "-P", str(app.pid)])  # the app under this xvfb-run only
            app.wait(timeout=10)


def run(args, env=None, **kw):
    result = subprocess.run(args, env=env, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        fail(f"{args[0]} failed: {result.stderr[-2000:]}")
    return result.stdout


def make_speech(folder):
    raw, out = os.path.join(folder, "raw.wav"), os.path.join(folder, "speech.wav")
    text = ("Good morning. I slept fairly well, although I woke up once around four. "
            "Today I have a long list of meetings and a report to finish, so I feel a little tense, "
            "but I am looking forward to a walk at lunch and dinner with friends in the evening. "
            "My energy is okay right now and I will try to take short breaks between calls.")
    run(["espeak-ng", "-w", raw, text])
    run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", out, "pad", "0.5", "0.5", "repeat", "2"])
    return out


def app_env(root, extra):
    env = dict(os.environ)
    env.update({"VELSA_APP_SUPPORT_DIR": os.path.join(root, "support"), "VELSA_DOCUMENTS_DIR": os.path.join(root, "documents"),
                "VELSA_TEMP_DIR": os.path.join(root, "temp"), "XDG_RUNTIME_DIR": os.path.join(root, "run")})
    env.update(extra)
    for d in ("support", "documents", "temp", "run"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "run"), 0o700)
    return env


def seed_baseline(build, env, root, speech):
    session = json.loads(run([os.path.join(build, "tools", "velsa-cli"), "session", speech, "--speed", "0"], env=env))
    signals = session["signals"]
    rows = []
    for day in range(1, 6):
        s = dict(signals)
        s.pop("observation_id", None)
        rows.append({"reported_at": f"2026-02-2{day}T08:30:00.000Z", "voice_signals": s})
    path = os.path.join(root, "seed.json")
    with open(path, "w") as f:
        json.dump({"checkins": rows}, f)
    run([os.path.join(build, "tools", "velsa-cli"), "seed", path], env=env)


def start_app(build, env):
    return subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", os.path.join(build, "src", "velsa")], env=env,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(env["VELSA_TEMP_DIR"], "app.log"), "w"))


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="velsa-e2e-")
    speech = make_speech(root)
    auto_path = os.path.join(root, "auto.sock")
    env = app_env(root, {"VELSA_CAPTURE_WAV": speech, "VELSA_AUTOMATION": auto_path})
    seed_baseline(build, env, root, speech)
    open(os.path.join(env["VELSA_APP_SUPPORT_DIR"], ".onboarding_done"), "w").close()

    app = start_app(build, env)
    try:
        ui = Automation(auto_path)
        ui.send(cmd="waitFor", text="Today", ms=20000)
        host = Host(os.path.join(env["VELSA_APP_SUPPORT_DIR"], "velsa_host.sock"))
        host.call("start")
        ui.send(cmd="waitFor", text="Getting ready…", ms=20000)
        ui.send(cmd="grab", file=os.path.join(out, "opening.png"))
        ui.send(cmd="waitFor", text="Waiting", ms=20000)
        time.sleep(0.6)
        texts = ui.texts()
        if texts.count("Waiting") != 3 or texts.count("End") != 1:
            fail(f"compact panel: {texts}")
        ui.send(cmd="grab", file=os.path.join(out, "listening_compact_waiting.png"))
        host.call("start")  # a second start changes nothing
        time.sleep(0.3)
        if ui.texts().count("Listening") != 1:
            fail("a second start opened another overlay")
        wait_until(lambda: host.seen("windowMode")[:1] == ["compact"] and host.seen("recordingState") == [True], 10,
                   lambda: f"host on opening: {host.messages}")
        ui.send(cmd="waitFor", text="In range", ms=30000)  # the first live window scored
        time.sleep(0.6)
        ui.send(cmd="grab", file=os.path.join(out, "listening_compact_live.png"))
        ui.send(cmd="click", objectName="expandMonitoring")
        ui.send(cmd="waitFor", text="Markers refresh with each 10 second voice window.", ms=5000)
        time.sleep(1.2)
        ui.send(cmd="grab", file=os.path.join(out, "listening_expanded.png"))
        print("expanded texts:", ui.texts())
        ui.send(cmd="click", objectName="collapseMonitoring")
        time.sleep(8)
        host.call("stop")
        ui.send(cmd="waitFor", text="Got it — thank you", ms=30000)
        ui.send(cmd="grab", file=os.path.join(out, "captured.png"))
        wait_gone(ui, "Got it — thank you", 10)
        wait_until(lambda: host.seen("windowMode")[-1:] == ["full"] and host.seen("recordingState") == [True, False], 10,
                   lambda: f"host on closing: {host.messages}")
        print("host messages:", [m for m in host.messages if m[0] != "level"][:12], "…", len(host.seen("level")), "levels")
        ui.send(cmd="quit")
    finally:
        stop_app(app)
    log = open(os.path.join(env["VELSA_TEMP_DIR"], "app.log")).read()
    if "log_created" not in log:
        fail("no log_created line")
    print([line for line in log.splitlines() if "log_created" in line][0])
    db = sqlite3.connect(os.path.join(env["VELSA_APP_SUPPORT_DIR"], "quorvane_poc.db"))
    rows = db.execute("SELECT o.id, o.voice_clip_path, length(o.frames), v.observation_id IS NOT NULL, o.intervention_qualification IS NOT NULL "
                      "FROM health_observations o LEFT JOIN voice_signals v ON v.observation_id = o.id ORDER BY o.id").fetchall()
    print("rows:", rows)
    if len(rows) != 6:
        fail(f"expected five seeded rows and one new: {rows}")
    new = rows[-1]
    if not new[1] or not new[2] or not new[3] or not new[4]:
        fail(f"the new row lacks a clip, frames, signals or qualification: {new}")

    # A failing microphone: the capture file is missing.
    root2 = tempfile.mkdtemp(prefix="velsa-e2e-fail-")
    auto2 = os.path.join(root2, "auto.sock")
    env2 = app_env(root2, {"VELSA_CAPTURE_WAV": os.path.join(root2, "missing.wav"), "VELSA_AUTOMATION": auto2})
    open(os.path.join(env2["VELSA_APP_SUPPORT_DIR"], ".onboarding_done"), "w").close()
    app2 = start_app(build, env2)
    try:
        ui = Automation(auto2)
        ui.send(cmd="waitFor", text="Today", ms=20000)
        host = Host(os.path.join(env2["VELSA_APP_SUPPORT_DIR"], "velsa_host.sock"))
        host.call("start")
        ui.send(cmd="waitFor", text="Microphone permission required.", ms=20000)
        time.sleep(0.5)  # past the fade-in
        ui.send(cmd="grab", file=os.path.join(out, "start_failure.png"))
        wait_gone(ui, "Microphone permission required.", 10)
        wait_until(lambda: host.seen("windowMode")[-1:] == ["full"], 10,
                   lambda: f"start failure did not end in full mode: {host.messages}")
        print("start failure host messages:", host.messages)
        ui.send(cmd="quit")
    finally:
        stop_app(app2)
    print("OK")


if __name__ == "__main__":
    main()
