#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Keyboard screenshots of the main shell's screens under Xvfb, at the window's minimum size and
# at 1920x1080: real key presses (xdotool) open each screen, sheet, dialog and overlay, and each
# PNG shows where the focus went as it opened. The automation dump checks the focused control
# and what a screen reader reads. Three app runs per size: a history (Today, the cards, note,
# check-in page, archive, settings, a check-in and one the host starts over an open page), a
# failing microphone, and a first run (empty Today, coach mark). Then, at the smallest window,
# a check-in the host starts over each sheet, dialog and layer (the compact panel above it,
# End by key or by mouse, the layer back as it was), and the coach mark after the priming sheet
# closed by Esc, "Maybe later" or "Enable", by key and by mouse.
#   tools/e2e/shell_keyboard_shots.py BUILD_DIR OUT_DIR [layers]   (layers: only the latter)
# Needs xvfb-run, xdotool, espeak-ng and sox. Exit code 1 on the first failed check.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from checkin_e2e import Host
from e2e_support import check, fail
from keyboard_shots import MIN_H, MIN_W, App, seed

SIZES = [(MIN_W, MIN_H), (1920, 1080)]


class BigApp(App):
    """The app on a display that holds a 1920x1080 window."""

    screen = "1920x1200x24"


def focused_item(ui):
    return next((i for i in ui.items() if i.get("control") and i["focused"]), None)


def focused_object(ui):
    item = focused_item(ui)
    return item["objectName"] if item else None


def expect_focus(ui, name, where, seconds=6.0):
    deadline = time.monotonic() + seconds
    while ui.focused() != name and time.monotonic() < deadline:
        time.sleep(0.1)
    controls = [(i["objectName"], i["name"]) for i in ui.items() if i.get("control")]
    check(ui.focused() == name, f"{where}: the focus is on {ui.focused()!r}, not {name!r}; controls {controls}")


def expect_object(ui, object_name, where, seconds=6.0):
    deadline = time.monotonic() + seconds
    while focused_object(ui) != object_name and time.monotonic() < deadline:
        time.sleep(0.1)
    controls = [(i["objectName"], i["name"], i["focused"]) for i in ui.items() if i.get("control")]
    check(focused_object(ui) == object_name, f"{where}: the focus is on {focused_object(ui)!r}, not {object_name}; controls {controls}")


def tab_to_object(app, ui, object_name, most=40):
    for _ in range(most):
        if focused_object(ui) == object_name:
            return
        app.key("Tab", settle=0.12)
    fail(f"Tab never reached {object_name}; focus on {focused_object(ui)!r}")


def heard(ui):
    texts = []
    for i in ui.items():
        said = i["name"] or i["text"]
        if not texts or texts[-1] != said:
            texts.append(said)
    return texts


def ring_on(app):
    # The ring shows once a key has been pressed: Tab there and back.
    app.key("Tab", "shift+Tab", settle=0.3)


