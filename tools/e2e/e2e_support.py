# SPDX-License-Identifier: MIT
# What the end-to-end drivers share: failing a check, a line-per-message client of the app's
# local sockets, the automation socket's client, and the app on a private Xvfb display with
# real key presses (xdotool) into its window.
import json
import os
import socket
import subprocess
import sys
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class LineClient:
    """Connects to a Unix socket the app opens (waiting for it), one JSON message per line."""

    def __init__(self, path, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                if time.monotonic() > deadline:
                    fail("no socket at " + path)
                time.sleep(0.1)
        self.stream = self.sock.makefile("rw", encoding="utf-8")


class Automation(LineClient):
    """The automation socket: a failed command fails the run."""

    def send(self, **cmd):
        self.stream.write(json.dumps(cmd) + "\n")
        self.stream.flush()
        reply = json.loads(self.stream.readline())
        if not reply.get("ok"):
            fail(f"{cmd}: {reply}")
        return reply

    def texts(self):
        return [item["text"] for item in self.send(cmd="dump")["items"]]


class XvfbApp:
    """The built app on a display of its own, its storage roots under `root`; subclasses add to
    `env` and may set the screen size and the automation client."""

    screen = "1280x1024x24"
    automation = Automation

    def __init__(self, build, out, root, folders=("support", "documents", "temp", "run")):
        self.out = out
        self.root = root
        self.build = build
        self.env = dict(os.environ)
        for d in folders:
            os.makedirs(os.path.join(root, d), exist_ok=True)
        os.chmod(os.path.join(root, "run"), 0o700)
        self.sock = os.path.join(root, "auto.sock")
        self.env.update({"VELSA_APP_SUPPORT_DIR": os.path.join(root, "support"), "VELSA_DOCUMENTS_DIR": os.path.join(root, "documents"),
                         "VELSA_TEMP_DIR": os.path.join(root, "temp"), "XDG_RUNTIME_DIR": os.path.join(root, "run"),
                         "VELSA_AUTOMATION": self.sock})

    def start(self):
        # The app and xdotool on one private display: a script inside xvfb-run runs both.
        display = os.path.join(self.root, "display")
        self.proc = subprocess.Popen(["xvfb-run", "-a", "-s", f"-screen 0 {self.screen}", "sh", "-c",
                                      'echo "$DISPLAY $XAUTHORITY" > "$0.tmp" && mv "$0.tmp" "$0"; exec "$1"', display,
                                      os.path.join(self.build, "src", "velsa")],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "app.log"), "w"))
        self.ui = self.automation(self.sock)
        deadline = time.monotonic() + 10
        while not os.path.exists(display) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.display, self.xauth = open(display).read().split()
        return self.ui

    def xdo(self, *args):
        env = dict(self.env, DISPLAY=self.display, XAUTHORITY=self.xauth)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, check=True).stdout.strip()

    def window(self):
        deadline = time.monotonic() + 20
        while True:
            found = subprocess.run(["xdotool", "search", "--name", "^Velsa$"], capture_output=True, text=True,
                                   env=dict(self.env, DISPLAY=self.display, XAUTHORITY=self.xauth)).stdout.split()
            if found:
                return found[0]
            if time.monotonic() > deadline:
                fail("no Velsa window")
            time.sleep(0.1)

    def key(self, *keys, settle=0.25):
        # Real key presses (XTEST) into the window holding the X input focus.
        self.xdo("windowfocus", "--sync", self.window())
        for k in keys:
            self.xdo("key", k)
            time.sleep(0.08)
        time.sleep(settle)

    def type(self, text, settle=0.3):
        self.xdo("windowfocus", "--sync", self.window())
        self.xdo("type", "--delay", "40", text)
        time.sleep(settle)

    def size(self, w, h):
        self.xdo("windowsize", self.window(), str(w), str(h))
        time.sleep(0.6)

    def shot(self, name):
        self.ui.send(cmd="grab", file=os.path.join(self.out, name + ".png"))

    def stop(self):
        try:
            self.ui.send(cmd="quit")
        except SystemExit:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            subprocess.run(["pkill", "-P", str(self.proc.pid)])  # the app under this xvfb-run only
            self.proc.wait(timeout=10)
