#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Keyboard and window-size screenshots of the real app under Xvfb: real key presses (xdotool)
# move focus through Today, the snapshot, the dashboard, a reset and settings, with a PNG of
# every state; then every screen at the window's minimum size. The automation dump checks
# what a screen reader would read (nothing under a modal layer, no control without a name).
#   tools/e2e/keyboard_shots.py BUILD_DIR OUT_DIR
# Needs xvfb-run and xdotool. Exit code 1 on the first failed check.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone

from e2e_support import Automation, XvfbApp, check, fail

MIN_W, MIN_H = 360, 560  # Theme.windowMinWidth / windowMinHeight


class Keys(Automation):
    """The automation socket with what a keyboard user meets: names, the focused control."""

    def items(self):
        return self.send(cmd="dump")["items"]

    def texts(self):
        return [i["text"] or i["name"] for i in self.items()]

    def focused(self):
        for i in self.items():
            if i.get("control") and i["focused"]:
                return i["name"]
        return None

    def unnamed(self):
        return [f'{i["role"]} {i["objectName"]}' for i in self.items() if i.get("control") and not i["name"].strip()]


def seed(build, env, root, clip):
    # The clips are the speech the microphone later hears: the speaker gate enrols on them.
    now = datetime.now(timezone.utc)
    rows = []
    for day in range(0, 12):
        for hour in (0, 5):
            at = now - timedelta(days=day, hours=hour, minutes=10)
            stress = 40 + (day * 7 + hour * 3) % 35
            frames = [{"t": t * 10000, "m": {"stress": stress + t * 4, "energy": 55 - t * 3, "fatigue": 40 + t, "confidence": 60 - t,
                                            "breathing": 50, "articulation": 52, "vocal_strain": 35 + t}, "cov": 1.0}
                      for t in range(4)]
            rows.append({"reported_at": at.strftime("%Y-%m-%dT%H:%M:%S.000Z"), "clip": clip, "frames": frames,
                         "voice_signals": {"duration_ms": 40000, "speech_ms": 32000, "f0_mean_hz": 170.0 + day, "word_count": 0}})
    path = os.path.join(root, "seed.json")
    with open(path, "w") as f:
        json.dump({"checkins": rows}, f)
    subprocess.run([os.path.join(build, "tools", "velsa-cli"), "seed", path], env=env, check=True, capture_output=True)


class App(XvfbApp):
    automation = Keys

    def __init__(self, build, out, root):
        super().__init__(build, out, root)
        self.env["VELSA_API_BASE"] = ""


def tab_to(app, ui, name, most=40):
    for _ in range(most):
        if ui.focused() == name:
            return
        app.key("Tab", settle=0.12)
    fail(f"Tab never reached {name!r}; focus on {ui.focused()!r}")


def no_unnamed(ui, screen):
    check(ui.unnamed() == [], f"{screen}: controls without a name: {ui.unnamed()}")


def shows(ui, text):
    ui.stream.write(json.dumps({"cmd": "waitFor", "text": text, "ms": 100}) + "\n")
    ui.stream.flush()
    return json.loads(ui.stream.readline()).get("ok", False)


