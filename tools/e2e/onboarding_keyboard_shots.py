#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The first run by keyboard alone, in the real app under Xvfb, at the smallest window (360 x 560)
# and at 1920 x 1080: real key presses (xdotool) from the splash to the shell, with a PNG of every
# scene and state (focus rings shown by a Tab where the scene has one control), and the returning
# account's "Welcome back." view. The cloud stand-in (a child process on a free loopback port)
# mails the code; the persona is silent (an empty asset folder) and VELSA_TIME_SCALE shortens the
# scene waits; the answers are spoken WAVs streamed as the microphone. At each step the focused
# control is read from the automation dump, as a screen reader would.
#   tools/e2e/onboarding_keyboard_shots.py BUILD_DIR OUT_DIR
# Needs xvfb-run, xdotool, espeak-ng and sox. Exit code 1 on the first failed check.
import os
import shutil
import sys
import tempfile
import time

from e2e_support import Automation, XvfbApp, check, fail
from onboarding_e2e import Standin, make_fixtures, wav_seconds

SIZES = [(360, 560), (1920, 1080)]
EMAIL = "ana@example.com"


class Ui(Automation):
    def items(self):
        return self.send(cmd="dump")["items"]

    def texts(self):
        return [i["text"] for i in self.items() if i["text"]]

    def focused(self):
        for i in self.items():
            if i.get("control") and i["focused"]:
                return i["name"]
        return None

    def item(self, object_name):
        return next((i for i in self.items() if i["objectName"] == object_name), None)

    def wait(self, text, seconds=30):
        self.send(cmd="waitFor", text=text, ms=int(seconds * 1000))


class App(XvfbApp):
    screen = "1920x1080x24"
    automation = Ui

    def __init__(self, build, out, root, standin, extra):
        super().__init__(build, out, root, folders=("support", "documents", "temp", "run", "assets"))
        self.env.update({"VELSA_ASSETS_DIR": os.path.join(root, "assets"), "VELSA_TIME_SCALE": "0.1",
                         "VELSA_API_BASE": standin.api, "VELSA_SITE_BASE": standin.site})
        self.env.update(extra)

    def key(self, *keys, settle=0.3):
        super().key(*keys, settle=settle)


def expect_focus(ui, name, where):
    deadline = time.monotonic() + 10
    while ui.focused() != name:
        check(time.monotonic() < deadline, f"{where}: focus on {ui.focused()!r}, not {name!r}")
        time.sleep(0.1)


def wait_enabled(ui, object_name, seconds=60):
    deadline = time.monotonic() + seconds
    while True:
        item = ui.item(object_name)
        if item and item["enabled"]:
            return
        check(time.monotonic() < deadline, f"{object_name} never became enabled")
        time.sleep(0.1)


