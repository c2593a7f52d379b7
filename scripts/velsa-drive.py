#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Sends JSON command lines to the app's automation socket (VELSA_AUTOMATION) and prints each
# reply. Waits up to 20 s for the socket to appear. Exit code 1 when a reply says "ok": false.
#   scripts/velsa-drive.py /tmp/velsa.sock '{"cmd":"dump"}' '{"cmd":"quit"}'
import json
import socket
import sys
import time


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__ or "usage: velsa-drive.py SOCKET JSON...", file=sys.stderr)
        return 2
    path = sys.argv[1]
    deadline = time.monotonic() + 20
    while True:
        try:
            sock = socket.socket(socket.AF_UNIX)
            sock.connect(path)
            break
        except OSError:
            if time.monotonic() > deadline:
                print(f"velsa-drive: no socket at {path}", file=sys.stderr)
                return 1
            time.sleep(0.1)
    stream = sock.makefile("rw", encoding="utf-8")
    failed = False
    for line in sys.argv[2:]:
        stream.write(line + "\n")
        stream.flush()
        reply = stream.readline().strip()
        print(reply)
        try:
            failed |= not json.loads(reply).get("ok", False)
        except ValueError:
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