class Run:
    def __init__(self, build, out, tag, size, extra=None, history=True, coachmark=False, snackbar=False):
        self.root = tempfile.mkdtemp(prefix="velsa-shell-keys-", dir=os.environ.get("TMPDIR"))
        self.app = BigApp(build, out, self.root)
        self.tag = tag
        self.size = size
        if history or extra is None:
            speech = os.path.join(self.root, "speech.wav")
            subprocess.run(["espeak-ng", "-w", os.path.join(self.root, "raw.wav"),
                            "Good morning. I slept fairly well and I feel ready for a long day of meetings and a walk at lunch."], check=True)
            subprocess.run(["sox", os.path.join(self.root, "raw.wav"), "-r", "16000", "-c", "1", "-b", "16", speech, "pad", "0.5", "0.5", "repeat", "3"],
                           check=True)
            if history:
                clip = speech
                if snackbar:  # a clip in the app's own format, which plays through the playback cache
                    clip = os.path.join(self.root, "speech.opus")
                    subprocess.run([os.path.join(build, "tools", "velsa-cli"), "encode", speech, clip], env=self.app.env, check=True,
                                   capture_output=True)
                seed(build, self.app.env, self.root, clip)
            self.app.env["VELSA_CAPTURE_WAV"] = speech
        self.app.env.update(extra or {})
        support = self.app.env["VELSA_APP_SUPPORT_DIR"]
        open(os.path.join(support, ".onboarding_done"), "w").close()
        if coachmark:
            open(os.path.join(support, ".coachmark_pending"), "w").close()
        if snackbar:
            open(os.path.join(self.app.env["VELSA_TEMP_DIR"], "opus_playback_cache"), "w").close()

    def shot(self, name):
        self.app.shot(f"{self.tag}-{name}")

    def __enter__(self):
        self.ui = self.app.start()
        deadline = time.monotonic() + 30
        # The socket answers before the window is made; the priming sheet may hide Today at once.
        while not any(self._shows(text) for text in ("Today", "One quiet reminder a day.", "Got it")):
            check(time.monotonic() < deadline, "Today never showed")
            time.sleep(0.3)
        self.app.size(*self.size)
        self.app.xdo("windowfocus", "--sync", self.app.window())  # no window manager: give it the input focus
        self.host = Host(os.path.join(self.app.env["VELSA_APP_SUPPORT_DIR"], "velsa_host.sock"))
        time.sleep(1.5)
        return self

    def _shows(self, text):
        self.ui.stream.write(json.dumps({"cmd": "waitFor", "text": text, "ms": 100}) + "\n")
        self.ui.stream.flush()
        return json.loads(self.ui.stream.readline()).get("ok", False)

    def __exit__(self, *exc):
        self.app.stop()


