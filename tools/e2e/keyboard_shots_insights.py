#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The insights and resets screens by keyboard under Xvfb, at the window's minimum size and at
# 1920x1080: real key presses (xdotool) through the dashboard's chip rows, the compare page and
# its picker, the dimension detail page, the resets tab, a timed reset and the grounding reset,
# with a PNG of every state. The automation dump is read as a screen reader's view: every chart
# is heard by its one-sentence summary (written to OUT_DIR/summaries-WxH.txt), a focused chip
# lies wholly inside its row, and no control goes without a name.
#   tools/e2e/keyboard_shots_insights.py BUILD_DIR OUT_DIR
# Needs xvfb-run and xdotool. Exit code 1 on the first failed check.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone

from e2e_support import check, fail
from keyboard_shots import App, no_unnamed, tab_to

SIZES = [(360, 560), (1920, 1080)]


class BigScreenApp(App):
    """The app on an Xvfb screen large enough for a 1920x1080 window."""

    screen = "1920x1200x24"


def seed(build, env, root):
    # Three weeks of check-ins, three a day, with days well above and below the usual run, so
    # the zone chart labels its out-of-band days and the hour chart has several hours. The voice
    # features are the compare fixture's, scaled by the same swing, so the dimensions move too.
    fixture = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "fixtures", "insights", "compare_three_checkins.json")
    with open(fixture) as f:
        base = json.load(f)["checkins"][1]["voice_signals"]
    now = datetime.now(timezone.utc)
    rows = []
    for day in range(0, 21):
        for hour in (0, 3, 6):
            at = now - timedelta(days=day, hours=hour, minutes=5)
            swing = [0, 14, -12, 3, 22, -5, 8, -18, 2, 11][day % 10]
            stress = 50 + swing + hour * 3
            frames = [{"t": t * 10000, "m": {"stress": stress + t * 3, "energy": 58 - swing // 2 - hour * 2 - t * 2, "fatigue": 42 + swing // 3 + t,
                                            "confidence": 62 - swing // 2 + hour * 2 - t, "breathing": 52 + (day % 4) * 3 - hour, "articulation": 55 + t,
                                            "vocal_strain": 36 + swing // 4 + t}, "cov": 1.0}
                      for t in range(4)]
            rows.append({"reported_at": at.strftime("%Y-%m-%dT%H:%M:%S.000Z"), "frames": frames,
                         "description": "Slept badly, big meeting at two, then a long walk after lunch to clear my head." if hour == 3 else "",
                         "voice_signals": scaled(base, 1 + 0.008 * (swing + hour * 2))})
    path = os.path.join(root, "seed.json")
    with open(path, "w") as f:
        json.dump({"checkins": rows}, f)
    subprocess.run([os.path.join(build, "tools", "velsa-cli"), "seed", path], env=env, check=True, capture_output=True)


def scaled(signals, factor):
    return {k: (v * factor if isinstance(v, float) else v) for k, v in signals.items()}


def close_priming(app, ui):
    # The reminder priming sheet of a first start may cover Today before its list is read.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        texts = ui.texts()
        if "One quiet reminder a day." in texts:
            app.key("Escape", settle=1.0)
            break
        if "Today" in texts:
            time.sleep(1.5)
            if "One quiet reminder a day." in ui.texts():
                app.key("Escape", settle=1.0)
            break
        time.sleep(0.1)
    ui.send(cmd="waitFor", text="Today", ms=20000)


def item(ui, **match):
    for i in ui.items():
        if all(i.get(k) == v for k, v in match.items()):
            return i
    return None


def focused_item(ui):
    for i in ui.items():
        if i.get("control") and i["focused"]:
            return i
    return None


def chart_names(ui):
    return [(i["role"], i["name"]) for i in ui.items() if i["role"] in ("Chart", "Graphic") and i["name"]]


def dashboard(app, ui, tag, summaries):
    tab_to(app, ui, "Dashboard")
    app.key("Return", settle=1.5)
    ui.send(cmd="waitFor", text="You", ms=10000)
    check(ui.focused() == "Back", f"the dashboard opened with the focus on {ui.focused()!r}")
    app.shot(f"{tag}-dash-01-top-focus-back")
    no_unnamed(ui, "dashboard")
    # The chip rows span the column, as wide as the title above the dials.
    column = item(ui, objectName="triageTitle")
    check(column is not None, "no triage title on the dashboard")
    for row, last in (("zoneChips", "Breathing"), ("hourChips", "Vocal strain")):
        tab_to(app, ui, last)
        chip = focused_item(ui)
        check(chip["x"] >= column["x"] - 0.5 and chip["x"] + chip["w"] <= column["x"] + column["w"] + 0.5,
              f"the focused {last} chip is cut off: {chip} in {column}")
        app.shot(f"{tag}-dash-02-{row}-focus-{chip_key(last)}")
        app.key("Return", settle=0.6)
        app.shot(f"{tag}-dash-03-{row}-{chip_key(last)}-chosen")
    for chart in ("zoneChart", "hourChart", "recoveryChart", "matrixChart"):
        scroll_into_view(ui, "dashboardList", chart)
        app.shot(f"{tag}-dash-04-{chart}")
        for role, name in chart_names(ui):
            if (role, name) not in summaries:
                summaries.append((role, name))
    app.key("Escape", settle=1.2)
    ui.send(cmd="waitFor", text="Today", ms=5000)


def scroll_into_view(ui, flickable, object_name, top=64):
    # Brings the item's top to `top` (under the page's bar), from the top of the list down.
    ui.send(cmd="scroll", objectName=flickable, y=0)
    time.sleep(0.3)
    for _ in range(20):
        found = item(ui, objectName=object_name)
        if found:
            ui.send(cmd="scroll", objectName=flickable, by=found["y"] - top)
            time.sleep(0.5)
            return
        ui.send(cmd="scroll", objectName=flickable, by=300)
        time.sleep(0.3)
    fail(f"{object_name} never came into view")


def chip_key(name):
    return {"Breathing": "breathing", "Vocal strain": "vocal_strain"}[name]


def compare(app, ui, tag, summaries):
    tab_to(app, ui, "Compare check-ins")
    app.key("Return", settle=1.5)
    ui.send(cmd="waitFor", text="Compare check-ins", ms=5000)
    time.sleep(0.8)
    check((ui.focused() or "").startswith("Change Before"), f"the compare page opened with the focus on {ui.focused()!r}")
    app.shot(f"{tag}-cmp-01-focus-before")
    no_unnamed(ui, "compare")
    rows = [i["name"] for i in ui.items() if i["role"] == "StaticText" and i["name"] and not i["text"]]
    summaries.append(("compare rows", "; ".join(rows)))
    app.key("Return", settle=1.0)
    check('Select "Before" check-in' in ui.texts(), "Enter did not open the Before picker")
    app.shot(f"{tag}-cmp-02-picker-focus-chosen")
    app.key("Down", settle=0.4)
    app.shot(f"{tag}-cmp-03-picker-down")
    picked = ui.focused()
    app.key("Return", settle=1.5)
    app.shot(f"{tag}-cmp-04-picked")
    check((ui.focused() or "").startswith("Change Before"), f"after the pick the focus is on {ui.focused()!r} (picked {picked!r})")
    ui.send(cmd="scroll", objectName="compareScroll", by=400)
    time.sleep(0.4)
    app.shot(f"{tag}-cmp-05-scrolled")
    app.key("Escape", settle=1.2)


def detail(app, ui, tag, summaries):
    ui.send(cmd="push", page="DimensionDetailPage", props={"dimensionKey": "stress"})
    time.sleep(2.0)
    check(ui.focused() == "Back", f"the detail page opened with the focus on {ui.focused()!r}")
    app.shot(f"{tag}-det-01-top")
    no_unnamed(ui, "detail")
    for role, name in chart_names(ui):
        summaries.append((role, name))
    tab_to(app, ui, "Week")
    app.key("Return", settle=1.5)
    app.shot(f"{tag}-det-02-week")
    ui.send(cmd="scroll", objectName="detailList", by=600)
    time.sleep(0.5)
    app.shot(f"{tag}-det-03-scrolled")
    for role, name in chart_names(ui):
        if (role, name) not in summaries:
            summaries.append((role, name))
    app.key("Escape", settle=1.2)


def resets(app, ui, tag):
    tab_to(app, ui, "Resets")
    app.key("Return", settle=1.2)
    ui.send(cmd="waitFor", text="Breathe", ms=5000)
    time.sleep(0.4)
    sigh = "Physiological sigh. 1:30, fastest reset."
    check(ui.focused() == sigh, f"the resets tab opened with the focus on {ui.focused()!r}")
    app.shot(f"{tag}-res-01-focus-first")
    no_unnamed(ui, "resets")
    ui.send(cmd="scroll", objectName="resetsScroll", by=2000)
    time.sleep(0.4)
    app.shot(f"{tag}-res-02-bottom")
    ui.send(cmd="scroll", objectName="resetsScroll", y=0)
    time.sleep(0.3)
    app.key("Return", settle=1.5)
    check(ui.focused() == "Begin", f"the player opened with the focus on {ui.focused()!r}")
    app.shot(f"{tag}-res-03-player-focus-begin")
    app.key("Return", settle=3.0)
    app.shot(f"{tag}-res-04-player-running")
    app.key("Escape", settle=1.5)
    check(ui.focused() == sigh, f"after Esc the focus is on {ui.focused()!r}")
    ground = "5-4-3-2-1 grounding. ~2 min, anxiety spiral."
    tab_to(app, ui, ground)
    app.key("Return", settle=1.5)
    app.shot(f"{tag}-res-05-grounding-focus-begin")
    app.key("Return", settle=0.8)
    check(ui.focused().startswith("5 things you can see"), f"the grounding run has the focus on {ui.focused()!r}")
    app.shot(f"{tag}-res-06-grounding-running")
    app.key(*(["Return"] * 7), settle=0.6)
    app.shot(f"{tag}-res-07-grounding-halfway")
    app.key(*(["Return"] * 8), settle=1.0)
    ui.send(cmd="waitFor", text="Tell me how you feel now", ms=5000)
    app.shot(f"{tag}-res-08-grounding-done")
    tab_to(app, ui, "Back to resets")
    app.shot(f"{tag}-res-09-done-focus-back")
    app.key("Return", settle=1.5)
    check(ui.focused() == ground, f"back from grounding the focus is on {ui.focused()!r}")
    tab_to(app, ui, "Today")
    app.key("Return", settle=1.0)


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("xvfb-run", "xdotool"):
        if not shutil.which(tool):
            print(f"SKIP: no {tool}")
            return
    os.makedirs(out, exist_ok=True)
    for w, h in SIZES:
        root = tempfile.mkdtemp(prefix="velsa-insight-keys-")
        app = BigScreenApp(build, out, root)
        seed(build, app.env, root)
        open(os.path.join(app.env["VELSA_APP_SUPPORT_DIR"], ".onboarding_done"), "w").close()
        ui = app.start()
        tag = f"{w}x{h}"
        summaries = []
        try:
            close_priming(app, ui)
            app.size(w, h)
            time.sleep(1.5)
            app.shot(f"{tag}-today")
            dashboard(app, ui, tag, summaries)
            compare(app, ui, tag, summaries)
            detail(app, ui, tag, summaries)
            resets(app, ui, tag)
        finally:
            app.stop()
        with open(os.path.join(out, f"summaries-{tag}.txt"), "w") as f:
            for role, name in summaries:
                f.write(f"{role}: {name}\n")
    print("ok:", sorted(os.listdir(out)))


if __name__ == "__main__":
    main()
