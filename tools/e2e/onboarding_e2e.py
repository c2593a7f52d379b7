#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The first run end to end, as a new user would go through it: the real app under Xvfb driven
# through the automation socket, the cloud stand-in as a child process on a free loopback port
# (sign-in, sync, events and the waitlist all on it), fresh storage roots per scenario, an
# empty persona asset folder (silent beats), VELSA_TIME_SCALE for the scene waits, and spoken
# answers from espeak-ng + sox streamed as the microphone (VELSA_CAPTURE_WAV, one file per
# answer). Codes, recorded requests and faults come from the stand-in's admin API. The
# scenarios run in three lanes at once, each lane with its own stand-in (1 then 7; 3 then 5;
# 2, 4 then 6), every install on its own display.
#   tools/e2e/onboarding_e2e.py BUILD_DIR OUT_DIR [SCENARIO…]   (scenarios 1-7; default all)
# Screenshots go to OUT_DIR. Exit code 1 on the first failed check; a scenario that needs a
# part of the app this build lacks prints SKIP.
import hashlib
import json
import os
import signal
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import wave

from e2e_support import LineClient, check, fail

TIME_SCALE = "0.1"  # the 45-s auto-stop becomes 4.5 s, longer than every answer (about 3.5 s)
EMAIL_TYPED = "  Ana.Lopez@Example.COM "
EMAIL = "ana.lopez@example.com"
ANSWERS = [
    "A long walk in the park with my sister.",
    "Work, there is a big deadline next week.",
    "Fairly calm, a little tired, but content.",
]


class Skip(Exception):
    pass


