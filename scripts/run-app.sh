#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds, and starts Velsa.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "$build/src/velsa" "$@"