def first_run(build, out, root, standin, clips, tag):
    w, h = tag
    s = f"{w}x{h}"
    app = App(build, out, root, standin, {"VELSA_CAPTURE_WAV": ":".join(clips)})
    ui = app.start()
    try:
        app.size(w, h)
        ui.wait("Notices what you don't.", 20)
        time.sleep(0.9)  # past the entrance
        app.shot(f"{s}-01-splash")

        ui.wait("Hi — I'm Kivo.", 30)
        app.shot(f"{s}-02-meet-speaking")
        wait_enabled(ui, "meetNextButton")
        time.sleep(0.6)  # the button's fade-in
        expect_focus(ui, "Nice to meet you", "meet")
        app.shot(f"{s}-03-meet-ready")
        app.key("Tab")  # the only control: the ring shows on it
        expect_focus(ui, "Nice to meet you", "meet after Tab")
        app.shot(f"{s}-04-meet-ring")
        app.key("Return", settle=0.8)

        ui.wait("Where can I reach you?")
        expect_focus(ui, "Email address", "e-mail step")
        app.shot(f"{s}-05-email-empty")
        app.type(EMAIL)
        app.shot(f"{s}-06-email-typed")
        app.key("Tab")
        expect_focus(ui, "Send me a code", "Tab from the e-mail field")
        app.shot(f"{s}-07-email-send-ring")
        app.key("shift+Tab")
        expect_focus(ui, "Email address", "Shift+Tab back to the e-mail field")
        check(ui.item("emailField") is not None, "the e-mail field")
        app.shot(f"{s}-08-email-field-ring")
        app.key("Return", settle=0.8)

        ui.wait("Check your email.")
        expect_focus(ui, "Verification code", "code step")
        app.shot(f"{s}-09-code-empty")
        app.key("shift+Tab")
        expect_focus(ui, "Use another email", "Shift+Tab from the code field")
        app.shot(f"{s}-10-code-back-ring")
        app.key("Tab")
        expect_focus(ui, "Verification code", "Tab back to the code field")
        app.shot(f"{s}-11-code-field-ring")
        app.type("123")
        app.shot(f"{s}-12-code-three-digits")
        code = standin.code(EMAIL)
        wrong = "111" if code == "123000" else "000"
        app.type(wrong, settle=0.2)
        ui.wait("That code didn't work. Check it and try again.", 15)
        time.sleep(0.4)
        expect_focus(ui, "Verification code", "code field after a wrong code")
        app.shot(f"{s}-13-code-error")
        app.type(code, settle=0.2)

        ui.wait("Enable microphone", 20)
        time.sleep(0.6)
        expect_focus(ui, "Enable microphone", "microphone scene")
        app.shot(f"{s}-14-mic")
        app.key("Tab")
        app.shot(f"{s}-15-mic-ring")
        app.key("Return", settle=0.2)

        ui.wait("Kivo", 15)
        for n, clip in enumerate(clips, 1):
            ui.wait("Tap and answer out loud", 40)
            expect_focus(ui, "Answer", f"question {n}")
            if n == 1:
                app.shot(f"{s}-16-convo-question")
                app.key("Tab")  # the ring on the microphone
                app.shot(f"{s}-17-convo-mic-ring")
            app.key("Return", settle=0.2)
            ui.wait("Listening… tap when you're done", 10)
            expect_focus(ui, "Stop answering", f"answer {n}")
            if n == 1:
                app.shot(f"{s}-18-convo-listening")
            time.sleep(wav_seconds(clip) + 0.6)
            app.key("Return", settle=0.5)
        ui.wait("See my results", 60)
        time.sleep(0.5)
        expect_focus(ui, "See my results", "the conversation's end")
        app.shot(f"{s}-19-convo-done")
        app.key("Tab")
        app.shot(f"{s}-20-convo-results-ring")
        app.key("Return", settle=0.1)
        app.shot(f"{s}-21-processing")
        ui.wait("Resets", 60)
        time.sleep(1.0)
        app.shot(f"{s}-22-shell")
    finally:
        app.stop()


def restoring(build, out, root, standin, tag):
    w, h = tag
    s = f"{w}x{h}"
    user = "acct-back-" + s
    email = f"back{w}@example.com"
    standin.seed({"accounts": [{"email": email, "user_id": user, "token": "tok-" + user}],
                  "documents": [{"_id": "00000001-aaaa-4aaa-8aaa-000000000001", "user_id": user, "deleted_at": None,
                                 "created_at": "2026-03-01T10:00:00.000Z", "transcript": "", "extraction": {}, "signals": {},
                                 "voice_clip": None}]})
    standin.fault({"method": "GET", "path": "/api/v1/sync/", "delay_ms": 3000})
    app = App(build, out, root, standin, {})
    ui = app.start()
    try:
        app.size(w, h)
        wait_enabled(ui, "meetNextButton", 60)
        app.key("Return", settle=0.8)
        ui.wait("Where can I reach you?")
        app.type(email)
        app.key("Return", settle=0.8)
        ui.wait("Check your email.")
        app.type(standin.code(email), settle=0.1)
        ui.wait("Welcome back.", 15)
        time.sleep(0.5)
        app.shot(f"{s}-23-welcome-back")
        ui.wait("Resets", 30)
    finally:
        app.stop()


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("xvfb-run", "xdotool", "espeak-ng", "sox"):
        if not shutil.which(tool):
            print(f"SKIP: no {tool}")
            return
    os.makedirs(out, exist_ok=True)
    top = tempfile.mkdtemp(prefix="velsa-onboarding-keys-")
    clips, _, _ = make_fixtures(top)
    standin = Standin(build, top)
    try:
        for size in SIZES:
            standin.reset()
            first_run(build, out, os.path.join(top, f"first-{size[0]}"), standin, clips, size)
            standin.reset()
            restoring(build, out, os.path.join(top, f"back-{size[0]}"), standin, size)
    finally:
        standin.stop()
    print("ok:", sorted(os.listdir(out)))


if __name__ == "__main__":
    main()