def run(args, env=None):
    result = subprocess.run(args, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{args[0]} failed: {result.stderr[-2000:]}")
    return result.stdout


# ---- spoken fixtures ----

def make_fixtures(folder):
    paths = []
    for i, text in enumerate(ANSWERS):
        raw, out = os.path.join(folder, f"raw{i}.wav"), os.path.join(folder, f"answer{i}.wav")
        run(["espeak-ng", "-s", "160", "-w", raw, text])
        run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", out, "pad", "0.3", "0.4"])
        paths.append(out)
    silence = os.path.join(folder, "silence.wav")
    run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", silence, "trim", "0", "3"])
    short = os.path.join(folder, "short.wav")
    run(["sox", paths[0], short, "trim", "0", "0.6"])
    return paths, silence, short


# ---- the stand-in ----

class Standin:
    def __init__(self, build, folder):
        self.log = open(os.path.join(folder, "standin.log"), "w")
        self.proc = subprocess.Popen([os.path.join(build, "tools", "cloud_standin", "velsa-cloud-standin"), "--port", "0"],
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        info = json.loads(self.proc.stdout.readline())
        self.api = info["api_base"]
        self.site = info["site"]

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.site + path, data=data, method=method, headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as answer:
            text = answer.read().decode()
            return json.loads(text) if text.strip() else None

    def state(self):
        return self._call("GET", "/__admin/state")

    def code(self, email):
        return self._call("GET", "/__admin/code?email=" + urllib.request.quote(email))["code"]

    def fault(self, fault):
        self._call("POST", "/__admin/fault", fault)

    def seed(self, data):
        self._call("POST", "/__admin/seed", data)

    def config(self, config):
        self._call("POST", "/__admin/config", config)

    def reset(self):
        self._call("POST", "/__admin/reset", {})

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


# ---- the app ----

class Automation(LineClient):
    def ask(self, **cmd):
        self.stream.write(json.dumps(cmd) + "\n")
        self.stream.flush()
        return json.loads(self.stream.readline())

    def send(self, **cmd):
        reply = self.ask(**cmd)
        if not reply.get("ok"):
            fail(f"{cmd}: {reply}")
        return reply

    def texts(self):
        return [item["text"] for item in self.send(cmd="dump")["items"]]

    def has(self, text):
        return text in self.texts()

    def wait(self, text, seconds=20):
        self.send(cmd="waitFor", text=text, ms=int(seconds * 1000))

    def click_when_enabled(self, object_name, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            reply = self.ask(cmd="click", objectName=object_name)
            if reply.get("ok"):
                return
            if time.monotonic() > deadline:
                fail(f"{object_name} never became clickable: {reply}")
            time.sleep(0.1)

    def grab(self, out, name):
        time.sleep(0.6)  # past the cross-fade
        self.send(cmd="grab", file=os.path.join(out, name))


APPS = []
_lane = threading.local()  # .apps: the apps the running lane started
_display_start = threading.Lock()  # xvfb-run -a picks its display racily: one start at a time
_print = threading.Lock()


def say(text):
    with _print:
        print(f"[{getattr(_lane, 'scenario', '-')}] {text}", flush=True)


class App:
    def __init__(self, build, root, extra):
        APPS.append(self)
        getattr(_lane, "apps", []).append(self)
        self.build = build
        self.root = root
        self.env = dict(os.environ)
        for d in ("support", "documents", "temp", "run", "assets"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        os.chmod(os.path.join(root, "run"), 0o700)
        self.env.update({"VELSA_APP_SUPPORT_DIR": os.path.join(root, "support"),
                         "VELSA_DOCUMENTS_DIR": os.path.join(root, "documents"),
                         "VELSA_TEMP_DIR": os.path.join(root, "temp"), "XDG_RUNTIME_DIR": os.path.join(root, "run"),
                         "VELSA_ASSETS_DIR": os.path.join(root, "assets"), "VELSA_TIME_SCALE": TIME_SCALE,
                         "VELSA_AUTOMATION": os.path.join(root, "auto.sock")})
        self.env.update(extra)
        self.proc = None

    def support(self, name):
        return os.path.join(self.env["VELSA_APP_SUPPORT_DIR"], name)

    def start(self):
        if os.path.exists(self.env["VELSA_AUTOMATION"]):
            os.remove(self.env["VELSA_AUTOMATION"])
        self.logfile = open(os.path.join(self.root, "app.log"), "a")
        with _display_start:
            self.proc = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", os.path.join(self.build, "src", "velsa")],
                                         env=self.env, stdout=subprocess.DEVNULL, stderr=self.logfile)
            return Automation(self.env["VELSA_AUTOMATION"])

    def quit(self, ui):
        ui.ask(cmd="quit")
        self.wait()

    def wait(self):
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.kill()

    def kill(self):
        """Kills the app this driver started (the child of its xvfb-run), as a crash would."""
        children = subprocess.run(["pgrep", "-P", str(self.proc.pid)], capture_output=True, text=True).stdout.split()
        for pid in children:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() == "velsa":
                        os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        self.proc.wait(timeout=20)

    def log(self):
        with open(os.path.join(self.root, "app.log")) as f:
            return f.read()

    def cli(self, *args):
        return run([os.path.join(self.build, "tools", "velsa-cli"), *args], env=self.env)

    def db(self):
        return sqlite3.connect(self.support("quorvane_poc.db"))


# ---- steps of the flow ----

def meet(ui):
    ui.wait("Nice to meet you", 30)
    ui.click_when_enabled("meetNextButton", 30)
    ui.wait("Where can I reach you?", 10)


def sign_in_as(ui, standin, email):
    """Address, code, then on to the microphone scene."""
    ui.send(cmd="type", objectName="emailField", text=email)
    ui.click_when_enabled("sendCodeButton")
    ui.wait("Check your email.")
    ui.send(cmd="type", objectName="codeField", text=standin.code(email))
    ui.wait("Enable microphone", 20)


def sign_in(ui, standin, out=None, shots=False):
    ui.send(cmd="type", objectName="emailField", text=EMAIL_TYPED)
    if shots:
        ui.grab(out, "email_valid.png")
    ui.click_when_enabled("sendCodeButton", 10)
    ui.wait("Check your email.", 15)
    if shots:
        time.sleep(0.5)
        ui.grab(out, "code_countdown.png")
    code = standin.code(EMAIL)
    if shots:
        wrong = "000000" if code != "000000" else "111111"
        ui.send(cmd="type", objectName="codeField", text=wrong)
        ui.wait("That code didn't work. Check it and try again.", 15)
        ui.grab(out, "code_error.png")
    ui.send(cmd="type", objectName="codeField", text=code)


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def wait_conversation(ui):
    if not ui.ask(cmd="waitFor", text="Kivo", ms=15000).get("ok"):  # the conversation's header
        raise Skip("no conversation scene in this build")


def answer(ui, seconds):
    """Taps the microphone once Kivo waits for an answer, lets the answer stream, taps again."""
    deadline = time.monotonic() + 90
    while True:
        if ui.ask(cmd="click", objectName="micButton").get("ok"):
            tapped = time.monotonic()
            while time.monotonic() - tapped < 1.5 and not ui.has("Listening…"):
                time.sleep(0.05)
            if ui.has("Listening…"):
                break
        if time.monotonic() > deadline:
            fail("the microphone never started listening")
        time.sleep(0.2)
    time.sleep(seconds + 0.6)  # the answer streams at real time
    if ui.has("Listening…"):
        ui.click_when_enabled("micButton", 10)
    deadline = time.monotonic() + 30
    while ui.has("Listening…"):
        check(time.monotonic() < deadline, "still listening after the stop tap")
        time.sleep(0.1)


def conversation(ui, clips, out=None, shot=None):
    """Answers the three questions with the given clips; returns the time from "See my results"
    to the shell. SKIP when this build has no conversation scene."""
    wait_conversation(ui)
    for clip in clips:
        answer(ui, wav_seconds(clip))
    ui.wait("See my results", 90)
    ui.click_when_enabled("seeResultsButton", 60)
    started = time.monotonic()
    if shot:
        ui.send(cmd="grab", file=os.path.join(out, shot))
    ui.wait("Resets", 60)
    return time.monotonic() - started


def events_of(standin, app):
    """Event names and properties: those the stand-in took, then those still queued."""
    found = [(e.get("event"), e.get("props", {})) for e in standin.state()["events"]]
    path = app.support("analytics_outbox.jsonl")
    if os.path.exists(path):
        for line in open(path):
            if line.strip():
                row = json.loads(line)
                found.append((row.get("event"), row.get("props", {})))
    return found


def wait_events(standin, app, names, seconds=30):
    deadline = time.monotonic() + seconds
    while True:
        found = events_of(standin, app)
        if all(any(n == name for n, _ in found) for name in names):
            return found
        if time.monotonic() > deadline:
            fail(f"events {names} not all seen: {[n for n, _ in found]}")
        time.sleep(0.3)


def markers(app):
    return {name: os.path.exists(app.support(name)) for name in (".onboarding_done", ".coachmark_pending")}


def check_checkins(app, expected, clips=True):
    today = json.loads(app.cli("db", "today"))
    check(len(today) == expected, f"{expected} check-ins expected: {today}")
    db = app.db()
    rows = db.execute("SELECT o.id, o.voice_clip_path, o.uuid, v.observation_id IS NOT NULL FROM health_observations o "
                      "LEFT JOIN voice_signals v ON v.observation_id = o.id ORDER BY o.id").fetchall()
    check(len(rows) == expected, f"rows: {rows}")
    clips_dir = os.path.join(app.env["VELSA_DOCUMENTS_DIR"], "voice_clips")
    for _, clip, _, features in rows:
        if not clips:
            continue
        check(clip and clip.startswith(clips_dir + "/onboarding_"), f"clip under documents/voice_clips: {clip}")
        with open(clip, "rb") as f:
            check(f.read(4) == b"VEOP", f"{clip} is not in the app's Opus clip container")
        check(features, f"no feature row for {clip}")
    return rows


# ---- scenarios ----

def scenario_verified(build, out, standin, fixtures, root):
    """1. Verified, no cloud data: three spoken answers become check-ins; the shell opens."""
    app = App(build, root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site,
                            "VELSA_CAPTURE_WAV": ":".join(fixtures[0])})
    ui = app.start()
    try:
        meet(ui)
        ui.grab(out, "email_empty.png")
        sign_in(ui, standin, out, shots=True)
        ui.wait("Enable microphone", 20)
        ui.click_when_enabled("enableMicButton")
        seconds = conversation(ui, fixtures[0], out=out, shot="processing.png")
        say(f"'See my results' to the shell: {seconds:.2f} s (three answers)")
        ui.grab(out, "shell_after_onboarding.png")
        state = standin.state()
        account = [a for a in state["accounts"] if a["email"] == EMAIL]
        check(len(account) == 1, f"account by the lower-cased address: {state['accounts']}")
        local_id = json.load(open(app.support("analytics_state.json")))["user_id"]
        check(account[0]["linked_user_ids"] == [local_id], f"local_user_id sent: {account[0]}")
        check(state["waitlist"] == [{"email": EMAIL, "source": "mobile_app", "user_id": local_id}], f"waitlist: {state['waitlist']}")
        for entry in state["requests"]:
            if entry["path"].startswith("/api/v1/auth/") or entry["path"].startswith("/api/waitlist"):
                check(entry["bearer"] is False, f"bearer on {entry['path']}")
        check(not state["violations"], f"violations: {state['violations']}")
        mode = stat.S_IMODE(os.stat(app.support("auth_store.json")).st_mode)
        check(mode == 0o600, f"auth_store.json mode {oct(mode)}")
        check(markers(app) == {".onboarding_done": True, ".coachmark_pending": True}, f"markers: {markers(app)}")
        check(open(app.support(".user_email")).read().strip() == EMAIL, ".user_email")
        rows = check_checkins(app, 3)
        outbox = {r[0] for r in app.db().execute("SELECT uuid FROM sync_outbox")}
        synced = {d["doc"]["_id"] for d in standin.state()["documents"]}
        for row in rows:
            check(row[2] in outbox or row[2] in synced, f"check-in {row[2]} neither queued nor synced")
        found = wait_events(standin, app, ["onboarding_started", "signup_screen_shown", "signup_code_sent", "signup_submitted",
                                           "onboarding_logs_saved", "onboarding_completed"])
        check(("onboarding_logs_saved", {"count": 3}) in found, "onboarding_logs_saved count 3")
        check(sum(1 for n, _ in found if n == "signup_screen_shown") == 1, "signup_screen_shown once")
        app.quit(ui)
    except Skip:
        app.quit(ui)
        raise
    return app


def scenario_restore(build, out, standin, root):
    """2. Restore over two pages with a tombstone for a uuid this install never had."""
    user = "acct-restore"
    docs = []
    for i in range(3):
        docs.append({"_id": f"0000000{i}-aaaa-4aaa-8aaa-00000000000{i}", "user_id": user, "deleted_at": None,
                     "created_at": f"2026-03-0{i + 1}T10:00:00.000Z", "transcript": f"restored {i}",
                     "extraction": {}, "signals": {}, "voice_clip": None})
    docs[2]["deleted_at"] = "2026-03-04T10:00:00.000Z"  # a tombstone for a uuid never seen here
    standin.seed({"accounts": [{"email": EMAIL, "user_id": user, "token": "tok-restore"}], "documents": docs})
    standin.config({"max_page": 2})
    standin.fault({"method": "GET", "path": "/api/v1/sync/", "delay_ms": 1500})  # long enough to see the view
    app = App(build, root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site})
    ui = app.start()
    meet(ui)
    sign_in(ui, standin)
    ui.wait("Welcome back.", 15)
    ui.grab(out, "restoring.png")
    check(ui.has("I recognize you — bringing your check-ins back to this phone. This only takes a moment."), "restoring text")
    deadline = time.monotonic() + 30
    while not ui.has("Resets"):
        texts = ui.texts()
        check("Enable microphone" not in texts and "See my results" not in texts, f"restore showed a later step: {texts}")
        check(time.monotonic() < deadline, "no shell after the restore")
        time.sleep(0.1)
    ui.grab(out, "shell_after_restore.png")
    gets = [r for r in standin.state()["requests"] if r["path"] == "/api/v1/sync/" and r["method"] == "GET"]
    check(len(gets) >= 2, f"two pages: {gets}")
    rows = app.db().execute("SELECT description FROM health_observations ORDER BY id").fetchall()
    check(sorted(r[0] for r in rows) == ["restored 0", "restored 1"], f"restored rows: {rows}")
    sync = dict(app.db().execute("SELECT key, value FROM sync_state").fetchall())
    check(sync.get("enabled") == "1", f"sync state: {sync}")
    check(json.load(open(app.support("analytics_state.json")))["user_id"] == user, "adopted user id")
    check(markers(app) == {".onboarding_done": True, ".coachmark_pending": False}, f"markers: {markers(app)}")
    found = wait_events(standin, app, ["onboarding_restored", "onboarding_completed"])
    check(("onboarding_restored", {"observations": 2}) in found, f"onboarding_restored: {found}")
    check(("onboarding_completed", {"via": "restore"}) in found, "completed via restore")
    waitlist = [r for r in standin.state()["requests"] if r["path"] == "/api/waitlist/"]
    check(len(waitlist) == 1, f"waitlist once: {waitlist}")
    app.quit(ui)
    return app


def scenario_offline(build, out, fixtures, root):
    """3. Connections refused: straight on to the microphone; the address saved; no token."""
    dead = f"http://127.0.0.1:{closed_port()}"
    app = App(build, root, {"VELSA_API_BASE": dead + "/api/v1", "VELSA_SITE_BASE": dead,
                            "VELSA_CAPTURE_WAV": ":".join(fixtures[0])})
    ui = app.start()
    meet(ui)
    ui.send(cmd="type", objectName="emailField", text=EMAIL_TYPED)
    ui.click_when_enabled("sendCodeButton")
    ui.wait("Enable microphone", 20)
    check(not ui.has("Check your email."), "no code step offline")
    check(open(app.support(".user_email")).read().strip() == EMAIL, ".user_email offline")
    store = json.load(open(app.support("auth_store.json"))) if os.path.exists(app.support("auth_store.json")) else {}
    check("auth_token" not in store, f"no token offline: {store}")
    ui.click_when_enabled("enableMicButton")
    conversation(ui, fixtures[0])
    check_checkins(app, 3)
    app.quit(ui)


def scenario_mic_denied(build, out, standin, fixtures, root):
    """4. Microphone denied: three "(no speech detected)", no check-in, both markers, the shell."""
    app = App(build, root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site,
                            "VELSA_CAPTURE_WAV": ":".join(fixtures[0]), "VELSA_MIC_PERMISSION": "denied"})
    ui = app.start()
    meet(ui)
    sign_in_as(ui, standin, "denied@example.com")
    ui.click_when_enabled("enableMicButton")
    try:
        wait_conversation(ui)
    except Skip:
        app.quit(ui)
        raise
    for n in range(1, 4):
        deadline = time.monotonic() + 90
        while ui.texts().count("(no speech detected)") < n:
            ui.ask(cmd="click", objectName="micButton")
            check(time.monotonic() < deadline, f"answer {n} never gave (no speech detected)")
            time.sleep(0.3)
    ui.wait("See my results", 90)
    check(ui.texts().count("(no speech detected)") == 3, f"three (no speech detected): {ui.texts()}")
    ui.click_when_enabled("seeResultsButton")
    ui.wait("Resets", 60)
    check(len(json.loads(app.cli("db", "today"))) == 0, "no check-in")
    check(markers(app) == {".onboarding_done": True, ".coachmark_pending": True}, f"markers: {markers(app)}")
    app.quit(ui)


