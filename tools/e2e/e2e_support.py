# SPDX-License-Identifier: MIT
# What the end-to-end drivers share: failing a check, a line-per-message client of the app's
# local sockets, and the automation socket's client.
import json
import socket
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
