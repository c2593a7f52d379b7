#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two libFuzzer targets (fuzz/) into build-fuzz/ and runs each for a fixed time on a
# copy of its seed corpus (fuzz/corpus/<target>/, committed), so what it finds stays out of the
# tree. A crash, leak, timeout or sanitizer report fails the run; the input that caused it is
# kept in build-fuzz/crashes/ and the target's log tail is printed. VELSA_FUZZ_SECONDS sets the
# time per target (default 30), VELSA_JOBS the build's parallelism.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${VELSA_FUZZ_SECONDS:-30}"
targets=(fuzz_decode_opus fuzz_read_audio)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELSA_FUZZ=ON >/dev/null
build_args=()
for t in "${targets[@]}"; do build_args+=(--target "$t"); done
cmake --build "$build" -j "${VELSA_JOBS:-$(nproc)}" "${build_args[@]}" >/dev/null

mkdir -p "$build/crashes"
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  rm -rf "$work" && mkdir -p "$work" && cp "$root/fuzz/corpus/$t/"* "$work/"
  log="$build/$t.log"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "$work" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $t failed (input kept in $build/crashes/, log $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $t ran ${runs:-?} inputs in ${seconds} s, corpus $(ls "$work" | wc -l) files, no failure"
done