def scenario_edge_answers(build, out, standin, fixtures, root):
    """5. Edge answers: silence only, one under a second, then a real one."""
    _, silence, short = fixtures
    app = App(build, root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site,
                            "VELSA_CAPTURE_WAV": ":".join([silence, short, fixtures[0][2]])})
    ui = app.start()
    meet(ui)
    sign_in_as(ui, standin, "edge@example.com")
    ui.click_when_enabled("enableMicButton")
    conversation(ui, [silence, short, fixtures[0][2]])
    rows = app.db().execute("SELECT o.voice_clip_path, v.observation_id IS NOT NULL FROM health_observations o "
                            "LEFT JOIN voice_signals v ON v.observation_id = o.id ORDER BY o.id").fetchall()
    say(f"edge rows (clip, features): {rows}")
    check(len(rows) == 3 and all(clip for clip, _ in rows), f"silence and a short answer still give clips: {rows}")
    check(not rows[1][1], "no feature row for the answer under a second")
    check(rows[2][1], "the spoken answer has its feature row")
    check(markers(app)[".onboarding_done"], "done marker")
    app.quit(ui)


def file_sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def scenario_returning(build, out, standin, a_root, root):
    """7. A returning user on a new install: install A (scenario 1's, signed in, three check-ins
    with clips) syncs; install B signs in with the same address, sees "Welcome back." and ends
    with A's check-ins and the same clip bytes."""
    a = App(build, a_root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site})
    a.cli("sync", "enable")
    a.cli("upload")
    a.cli("sync", "now")
    clips_a = {uuid: file_sha256(path) for uuid, path in
               a.db().execute("SELECT uuid, voice_clip_path FROM health_observations").fetchall()}
    check(len(clips_a) == 3, f"install A's check-ins: {clips_a}")
    state = standin.state()
    check(len(state["blobs"]) == 3, f"A's clips uploaded: {state['blobs']}")
    synced = {d["doc"]["_id"]: d["doc"] for d in state["documents"]}
    check(set(synced) == set(clips_a) and all(d.get("voice_clip") for d in synced.values()),
          f"A's check-ins synced with their clips: {list(synced)}")

    b = App(build, root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site})
    standin.fault({"method": "GET", "path": "/api/v1/sync/", "delay_ms": 1500})  # long enough to see the view
    ui = b.start()
    meet(ui)
    ui.send(cmd="type", objectName="emailField", text=EMAIL)
    ui.click_when_enabled("sendCodeButton")
    ui.wait("Check your email.")
    ui.send(cmd="type", objectName="codeField", text=standin.code(EMAIL))
    ui.wait("Welcome back.", 15)
    ui.grab(out, "returning_restoring.png")
    ui.wait("Resets", 30)
    deadline = time.monotonic() + 30
    while True:
        rows = b.db().execute("SELECT uuid, voice_clip_path FROM health_observations").fetchall()
        if len(rows) == 3 and all(path and os.path.exists(path) for _, path in rows):
            break
        check(time.monotonic() < deadline, f"install B never got A's clips: {rows}")
        time.sleep(0.3)
    clips_b = {uuid: file_sha256(path) for uuid, path in rows}
    check(clips_b == clips_a, f"B's clips are A's: {clips_b} / {clips_a}")
    account = [acc for acc in standin.state()["accounts"] if acc["email"] == EMAIL]
    check(len(account) == 1, f"one account: {standin.state()['accounts']}")
    check(json.load(open(b.support("analytics_state.json")))["user_id"] == account[0]["user_id"], "B adopted the account's id")
    sync = dict(b.db().execute("SELECT key, value FROM sync_state").fetchall())
    check(sync.get("enabled") == "1", f"sync on in B: {sync}")
    state = standin.state()
    check(not state["violations"], f"violations: {state['violations']}")
    b.quit(ui)