def history_tour(r):
    app, ui = r.app, r.ui
    if "One quiet reminder a day." in ui.texts():
        r.shot("01-priming")
        # Below the fold of the smallest window until a key is pressed.
        ring_on(app)
        expect_focus(ui, "Enable", "priming sheet")
        r.shot("01b-priming-enable")
        app.key("Escape", settle=1.0)
    expect_focus(ui, "Check in", "Today")
    ring_on(app)
    r.shot("02-today-mic")

    # A card: its clip button (the ring clear of "Voice clip"), its delete bar and dialog.
    tab_to_object(app, ui, "clipPlayButton")
    r.shot("03-card-clip-button")
    tab_to_object(app, ui, "deleteButton")
    r.shot("04-card-delete")
    app.key("Return", settle=0.6)
    check(focused_object(ui) == "confirmBarCancel", f"the delete bar opened on {focused_object(ui)!r}")
    r.shot("05-card-delete-bar")
    app.key("Tab", "Return", settle=1.0)
    ui.send(cmd="waitFor", text="This permanently deletes the recording and everything read from it, on this device and "
                                  "from your backup. It cannot be undone.", ms=5000)
    expect_focus(ui, "Cancel", "delete dialog")
    said = heard(ui)
    check(said[:2] == ["Delete this check-in?", said[1]] and said[2:4] == ["Cancel", "Delete"], f"the dialog reads {said}")
    r.shot("06-delete-checkin-dialog")
    app.key("Return", settle=1.2)  # the first Enter keeps it
    check(focused_object(ui) == "deleteButton", f"after Cancel the focus is on {focused_object(ui)!r}")

    # The note sheet: the field has the focus; Enter is a new line, Tab moves on.
    tab_to_object(app, ui, "addNoteButton")
    app.key("Return", settle=1.0)
    ui.send(cmd="waitFor", text="Cancel", ms=5000)
    field = focused_item(ui)
    check(field is not None and field["name"] == "Add a note", f"the note sheet opened on {field}")
    check(field.get("description") == "Enter starts a new line. Ctrl+Enter saves the note.", f"the field's hint: {field}")
    r.shot("07-note-sheet")
    app.xdo("type", "--delay", "30", "Slept badly,")
    app.key("Return")
    app.xdo("type", "--delay", "30", "big meeting at 2.")
    app.key("Tab", settle=0.3)
    check(focused_object(ui) == "noteCancel" or ui.focused() == "Cancel", f"Tab left the field for {ui.focused()!r}")
    r.shot("08-note-sheet-tab-out")
    app.key("shift+Tab", "ctrl+Return", settle=1.2)
    expect_focus(ui, "Add note", "after saving the note")

    # A check-in's page opens on its clip.
    tab_to_object(app, ui, "openCheckIn")
    app.key("Return", settle=1.5)
    ui.send(cmd="waitFor", text="How you sounded", ms=10000)
    check(focused_object(ui) == "clipPlayButton" or "play" in (ui.focused() or "").lower(), f"the check-in page opened on {ui.focused()!r}")
    r.shot("09-snapshot-play")
    for _ in range(40):  # a gauge's header, named with its band
        if (ui.focused() or "").startswith("Stress, "):
            break
        app.key("Tab", settle=0.12)
    check((ui.focused() or "").startswith("Stress, "), f"no gauge header named with its band; focus on {ui.focused()!r}")
    print("gauge:", ui.focused())
    r.shot("10-snapshot-gauge")
    app.key("Escape", settle=1.2)
    ui.send(cmd="waitFor", text="Today", ms=5000)

    # The archive opens on its newest check-in.
    tab_to_object(app, ui, "archivePill")
    app.key("Return", settle=1.5)
    expect_object(ui, "openCheckIn", "archive")
    r.shot("11-archive")
    app.key("Escape", settle=1.2)

    # Settings opens on Cloud sync; Delete account's dialog on Cancel.
    tab_to_object(app, ui, "settingsButton")
    app.key("Return", settle=1.5)
    ui.send(cmd="waitFor", text="Cloud sync", ms=5000)
    expect_focus(ui, "Cloud sync", "Settings")
    r.shot("12-settings")
    for _ in range(40):
        if ui.focused() == "Delete account":
            break
        app.key("Tab", settle=0.12)
    r.shot("13-settings-delete-account")
    app.key("Return", settle=1.0)
    ui.send(cmd="waitFor", text="Delete your account?", ms=5000)
    expect_focus(ui, "Cancel", "account dialog")
    said = heard(ui)
    check(said[0] == "Delete your account?" and said[-2:] == ["Cancel", "Delete everything"], f"the account dialog reads {said}")
    r.shot("14-delete-account-dialog")
    app.key("Return", settle=1.2)
    expect_focus(ui, "Delete account", "after the account dialog")
    app.key("Escape", settle=1.2)
    expect_focus(ui, "Settings", "back on Today")

    # A check-in by keyboard: Enter on the microphone, End has the focus.
    tab_to_object(app, ui, "micButton")
    app.key("Return", settle=0.1)
    ui.send(cmd="waitFor", text="Listening", ms=20000)
    time.sleep(1.0)
    expect_focus(ui, "End", "listening")
    r.shot("15-overlay-listening-end")
    tab_to_object(app, ui, "expandMonitoring")
    app.key("Return", settle=1.2)
    ui.send(cmd="waitFor", text="Markers refresh with each 10 second voice window.", ms=5000)
    r.shot("16-overlay-expanded")
    app.key("Escape", settle=1.0)
    check("Markers refresh with each 10 second voice window." not in ui.texts(), "Esc did not collapse the panel")
    deadline = time.monotonic() + 40
    while ui.texts().count("Waiting") == 3:
        check(time.monotonic() < deadline, "no voice window was scored")
        time.sleep(0.5)
    tab_to_object(app, ui, "endCompact")
    app.key("Return", settle=0.1)
    ui.send(cmd="waitFor", text="Got it — thank you", ms=30000)
    expect_focus(ui, "Close", "Got it")
    r.shot("17-overlay-captured")
    app.key("Escape", settle=1.5)
    check("Got it — thank you" not in ui.texts(), "Esc did not close Got it")
    expect_focus(ui, "Check in", "after the check-in")

    # The host starts one while a check-in's page is open: panel and End above the page.
    tab_to_object(app, ui, "openCheckIn")
    app.key("Return", settle=1.5)
    ui.send(cmd="waitFor", text="How you sounded", ms=10000)
    before = ui.focused()
    r.host.call("start")
    ui.send(cmd="waitFor", text="Listening", ms=20000)
    time.sleep(1.5)
    expect_focus(ui, "End", "host start over the check-in page")
    check("How you sounded" not in heard(ui), "the page is read under the overlay")
    r.shot("18-host-start-over-snapshot")
    time.sleep(6)
    app.key("Return", settle=0.1)
    ui.send(cmd="waitFor", text="Got it — thank you", ms=30000)
    app.key("Escape", settle=1.5)
    ui.send(cmd="waitFor", text="How you sounded", ms=5000)
    expect_focus(ui, before, "back on the check-in page")
    r.shot("19-snapshot-after-host-checkin")


