#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (not part of the default build or CI) and runs them; arguments go to
# Google Benchmark (e.g. --benchmark_filter=BM_Vad). VELSA_JOBS sets the build parallelism.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" velsa_bench
cd "$build/bench"
exec ./velsa_bench "$@"
