#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs every velsa-cli command of two builds on the same inputs and compares what they print.

usage: tools/dev/compare_cli.py OLD_CLI NEW_CLI [WORK_DIR]

Each command runs in the same folders for both programs, over a fresh copy of one seeded store
(`NEW_CLI seed`: NEW_CLI is a developer build) and the same files: real speech from
pocketsphinx-testdata, the fixtures in tests/fixtures/. Compared: the exit code, stdout, stderr
and the files a command writes. The cloud is off (VELSA_API_BASE empty), there is no sound server
nor session bus, and the clock starts at a fixed time. A command whose output differs between two
runs of OLD_CLI (an elapsed time, a random id, the wall clock) must agree wherever those two runs
agree, word for word and number for number, and is marked so. Also compares the --help listing, every COMMAND --help, --version and both manual pages.
Prints one line a command and exits 1 when any differs.
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys

old_cli, new_cli = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
work = os.path.realpath(sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.environ.get("TMPDIR", "/tmp"), "velsa-compare-cli"))
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
fixtures = os.path.join(root, "tests", "fixtures")
librivox = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-"
now = "2026-03-01T08:30:00Z"

shutil.rmtree(work, ignore_errors=True)
inputs, template, run_dir, out_dir = (os.path.join(work, d) for d in ("inputs", "template", "run", "out"))
for d in (inputs, template, out_dir):
    os.makedirs(d)

env = {
    "PATH": "/usr/bin:/bin", "HOME": os.path.join(run_dir, "home"), "LANG": "C.UTF-8", "TZ": "Europe/Berlin",
    "VELSA_APP_SUPPORT_DIR": os.path.join(run_dir, "support"), "VELSA_DOCUMENTS_DIR": os.path.join(run_dir, "documents"),
    "VELSA_TEMP_DIR": os.path.join(run_dir, "temp"), "XDG_RUNTIME_DIR": os.path.join(run_dir, "xdg"),
    "VELSA_API_BASE": "", "VELSA_NOW": now, "QT_QPA_PLATFORM": "offscreen",
}


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


# Inputs: three readings (one of them 16 s), an 8-kHz stereo copy, a clip container.
speech = os.path.join(inputs, "speech.wav")
sh("sox", librivox + "0870.wav", librivox + "0890.wav", librivox + "0920.wav", speech)
sh("sox", librivox + "0880.wav", "-r", "8000", "-c", "2", os.path.join(inputs, "stereo8k.wav"))
shutil.copy(librivox + "0930.wav", os.path.join(inputs, "other.wav"))
seed_doc = os.path.join(inputs, "seed.json")
with open(seed_doc, "w") as f:
    sh("/usr/bin/python3", os.path.join(root, "tools", "dev", "seed_dashboard.py"), "full", now, stdout=f)


def fresh_run_dir():
    shutil.rmtree(run_dir, ignore_errors=True)
    shutil.copytree(template, run_dir, symlinks=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)


# The seeded store every command starts from.
shutil.rmtree(template)
os.makedirs(template)
fresh_run_dir()
os.makedirs(env["HOME"], exist_ok=True)
seeded = subprocess.run([new_cli, "seed", seed_doc], env=env, capture_output=True, text=True)
if seeded.returncode != 0:
    sys.exit("seed failed: " + seeded.stderr)
subprocess.run([new_cli, "checkin", speech, "--speed", "0"], env=env, capture_output=True, check=True)
shutil.rmtree(template)
shutil.copytree(run_dir, template, symlinks=True)
ids = json.loads(seeded.stdout)
first_id = str((ids.get("ids") if isinstance(ids, dict) else ids)[0]) if ids else "1"