def error_tour(r):
    app, ui = r.app, r.ui
    expect_focus(ui, "Check in", "Today")
    app.key("Return", settle=0.3)
    ui.send(cmd="waitFor", text="Something held it back", ms=20000)
    time.sleep(0.8)
    expect_focus(ui, "Close", "start error")
    r.shot("20-overlay-error")
    app.key("Escape", settle=1.5)
    check("Something held it back" not in ui.texts(), "Esc did not close the error")
    expect_focus(ui, "Check in", "after the error")


def first_run_tour(r):
    app, ui = r.app, r.ui
    ui.send(cmd="waitFor", text="Got it", ms=10000)
    time.sleep(0.8)
    expect_focus(ui, "Got it", "coach mark")
    ring_on(app)
    r.shot("21-coachmark")
    app.key("Return", settle=1.2)
    expect_focus(ui, "Check in", "after the coach mark")
    if "One quiet reminder a day." in ui.texts():
        app.key("Escape", settle=1.0)
    r.shot("22-today-empty")


def recording(r):
    return r.host.seen("recordingState")[-1:] == [True]


def host_checkin_over(r, name, beneath, by_mouse=False):
    """The host starts a check-in over what is open: the compact panel alone is seen and read,
    End focused, Esc changes nothing; End (a key or a click) ends it, and the window and what
    was open come back."""
    app, ui = r.app, r.ui
    before = ui.focused()
    r.host.call("start")
    ui.send(cmd="waitFor", text="Listening", ms=20000)
    time.sleep(1.2)  # the panel fades in and the window goes compact
    expect_focus(ui, "End", f"host start over {name}")
    said = heard(ui)
    check(beneath not in said, f"{name} is read under the check-in: {said}")
    r.shot(f"{name}-1-checkin")
    app.key("Escape", settle=0.5)
    check(recording(r) and "Listening" in ui.texts(), f"Esc ended the check-in over {name}")
    check(ui.focused() == "End", f"Esc moved the focus over {name} to {ui.focused()!r}")
    if by_mouse:
        end = next(i for i in ui.items() if i["objectName"] == "endCompact")
        app.xdo("mousemove", "--window", app.window(), str(int(end["x"] + end["w"] / 2)), str(int(end["y"] + end["h"] / 2)))
        app.xdo("click", "1")
    else:
        app.key("Return", settle=0.1)
    deadline = time.monotonic() + 30
    while recording(r):
        check(time.monotonic() < deadline, f"End did not end the check-in over {name}")
        time.sleep(0.1)
    time.sleep(1.5)
    return before


