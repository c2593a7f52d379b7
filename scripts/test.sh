#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds, and runs the whole test suite (arguments go to ctest, e.g. -R NAME;
# VELSA_JOBS sets the parallelism). The whole suite (no arguments) also builds the .deb
# (scripts/package.sh) and checks it unpacked, with the trees hidden (tools/package/installed_smoke.sh);
# VELSA_PACKAGE=0 leaves that out.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
if [ "$#" -eq 0 ] && [ "${VELSA_PACKAGE:-1}" != 0 ]; then
  started=$SECONDS
  deb=$(bash "$root/scripts/package.sh")
  bash "$root/tools/package/installed_smoke.sh" "$deb"
  echo "package: built and checked in $((SECONDS - started)) s"
fi

export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d /tmp/velsa-runtime.XXXXXX)
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"

# A private sound server with a null sink, so playback and capture have devices without
# hardware; its monitor is remapped to a source because Qt hides "*.monitor" sources.
pa_pid=
cleanup() {
  [ -n "$pa_pid" ] && kill "$pa_pid" 2>/dev/null || true
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
if command -v pulseaudio >/dev/null; then
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L module-native-protocol-unix -L "module-null-sink sink_name=vsink rate=16000" \
    >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 &
  pa_pid=$!
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-remap-source master=vsink.monitor source_name=loopmic >/dev/null 2>&1 || true
fi

cd "$build"
ctest --output-on-failure --timeout 600 -j "${VELSA_JOBS:-$(nproc)}" "$@"
