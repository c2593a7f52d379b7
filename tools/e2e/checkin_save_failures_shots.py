#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A manual run (as root: it mounts small tmpfs folders) of the check-in overlay's save failures in
# the running app under Xvfb: the documents folder full (saved without its recording), the
# application-support folder full (not saved) and a damaged store (not saved). Each one is filled
# or damaged while the check-in listens; a screenshot of the error phase lands in OUT_DIR.
#   tools/e2e/checkin_save_failures_shots.py BUILD_DIR OUT_DIR
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checkin_e2e as e2e  # noqa: E402


def fill(folder):
    """Takes every free byte of the folder's file system."""
    subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(folder, "filler"), "bs=4k"], capture_output=True)


def tmpfs(path, size):
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", path], check=True)
    return path


def scenario(build, out, name, prepare, during, expect):
    root = tempfile.mkdtemp(prefix=f"velsa-save-{name}-")
    speech = e2e.make_speech(root)
    auto = os.path.join(root, "auto.sock")
    env = e2e.app_env(root, {"VELSA_CAPTURE_WAV": speech, "VELSA_AUTOMATION": auto})
    mounts = prepare(env)
    open(os.path.join(env["VELSA_APP_SUPPORT_DIR"], ".onboarding_done"), "w").close()
    app = e2e.start_app(build, env)
    try:
        ui = e2e.Automation(auto)
        ui.send(cmd="waitFor", text="Today", ms=20000)
        host = e2e.Host(os.path.join(env["VELSA_APP_SUPPORT_DIR"], "velsa_host.sock"))
        host.call("start")
        ui.send(cmd="waitFor", text="Listening", ms=30000)
        time.sleep(3)
        during(env)
        time.sleep(3)
        host.call("stop")
        ui.send(cmd="waitFor", text=expect, ms=30000)
        time.sleep(0.5)
        ui.send(cmd="grab", file=os.path.join(out, name + ".png"))
        time.sleep(3)
        if expect not in ui.texts():
            e2e.fail(f"{expect!r} went away before it was dismissed")
        ui.send(cmd="click", objectName="overlayDismiss")
        ui.send(cmd="waitFor", text="Dismiss", ms=10000)
        if expect not in ui.texts():
            e2e.fail(f"Today does not show {expect!r}")
        time.sleep(0.5)
        ui.send(cmd="grab", file=os.path.join(out, name + "_today.png"))
        ui.send(cmd="click", objectName="dismissCheckInNotice")
        e2e.wait_gone(ui, expect, 10)
        ui.send(cmd="quit")
    finally:
        e2e.stop_app(app)
        for mount in mounts:
            subprocess.run(["umount", mount])
    log = open(os.path.join(env["VELSA_TEMP_DIR"], "app.log")).read()
    print(name + ":", [line for line in log.splitlines() if "[checkin]" in line])


def damage(env):
    with open(os.path.join(env["VELSA_APP_SUPPORT_DIR"], "quorvane_poc.db"), "wb") as f:
        f.write(b"\x5a" * 8192)
    return []


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    scenario(build, out, "saved_without_recording_disk_full", lambda env: [tmpfs(env["VELSA_DOCUMENTS_DIR"], "4m")],
             lambda env: fill(env["VELSA_DOCUMENTS_DIR"]), "Your check-in was saved without its recording — the disk is full.")
    scenario(build, out, "not_saved_disk_full", lambda env: [tmpfs(env["VELSA_APP_SUPPORT_DIR"], "16m")],
             lambda env: fill(env["VELSA_APP_SUPPORT_DIR"]), "Your check-in could not be saved — the disk is full.")
    scenario(build, out, "not_saved_damaged_store", damage, lambda env: None,
             "Your check-in could not be saved — Velsa's database is damaged.")
    print("OK")


if __name__ == "__main__":
    main()
