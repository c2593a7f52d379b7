#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into build/ (ccache keeps rebuilds of fresh clones cheap): everything,
# or only the targets named as arguments (scripts/build.sh velsa velsa-cli). VELSA_JOBS sets the
# parallelism (default: every core); VELSA_BUILD_TYPE the CMake build type (default: the build
# folder's, else RelWithDebInfo; CI builds Release: the same optimisation, no debug information);
# VELSA_CMAKE_ARGS more configure settings. The compilers come from cmake/clang-16.cmake unless
# CXX names others.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
type="${VELSA_BUILD_TYPE:-}"
if [ -z "$type" ] && [ -f "$build/CMakeCache.txt" ]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
fi
toolchain=()  # read by a folder's first configure only
[ -n "${CXX:-}" ] || [ -f "$build/CMakeCache.txt" ] || toolchain=(--toolchain "$root/cmake/clang-16.cmake")
# shellcheck disable=SC2086  # VELSA_CMAKE_ARGS is a list of words
cmake -S "$root" -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE="${type:-RelWithDebInfo}" ${VELSA_CMAKE_ARGS:-} >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${VELSA_JOBS:-$(nproc)}" "${targets[@]}"