o = lambda name: os.path.join(out_dir, name)  # noqa: E731  a file a command writes
i = lambda name: os.path.join(inputs, name)  # noqa: E731
fx = lambda name: os.path.join(fixtures, name)  # noqa: E731
commands = [
    ["--version"], ["--help"], ["help"], ["--bogus"], ["frob"], [],
    ["--manual", "velsa-cli"], ["--manual", "velsa"],
    ["affect", speech], ["analyze", speech], ["analyze", speech, "--no-affect"], ["analyze", i("stereo8k.wav")],
    ["analyze", i("missing.wav")], ["analyze", "-x", speech],
    ["auth", "request", "a@example.com"], ["auth", "verify", "a@example.com", "123456"], ["signup", "a@example.com"],
    ["canonical", speech, o("canonical.f32")],
    ["checkin", i("other.wav"), "--speed", "0"], ["session", i("other.wav"), "--speed", "0"],
    ["session", i("other.wav"), "--speed", "0", "--stats"],
    ["clip-key", "Breathe in slowly."], ["clip-key", "--", "--not an option"], ["cue-manifest"],
    ["crash", "boom"], ["track", "app_open", "--props", '{"a": 1}', "--count", "2"], ["flush"],
    ["db", "open"], ["db", "today"], ["db"],
    ["encode", speech, o("speech.opus")], ["decode", o("missing.opus"), o("bad.wav")], ["decode", fx("cli/frames.json"), o("bad.wav")],
    ["embed", speech], ["similarity", speech, i("other.wav")], ["enroll", speech, i("other.wav")],
    ["vad", speech],
    ["delete-account"], ["download"], ["upload"], ["pull"], ["restore", "uid-1"], ["push-voiceprint"],
    ["sync", "status"], ["sync", "enable"], ["sync", "now"], ["sync", "disable"],
    ["grounding", "tap", "begin", "tap4", "tap", "stop", "begin", "tap7", "tap8", "tap"],
    ["timeline", "box", "begin", "3", "7.5", "10", "30", "stop", "40"], ["timeline", "pmr", "--fps", "60"],
    ["timeline", "nope", "begin"],
    ["insights", "source"], ["insights", "days"], ["insights", "hours", "7", "energy,stress"], ["insights", "matrix"],
    ["insights", "recovery", "7"], ["insights", "triage"], ["insights", "spark", "energy"],
    ["insights", "chart", "zone", "energy", "7"], ["insights", "chart", "hour", "7", "energy"],
    ["insights", "chart", "matrix"], ["insights", "chart", "recbar", "7"],
    ["insights", "detail", "stress"], ["insights", "detail", "energy", "--cycle", "week"], ["insights", "compare"],
    ["insights", "compare", "--width", "360", "--now", now],
    ["insights-shot", o("dashboard.png"), "--size", "430x1200"], ["insights-shot", o("dashboard7.png"), "--zone-range", "7", "--scroll", "400"],
    ["reset-shot", o("resets.png"), "ResetsPage", "--size", "400x800"],
    ["reset-shot", o("player.png"), "ResetPlayerPage", "--exercise", "box", "--seconds", "12"],
    ["reset-shot", o("grounding.png"), "ResetGroundingPage", "--taps", "3"],
    ["reset-visual", "orb", "--level", "0.5", "--out", o("orb.png")],
    ["reset-visual", "rings", "--level", "0.3", "--side", "200", "--edge", "4", "--reduce-motion", "--out", o("rings.png")],
    ["interventions", "backfill"], ["interventions", "previews"],
    ["qualify", "--duration-ms", "60000", fx("cli/frames.json")],
    ["qualify", "--duration-ms", "60000", fx("cli/frames.json"), "--previous", fx("cli/previous.json")],
    ["recommend", fx("cli/energy_only.json"), "--time", "2026-03-01T08:30:00"],
    ["notify-fire", "--observation-id", first_id, "--body", "hello"],
    ["onboarding", "orb", "320"], ["onboarding", "conversation", "--denied"],
    ["onboarding", "conversation", "--answer", i("other.wav")],
    ["onboarding", "finish", "energy=" + i("other.wav"), "mood="],
    ["persona", "lines"], ["persona", "key", "Hello there."],
    ["readout", first_id], ["readout", "999999"],
    ["reminders"], ["reminders", "--permission", "granted"], ["reminders", "mark-prompted"],
    ["score", "--snapshot", fx("scoring/snapshot_moved.json"), "--baseline", fx("scoring/baseline_bundle.json")],
    ["sound"], ["trend", "energy"], ["trend", "stress", "--cycle", "month"],
    ["seed", seed_doc],
]
# Every command's usage, and an option it does not take.
listing = subprocess.run([new_cli, "--help"], capture_output=True, text=True).stdout
names = []
for line in listing.split("\n"):
    m = re.match(r"^  (\S+)", line)
    if m and m.group(1) not in names:
        names.append(m.group(1))
