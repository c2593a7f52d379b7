#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sends JSON command lines to the app's automation socket (VELSA_AUTOMATION) and prints each
reply. Waits up to 20 s for the socket to appear. Exit code 1 when a reply says "ok": false.
  scripts/velsa-drive.py /tmp/velsa.sock '{"cmd":"dump"}' '{"cmd":"quit"}'
  scripts/velsa-drive.py /tmp/velsa.sock --pages settingsScroll /tmp/shots/settings
The second form reads a screen taller than the window end to end: it scrolls the Flickable of
that objectName to its top, then grabs PREFIX-1.png, PREFIX-2.png, … a window height apart
(each step overlaps the last by a tenth) until its end, printing each step's reply and, last,
{"ok": true, "pages": N, "texts": [...]} with every text seen on the way, in order, once each."""
import json
import socket
import sys
import time


def connect(path: str):
    deadline = time.monotonic() + 20
    while True:
        try:
            sock = socket.socket(socket.AF_UNIX)
            sock.connect(path)
            return sock
        except OSError:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)


def ask(stream, request) -> dict:
    stream.write((request if isinstance(request, str) else json.dumps(request)) + "\n")
    stream.flush()
    reply = stream.readline().strip()
    print(reply)
    try:
        return json.loads(reply)
    except ValueError:
        return {"ok": False, "error": "not JSON: " + reply}


def pages(stream, flickable: str, prefix: str) -> bool:
    position = ask(stream, {"cmd": "scroll", "objectName": flickable, "y": 0})
    if not position.get("ok"):
        return False
    texts, seen, count = [], set(), 0
    while True:
        count += 1
        if not ask(stream, {"cmd": "grab", "file": f"{prefix}-{count}.png"}).get("ok"):
            return False
        dump = ask(stream, {"cmd": "dump"})
        if not dump.get("ok"):
            return False
        for item in dump["items"]:
            if item["text"] not in seen:
                seen.add(item["text"])
                texts.append(item["text"])
        if position.get("atEnd", True):
            break
        step = max(1.0, position["viewHeight"] * 0.9)
        position = ask(stream, {"cmd": "scroll", "objectName": flickable, "by": step})
        if not position.get("ok"):
            return False
    print(json.dumps({"ok": True, "pages": count, "texts": texts}))
    return True


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    sock = connect(sys.argv[1])
    if sock is None:
        print(f"velsa-drive: no socket at {sys.argv[1]}", file=sys.stderr)
        return 1
    stream = sock.makefile("rw", encoding="utf-8")
    if sys.argv[2] == "--pages":
        if len(sys.argv) != 5:
            print(__doc__, file=sys.stderr)
            return 2
        return 0 if pages(stream, sys.argv[3], sys.argv[4]) else 1
    failed = False
    for line in sys.argv[2:]:
        failed |= not ask(stream, line).get("ok", False)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