def keyboard_tour(app, ui):
    # The priming sheet of a first start may hide Today from the first frames.
    deadline = time.monotonic() + 30
    while not shows(ui, "Today") and not shows(ui, "One quiet reminder a day."):
        check(time.monotonic() < deadline, "Today never showed")
        time.sleep(0.3)
    time.sleep(1.5)
    if "One quiet reminder a day." in ui.texts():  # the priming sheet of a first start
        texts = ui.texts()
        check("Dashboard" not in texts, f"Today is read under the priming sheet: {texts}")
        app.key("Tab", "shift+Tab", settle=0.3)  # it opens on Enable: the ring shows once a key is pressed
        app.shot("kb-00-priming-sheet-focus")
        app.key("Escape", settle=1.0)
        check("One quiet reminder a day." not in ui.texts(), "Esc did not close the priming sheet")
    app.shot("kb-01-today")
    check(ui.focused() == "Check in", f"Today opened on {ui.focused()!r}")
    order = []
    for _ in range(5):
        app.key("Tab", settle=0.15)
        order.append(ui.focused())
    check(order[:4] == ["Resets", "Dashboard", "All", "Settings"], f"Today's Tab order: {order}")
    app.shot("kb-02-today-focus-compare" if order[4] == "Compare check-ins" else "kb-02-today-focus-5th")
    no_unnamed(ui, "Today")
    tab_to(app, ui, next(i["name"] for i in ui.items() if i["objectName"] == "openCheckIn"))
    app.shot("kb-03-today-focus-card")
    app.key("Return", settle=1.2)
    ui.send(cmd="waitFor", text="How you sounded", ms=10000)
    app.shot("kb-04-snapshot")
    no_unnamed(ui, "snapshot")
    tab_to(app, ui, "Yes")
    app.shot("kb-05-snapshot-focus-yes")
    app.key("Return", settle=0.5)
    app.shot("kb-06-snapshot-yes-chosen")
    app.key("Escape", settle=1.0)
    ui.send(cmd="waitFor", text="Today", ms=5000)
    check("How you sounded" not in ui.texts(), "Esc did not leave the snapshot")

    tab_to(app, ui, "Dashboard")
    app.key("Return", settle=1.5)
    ui.send(cmd="waitFor", text="You", ms=10000)
    app.shot("kb-07-dashboard")
    no_unnamed(ui, "dashboard")
    tab_to(app, ui, "Confidence")
    app.shot("kb-08-dashboard-focus-chip")
    app.key("Return", settle=0.5)
    tab_to(app, ui, "7 days")
    app.shot("kb-09-dashboard-focus-range")
    app.key("Return", settle=0.5)
    seven = next(i for i in ui.items() if i.get("control") and i["focused"])
    check(seven["name"] == "7 days" and seven["checked"], f"Enter did not choose the 7-day range: {seven}")
    app.shot("kb-09b-dashboard-range-chosen")
    app.key("Escape", settle=1.0)
    check("Dashboard" in ui.texts() and "You" not in ui.texts(), "Esc did not leave the dashboard")

    tab_to(app, ui, "Resets")
    app.key("Return", settle=1.0)
    ui.send(cmd="waitFor", text="Breathe", ms=5000)
    no_unnamed(ui, "resets")
    tab_to(app, ui, "Physiological sigh. 1:30, fastest reset.")
    app.shot("kb-10-resets-focus-row")
    app.key("Return", settle=1.2)
    ui.send(cmd="waitFor", text="Begin", ms=5000)
    tab_to(app, ui, "Begin")
    app.shot("kb-11-reset-focus-begin")
    app.key("Return", settle=1.0)
    app.shot("kb-12-reset-running")
    app.key("Escape", settle=1.2)
    ui.send(cmd="waitFor", text="Breathe", ms=5000)

    tab_to(app, ui, "Today")
    app.key("Return", settle=1.0)
    tab_to(app, ui, "Settings")
    app.key("Return", settle=1.2)
    ui.send(cmd="waitFor", text="Cloud sync", ms=5000)
    no_unnamed(ui, "settings")
    tab_to(app, ui, "Automatic updates")
    app.shot("kb-13-settings-focus-switch")
    app.key("Return", settle=0.5)
    app.shot("kb-14-settings-switch-toggled")
    tab_to(app, ui, "Delete account")
    app.key("Return", settle=1.0)
    ui.send(cmd="waitFor", text="Delete your account?", ms=5000)
    texts = ui.texts()
    check("Cloud sync" not in texts, f"the settings page is read under the dialog: {texts}")
    check(ui.focused() == "Cancel", f"the dialog opened on {ui.focused()!r}")
    app.shot("kb-15-settings-dialog-focus")
    app.key("Escape", settle=1.0)
    check("Delete your account?" not in ui.texts() and "Cloud sync" in ui.texts(), "Esc did not close the dialog")
    app.key("Escape", settle=1.0)
    ui.send(cmd="waitFor", text="Today", ms=5000)


def checkin_overlay(app, ui):
    # The microphone by keyboard; the capture is a spoken WAV. Compact panel, then expanded
    # (the window at its full size again), Esc collapses, End saves.
    tab_to(app, ui, "Check in")
    app.key("Return", settle=0.2)
    ui.send(cmd="waitFor", text="Listening", ms=20000)
    time.sleep(1.0)
    texts = ui.texts()
    check("Dashboard" not in texts and "Resets" not in texts, f"the shell is read under the check-in overlay: {texts}")
    no_unnamed(ui, "check-in overlay")
    app.key("Tab", settle=0.3)
    app.shot("ov-01-compact-focus")
    ui.send(cmd="click", objectName="expandMonitoring")
    ui.send(cmd="waitFor", text="Markers refresh with each 10 second voice window.", ms=5000)
    time.sleep(1.0)
    app.shot("ov-02-expanded")
    tab_to(app, ui, "End")  # pinned under the markers, in view at the minimum size too
    app.shot("ov-02b-expanded-focus-end")
    app.key("Escape", settle=1.0)
    check("Markers refresh with each 10 second voice window." not in ui.texts(), "Esc did not collapse the panel")
    app.shot("ov-03-collapsed-by-esc")
    deadline = time.monotonic() + 40  # a check-in saves once a window is scored
    while ui.texts().count("Waiting") == 3:
        check(time.monotonic() < deadline, "no voice window was scored")
        time.sleep(0.5)
    tab_to(app, ui, "End")
    app.key("Return", settle=0.2)
    ui.send(cmd="waitFor", text="Got it — thank you", ms=30000)
    app.shot("ov-04-captured")
    time.sleep(2.0)
    geo = app.xdo("getwindowgeometry", app.window())
    check(f"{MIN_W}x{MIN_H}" in geo, f"compact mode did not give back the window: {geo}")


