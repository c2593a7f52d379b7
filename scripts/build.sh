#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into build/ (ccache keeps rebuilds of fresh clones cheap): everything,
# or only the targets named as arguments (scripts/build.sh velsa velsa-cli). VELSA_JOBS sets the
# parallelism (default: every core); VELSA_BUILD_TYPE the CMake build type (default: the build
# folder's, else RelWithDebInfo; CI builds Release: the same optimisation, no debug information).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
type="${VELSA_BUILD_TYPE:-}"
if [ -z "$type" ] && [ -f "$build/CMakeCache.txt" ]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${type:-RelWithDebInfo}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${VELSA_JOBS:-$(nproc)}" "${targets[@]}"
