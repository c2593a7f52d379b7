#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds the app alone (not the tests or benchmarks), and starts Velsa.
# The app needs a display: on a headless machine run it under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" velsa
exec "$build/src/velsa" "$@"