def onboarding(build, out, root):
    app = App(build, out, root)
    ui = app.start()
    try:
        ui.send(cmd="waitFor", text="Velsa", ms=20000)
        app.size(MIN_W, MIN_H)
        app.shot("min-12-first-screen")
        # The greeting's voice needs a sound device before the screen's button comes alive: the
        # later screens are in tools/e2e/onboarding_e2e.py, run with one.
        ui.send(cmd="waitFor", text="Nice to meet you", ms=30000)
        time.sleep(1.0)
        app.shot("min-13-meet")
        no_unnamed(ui, "meet")
    finally:
        app.stop()


def minimum_size(app, ui):
    # Xvfb has no window manager to hold the minimum: read the hint the window gives one.
    if shutil.which("xprop"):
        hints = subprocess.run(["xprop", "-id", app.window(), "WM_NORMAL_HINTS"], capture_output=True, text=True,
                               env=dict(app.env, DISPLAY=app.display, XAUTHORITY=app.xauth)).stdout
        check(f"minimum size: {MIN_W} by {MIN_H}" in hints, f"no minimum size hint: {hints}")
    app.size(MIN_W, MIN_H)
    shots = [("min-01-today", None), ("min-02-archive", "archivePill"), ("min-03-settings", "settingsButton")]
    for name, click in shots:
        if click:
            ui.send(cmd="click", objectName=click)
            time.sleep(1.2)
        app.shot(name)
        if click:
            app.key("Escape", settle=1.0)
    ui.send(cmd="click", objectName="dashboardPill")
    time.sleep(1.5)
    app.shot("min-04-dashboard")
    ui.send(cmd="scroll", objectName="dashboardList", by=700)
    time.sleep(0.5)
    app.shot("min-05-dashboard-scrolled")
    app.key("Escape", settle=1.0)
    opener = next(i["name"] for i in ui.items() if i["objectName"] == "openCheckIn")
    tab_to(app, ui, opener)
    app.key("Return", settle=1.5)
    app.shot("min-06-snapshot")
    ui.send(cmd="scroll", objectName="snapshotScroll", by=500)
    time.sleep(0.4)
    app.shot("min-07-snapshot-scrolled")
    gauge = next((i for i in ui.items() if i["objectName"] == "" and i.get("control") and i["name"].startswith("Stress")), None)
    if gauge:
        tab_to(app, ui, gauge["name"])
        app.key("Return", settle=0.6)
        tab_to(app, ui, "See the full pattern")
        app.key("Return", settle=1.5)
        app.shot("min-08-detail")
        app.key("Escape", settle=1.0)
    app.key("Escape", settle=1.0)
    ui.send(cmd="click", objectName="compareCheckIns")
    time.sleep(1.5)
    app.shot("min-09-compare")
    app.key("Escape", settle=1.0)
    ui.send(cmd="click", objectName="tabResets")
    time.sleep(1.0)
    app.shot("min-10-resets")
    ui.send(cmd="click", objectName="resetRow_box")
    time.sleep(1.2)
    ui.send(cmd="click", text="Begin")
    time.sleep(2.5)
    app.shot("min-11-reset-running")
    app.key("Escape", settle=1.0)


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("xvfb-run", "xdotool"):
        if not shutil.which(tool):
            print(f"SKIP: no {tool}")
            return
    os.makedirs(out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="velsa-keys-")
    app = App(build, out, root)
    speech = os.path.join(root, "speech.wav")
    subprocess.run(["espeak-ng", "-w", os.path.join(root, "raw.wav"),
                    "Good morning. I slept fairly well and I feel ready for a long day of meetings and a walk at lunch."], check=True)
    subprocess.run(["sox", os.path.join(root, "raw.wav"), "-r", "16000", "-c", "1", "-b", "16", speech, "pad", "0.5", "0.5", "repeat", "3"], check=True)
    seed(build, app.env, root, speech)
    open(os.path.join(app.env["VELSA_APP_SUPPORT_DIR"], ".onboarding_done"), "w").close()
    app.env["VELSA_CAPTURE_WAV"] = speech
    ui = app.start()
    try:
        keyboard_tour(app, ui)
        minimum_size(app, ui)
        checkin_overlay(app, ui)
    finally:
        app.stop()
    onboarding(build, out, tempfile.mkdtemp(prefix="velsa-keys-"))
    print("ok:", sorted(os.listdir(out)))


if __name__ == "__main__":
    main()