def layers_tour(r):
    app, ui = r.app, r.ui
    # The priming sheet of a start with a history.
    ui.send(cmd="waitFor", text="One quiet reminder a day.", ms=10000)
    ring_on(app)
    expect_focus(ui, "Enable", "priming sheet")
    r.shot("30-priming")
    host_checkin_over(r, "30-priming", "One quiet reminder a day.", by_mouse=True)
    check("One quiet reminder a day." in heard(ui), "the priming sheet did not come back")
    expect_focus(ui, "Enable", "the priming sheet after the check-in")
    r.shot("30-priming-2-after")
    app.key("Escape", settle=1.0)
    expect_focus(ui, "Check in", "Today")

    # The note sheet with a note typed.
    tab_to_object(app, ui, "addNoteButton")
    app.key("Return", settle=1.0)
    expect_focus(ui, "Add a note", "note sheet")
    app.type("Slept badly, big meeting at 2.")
    r.shot("31-note")
    host_checkin_over(r, "31-note", "A private note for context. Only you see it.")
    expect_focus(ui, "Add a note", "the note sheet after the check-in")
    app.type(" Better now.")
    r.shot("31-note-2-after")
    app.key("Escape", settle=1.0)

    # The check-in's deletion dialog: cancelled, the check-in kept.
    tab_to_object(app, ui, "deleteButton")
    app.key("Return", "Tab", "Return", settle=1.0)
    expect_focus(ui, "Cancel", "delete dialog")
    r.shot("32-delete-dialog")
    host_checkin_over(r, "32-delete-dialog", "Delete this check-in?", by_mouse=True)
    check("Delete this check-in?" not in ui.texts(), "the deletion dialog is still up after the check-in")
    expect_object(ui, "deleteButton", "after the deletion dialog and the check-in")
    r.shot("32-delete-dialog-2-after")

    # The compare picker (today has two check-ins or more).
    if any(i["objectName"] == "compareCheckIns" for i in ui.items()):
        compare_picker(r)

    # The account's deletion dialog: cancelled, nothing deleted.
    tab_to_object(app, ui, "settingsButton")
    app.key("Return", settle=1.5)
    ui.send(cmd="waitFor", text="Cloud sync", ms=5000)
    for _ in range(40):
        if ui.focused() == "Delete account":
            break
        app.key("Tab", settle=0.12)
    app.key("Return", settle=1.0)
    ui.send(cmd="waitFor", text="Delete your account?", ms=5000)
    r.shot("34-account-dialog")
    host_checkin_over(r, "34-account-dialog", "Delete your account?")
    check("Delete your account?" not in ui.texts(), "the account dialog is still up after the check-in")
    expect_focus(ui, "Delete account", "after the account dialog and the check-in")
    r.shot("34-account-dialog-2-after")


def compare_picker(r):
    app, ui = r.app, r.ui
    tab_to_object(app, ui, "compareCheckIns")
    app.key("Return", settle=1.5)
    for _ in range(40):
        if (ui.focused() or "").startswith("Change Before"):
            break
        app.key("Tab", settle=0.12)
    check((ui.focused() or "").startswith("Change Before"), f"Tab never reached the Before card; focus on {ui.focused()!r}")
    app.key("Return", settle=1.0)
    ui.send(cmd="waitFor", text='Select "Before" check-in', ms=5000)
    picker_focus = ui.focused()
    r.shot("33-compare-picker")
    host_checkin_over(r, "33-compare-picker", 'Select "Before" check-in')
    check('Select "Before" check-in' in ui.texts(), "the picker did not come back")
    expect_focus(ui, picker_focus, "the picker after the check-in")
    r.shot("33-compare-picker-2-after")
    app.key("Escape", settle=1.0)
    app.key("Escape", settle=1.2)
    ui.send(cmd="waitFor", text="Today", ms=5000)


def snackbar_tour(r):
    """A snackbar (a clip that cannot be played) under a check-in the host starts."""
    app, ui = r.app, r.ui
    if "One quiet reminder a day." in ui.texts():
        app.key("Escape", settle=1.0)
    tab_to_object(app, ui, "clipPlayButton")
    app.key("Return", settle=0.3)
    ui.send(cmd="waitFor", text=SNACK, ms=5000)
    check(SNACK in ui.texts(), "no snackbar for the clip that cannot be played")
    r.shot("35-snackbar")
    host_checkin_over(r, "35-snackbar", SNACK, by_mouse=True)
    check(SNACK in ui.texts(), "the snackbar did not wait under the check-in")
    r.shot("35-snackbar-2-after")


