#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A manual run of a check-in whose microphone changes under it, in the running app under Xvfb
# with a sound server of its own (PulseAudio with null sinks: speech is played into "room", which
# the microphones hear). The chosen "Desk Microphone" is removed mid-check-in:
#  - "monitor": only a monitor of an output takes its place; the check-in ends as a stopped
#    microphone, saved up to that moment (screenshots of the notice and of Today's card);
#  - "another": "USB Headset Microphone" takes over; the check-in goes on and the panel says so
#    (screenshots of the compact and the expanded panel, down to the smallest window), then ends
#    as usual.
# Prints the log lines that name the devices, the stored clip's length and the card's texts.
#   tools/e2e/checkin_input_change_shots.py BUILD_DIR OUT_DIR
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checkin_e2e as e2e  # noqa: E402
from e2e_support import XvfbApp  # noqa: E402

DESK = "Desk Microphone"
HEADSET = "USB Headset Microphone"


def pactl(env, *args):
    return e2e.run(["pactl", *args], env=env).strip()


def start_server(env):
    server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=room rate=16000"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    e2e.wait_until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 10,
                   lambda: "the sound server did not come up")
    return server


def microphone(env, name, description):
    return pactl(env, "load-module", "module-remap-source", "master=room.monitor", "source_name=" + name,
                 f"source_properties='device.description=\"{description}\"'")


def clip_ms(build, env, path):
    wav = path + ".wav"
    e2e.run([os.path.join(build, "tools", "velsa-cli"), "decode", path, wav], env=env)
    return (os.path.getsize(wav) - 44) // 32


def scenario(build, out, name):
    root = tempfile.mkdtemp(prefix=f"velsa-mic-{name}-")
    speech = e2e.make_speech(root)
    app = XvfbApp(build, out, root)
    env = app.env
    env.pop("VELSA_CAPTURE_WAV", None)
    e2e.seed_baseline(build, env, root, speech)
    support = env["VELSA_APP_SUPPORT_DIR"]
    open(os.path.join(support, ".onboarding_done"), "w").close()
    server = start_server(env)
    desk = microphone(env, "desk_mic", DESK)
    if name == "monitor":
        pactl(env, "load-module", "module-null-sink", "sink_name=speakers", "rate=16000",
              "sink_properties='device.description=\"Speakers\"'")
        pactl(env, "set-default-source", "speakers.monitor")
    else:
        microphone(env, "headset_mic", HEADSET)
        pactl(env, "set-default-source", "headset_mic")
    with open(os.path.join(support, "mic_input.json"), "w") as f:
        json.dump({"id": "desk_mic", "label": DESK}, f)
    player = None
    try:
        ui = app.start()
        ui.send(cmd="waitFor", text="Today", ms=20000)
        host = e2e.Host(os.path.join(support, "velsa_host.sock"))
        host.call("start")
        ui.send(cmd="waitFor", text="Listening", ms=30000)
        player = subprocess.Popen(["paplay", "--device=room", speech], env=env)
        time.sleep(9 if name == "monitor" else 4)
        pactl(env, "unload-module", desk)
        if name == "monitor":
            stopped = "The microphone stopped. Your check-in was saved up to that moment."
            ui.send(cmd="waitFor", text=stopped, ms=15000)
            time.sleep(0.5)
            app.shot("monitor_stopped")
            ui.send(cmd="click", objectName="overlayDismiss")
            ui.send(cmd="waitFor", text="Dismiss", ms=10000)
            time.sleep(0.8)
            app.shot("monitor_today")
            print("today:", ui.texts())
        else:
            notice = "Now listening through " + HEADSET
            ui.send(cmd="waitFor", text=notice, ms=15000)
            time.sleep(0.6)
            app.shot("another_compact")
            ui.send(cmd="click", objectName="expandMonitoring")
            ui.send(cmd="waitFor", text="Markers refresh with each 10 second voice window.", ms=5000)
            time.sleep(1.2)
            app.shot("another_expanded")
            print("expanded:", ui.texts())
            for w, h in ((360, 640), (360, 560)):
                app.size(w, h)
                time.sleep(0.6)
                app.shot(f"another_expanded_{w}x{h}")
            ui.send(cmd="click", objectName="collapseMonitoring")
            time.sleep(6)
            host.call("stop")
            ui.send(cmd="waitFor", text="Got it — thank you", ms=30000)
            e2e.wait_gone(ui, "Got it — thank you", 10)
            time.sleep(0.8)
            print("today:", ui.texts())
    finally:
        if player:
            player.kill()
        app.stop()
        server.terminate()
        server.wait(timeout=10)
    log = open(os.path.join(root, "app.log")).read()
    print(name + " log:", [line for line in log.splitlines() if DESK in line or "[capture]" in line])
    db = sqlite3.connect(os.path.join(support, "quorvane_poc.db"))
    path, = db.execute("SELECT voice_clip_path FROM health_observations ORDER BY id DESC LIMIT 1").fetchone()
    print(name + f": clip {clip_ms(build, env, path)} ms")


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    scenario(build, out, "monitor")
    scenario(build, out, "another")


if __name__ == "__main__":
    main()
