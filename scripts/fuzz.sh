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

bash "$root/scripts/setup.sh"
# scripts/build.sh picks the compilers (clang is what -fsanitize=fuzzer needs) and ccache.
mkdir -p "$build"
if ! VELSA_BUILD_DIR="$build" VELSA_BUILD_TYPE=RelWithDebInfo VELSA_CMAKE_ARGS="-DVELSA_FUZZ=ON" \
    bash "$root/scripts/build.sh" "${targets[@]}" >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "fuzz: the build failed (log $build/build.log)" >&2
  exit 1
fi

mkdir -p "$build/crashes"
# One target: a fresh copy of its seeds, a fixed-time run, one summary line.
fuzz_one() {
  local t=$1 work="$build/corpus/$1" log="$build/$1.log" runs
  rm -rf "$work" && mkdir -p "$work" && cp "$root/fuzz/corpus/$t/"* "$work/"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "$work" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $t failed (input kept in $build/crashes/, log $log)" >&2
    return 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $t ran ${runs:-?} inputs in ${seconds} s, corpus $(ls "$work" | wc -l) files, no failure"
}
# Each run is single-threaded: the targets run side by side.
pids=()
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