for words in (["onboarding", "finish"],):
    names.append(" ".join(words))
for name in names:
    commands.append(name.split() + ["--help"])
    commands.append(name.split() + ["x", "--bogus"])

# Outputs as words and numbers: where two runs of the old program differ (an id, the wall clock,
# an elapsed time), the new one may differ too; everywhere else it must say the same.
token = re.compile(r"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|\d+)")


# The app's clock starts at `now` and runs on: an epoch-milliseconds instant within minutes of it
# is the running clock, which the faster program reads a little earlier.
now_ms = int(datetime.datetime.fromisoformat(now.replace("Z", "+00:00")).timestamp() * 1000)


iso_instant = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z")


def running_clock(m):
    at = datetime.datetime.fromisoformat(m.group(0).replace("Z", "+00:00")).timestamp() * 1000
    return "<clock>" if abs(at - now_ms) < 600000 else m.group(0)


# What `session --stats` measures of its own run (stalls, CPU, wall time) is timing, not output.
run_stats = re.compile(r'"stats": \{[^{}]*\}')


def words(data):
    text = iso_instant.sub(running_clock, data.decode("utf-8", "replace"))
    text = run_stats.sub(lambda m: re.sub(r"-?\d+(\.\d+)?", "<measured>", m.group(0)), text)
    return ["<clock>" if t.isdigit() and len(t) == 13 and abs(int(t) - now_ms) < 600000 else t
            for t in token.split(text)]


def varying_only(first, second, new):
    """Whether `new` equals `first` wherever `first` and `second` agree (None: their shapes differ)."""
    a, b, c = (words(x) for x in (first, second, new))
    if not len(a) == len(b) == len(c):
        return None
    return all(x == z for x, y, z in zip(a, b, c) if x == y)


def run(cli, args):
    fresh_run_dir()
    shutil.rmtree(out_dir)
    os.makedirs(out_dir)
    p = subprocess.run([cli] + args, env=env, capture_output=True, timeout=600)
    written = {}
    for name in sorted(os.listdir(out_dir)):
        with open(os.path.join(out_dir, name), "rb") as f:
            written[name] = f.read()
    return {"exit": p.returncode, "stdout": p.stdout, "stderr": p.stderr, "files": written}


differ = 0
for args in commands:
    label = " ".join(args) or "(no arguments)"
    a, b = run(old_cli, args), run(new_cli, args)
    if a == b:
        print(f"same     {label}")
        continue
    a2 = run(old_cli, args)
    if a["exit"] == a2["exit"] == b["exit"]:
        texts = [varying_only(a[k], a2[k], b[k]) for k in ("stdout", "stderr")]
        files_alike = sorted(a["files"]) == sorted(b["files"]) and all(
            a["files"][f] != a2["files"].get(f) or a["files"][f] == b["files"][f] for f in a["files"])
        if all(texts) and files_alike:
            print(f"same*    {label}   (but for what varies between two runs of the old program: ids, times)")
            continue
    differ += 1
    print(f"DIFFERS  {label}")
    for key in ("exit", "stdout", "stderr"):
        if a[key] != b[key]:
            print(f"    {key}: old {a[key]!r:.300}\n    {key}: new {b[key]!r:.300}")
    if a["files"] != b["files"]:
        print(f"    files: old {sorted(a['files'])} new {sorted(b['files'])} (contents differ where the names agree)")
print(f"{len(commands)} command lines, {differ} differ")
sys.exit(1 if differ else 0)