SNACK = "Cannot play — the playback cache folder cannot be used."


def coachmark_checkin_tour(r):
    app, ui = r.app, r.ui
    ui.send(cmd="waitFor", text="Got it", ms=10000)
    time.sleep(0.8)
    expect_focus(ui, "Got it", "coach mark")
    ring_on(app)
    r.shot("36-coachmark")
    host_checkin_over(r, "36-coachmark", "This is the whole app")
    check("This is the whole app" in heard(ui), "the coach mark did not come back")
    expect_focus(ui, "Got it", "the coach mark after the check-in")
    r.shot("36-coachmark-2-after")


def coachmark_after_priming(r, how):
    """A first start with a history: the priming sheet over the coach mark, closed `how`."""
    app, ui = r.app, r.ui
    ui.send(cmd="waitFor", text="One quiet reminder a day.", ms=10000)
    time.sleep(1.5)  # the coach mark opens under the sheet; the user reads the sheet
    check("This is the whole app" not in heard(ui), "the coach mark is read under the priming sheet")
    button = {"later": "Maybe later", "enable": "Enable"}.get(how.split("-")[0])
    if button is None:
        app.key("Escape", settle=1.2)
    elif how.endswith("mouse"):
        item = next(i for i in ui.items() if i.get("control") and i["name"] == button)
        app.xdo("mousemove", "--window", app.window(), str(int(item["x"] + item["w"] / 2)), str(int(item["y"] + item["h"] / 2)))
        app.xdo("click", "1")
        time.sleep(1.2)
    else:
        for _ in range(10):
            if ui.focused() == button:
                break
            app.key("Tab", settle=0.12)
        check(ui.focused() == button, f"Tab never reached {button!r}")
        app.key("Return", settle=1.2)
    ui.send(cmd="waitFor", text="This is the whole app", ms=5000)
    time.sleep(0.8)
    said = heard(ui)
    check("This is the whole app" in said and "Got it" in said, f"the coach mark after the sheet ({how}) reads {said}")
    expect_focus(ui, "Got it", f"the coach mark after the sheet ({how})")
    r.shot(f"37-coachmark-after-priming-{how}")


def layer_runs(build, out):
    size = (MIN_W, MIN_H)
    with Run(build, out, "layers", size) as r:
        layers_tour(r)
    # A clip that cannot be played: its folder is a file, so the play button says so.
    with Run(build, out, "layers", size, snackbar=True) as r:
        snackbar_tour(r)
    with Run(build, out, "layers", size, history=False, coachmark=True) as r:
        coachmark_checkin_tour(r)
    for how in ("esc", "later-key", "later-mouse", "enable-key", "enable-mouse"):
        with Run(build, out, "layers", size, coachmark=True) as r:
            coachmark_after_priming(r, how)


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("xvfb-run", "xdotool", "espeak-ng", "sox"):
        if not shutil.which(tool):
            print(f"SKIP: no {tool}")
            return
    os.makedirs(out, exist_ok=True)
    if sys.argv[3:] == ["layers"]:
        layer_runs(build, out)
        print("ok:", sorted(os.listdir(out)))
        return
    for w, h in SIZES:
        tag = f"{w}x{h}"
        with Run(build, out, tag, (w, h)) as r:
            history_tour(r)
        with Run(build, out, tag, (w, h), history=False, extra={"VELSA_CAPTURE_WAV": "/nonexistent/capture.wav"}) as r:
            error_tour(r)
        with Run(build, out, tag, (w, h), history=False, coachmark=True) as r:
            first_run_tour(r)
    layer_runs(build, out)
    print("ok:", sorted(os.listdir(out)))


if __name__ == "__main__":
    main()