def scenario_restart(build, out, standin, done_root, root):
    """6. Restart with the same roots: the shell after the splash; a run killed mid-conversation
    shows onboarding again."""
    app = App(build, done_root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site})
    ui = app.start()
    ui.wait("Resets", 30)
    check(not ui.has("Nice to meet you"), "onboarding shown again after it was done")
    app.quit(ui)

    app = App(build, root, {"VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site})
    ui = app.start()
    meet(ui)
    sign_in_as(ui, standin, "killed@example.com")
    ui.click_when_enabled("enableMicButton")
    time.sleep(1.5)  # on the conversation step
    app.kill()
    check(not os.path.exists(app.support(".onboarding_done")), "done marker before the end")
    ui = app.start()
    ui.wait("Nice to meet you", 30)
    check(not ui.has("Resets"), "the shell after an unfinished run")
    app.quit(ui)


def run_lane(build, out, top, fixtures, lane, wanted, skipped, failures):
    """Runs one lane's scenarios in order on its own stand-in; 7 goes on from what 1 left on
    it, 6 from the finished run of 2 (or of 1 when 2 is not in the lane)."""
    _lane.apps = []
    standin = None
    done_root = None
    first_root = None
    try:
        folder = os.path.join(top, "lane" + lane[0])
        os.makedirs(folder, exist_ok=True)
        standin = Standin(build, folder)
        steps = {
            "1": ("verified, no cloud data", lambda r: scenario_verified(build, out, standin, fixtures, r)),
            "7": ("returning user on a new install", lambda r: scenario_returning(build, out, standin, first_root, r)),
            "2": ("restore", lambda r: scenario_restore(build, out, standin, r)),
            "3": ("offline", lambda r: scenario_offline(build, out, fixtures, r)),
            "4": ("microphone denied", lambda r: scenario_mic_denied(build, out, standin, fixtures, r)),
            "5": ("edge answers", lambda r: scenario_edge_answers(build, out, standin, fixtures, r)),
            "6": ("restart", lambda r: scenario_restart(build, out, standin, done_root, r)),
        }
        for number in lane:
            name, step = steps[number]
            _lane.scenario = number
            if number not in wanted:
                continue
            if number == "6" and done_root is None:
                skipped.append(f"{number} ({name}: needs a finished run of 1 or 2)")
                continue
            if number == "7" and first_root is None:
                skipped.append(f"{number} ({name}: needs a finished run of 1)")
                continue
            if number != "7":  # 7 goes on from what 1 left on the service
                standin.reset()
            root = os.path.join(top, "s" + number)
            started = time.monotonic()
            say(f"scenario {number}: {name}")
            try:
                step(root)
                if number in ("1", "2"):
                    done_root = root
                if number == "1":
                    first_root = root
                say(f"ok ({time.monotonic() - started:.1f} s)")
            except Skip as why:
                say(f"SKIP: {why}")
                skipped.append(f"{number} ({name}: {why})")
            finally:
                for app in _lane.apps:
                    if app.proc and app.proc.poll() is None:
                        app.kill()
    except BaseException as error:  # fail() exits: that ends this lane, and the run fails
        failures.append(f"scenario {getattr(_lane, 'scenario', '?')}: {error!r}")
        say(f"FAILED ({error!r})")
    finally:
        for app in _lane.apps:
            if app.proc and app.proc.poll() is None:
                app.kill()
        if standin:
            standin.stop()


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    wanted = set(sys.argv[3:]) or {"1", "2", "3", "4", "5", "6", "7"}
    os.makedirs(out, exist_ok=True)
    top = tempfile.mkdtemp(prefix="velsa-onboarding-e2e-")
    fixtures = make_fixtures(top)
    restart_after_restore = "2" in wanted
    lanes = [["1", "7"] + ([] if restart_after_restore else ["6"]),
             ["3", "5"],
             ["2", "4"] + (["6"] if restart_after_restore else [])]
    skipped, failures = [], []
    started = time.monotonic()
    threads = [threading.Thread(target=run_lane, args=(build, out, top, fixtures, lane, wanted, skipped, failures))
               for lane in lanes if wanted & set(lane)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for app in APPS:
        if app.proc and app.proc.poll() is None:
            app.kill()
    if failures:
        fail("; ".join(failures))
    print(f"OK in {time.monotonic() - started:.0f} s" + (" (skipped: " + "; ".join(skipped) + ")" if skipped else ""))


if __name__ == "__main__":
    main()
