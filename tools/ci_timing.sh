#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times CI as a fresh machine sees it: a fresh clone into $TMPDIR, an empty ccache, then
# .ci/run on two cores (taskset -c 0,1, VELSA_JOBS=2). Prints the wall times of setup, build,
# the package step and ctest, and the build's .ninja_log summary.
#   tools/ci_timing.sh [REV]          (default HEAD of this checkout)
#   VELSA_CORES=0-7 VELSA_JOBS=8 tools/ci_timing.sh   (another core set)
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rev=${1:-HEAD}
cores=${VELSA_CORES:-0,1}
export VELSA_JOBS=${VELSA_JOBS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/velsa-ci-timing.XXXXXX")
echo "ci_timing: $(git -C "$src" rev-parse --short "$rev") in $work, cores $cores, $VELSA_JOBS jobs, load $(cut -d' ' -f1-3 /proc/loadavg)"

git clone -q --no-hardlinks "$src" "$work/velsa"
git -C "$work/velsa" checkout -q --detach "$rev"
export CCACHE_DIR="$work/ccache"
mkdir -p "$CCACHE_DIR"
cd "$work/velsa"

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }
pin=(taskset -c "$cores")

t0=$(now)
"${pin[@]}" bash scripts/setup.sh
t1=$(now)
VELSA_BUILD_TYPE=Release "${pin[@]}" bash scripts/build.sh
t2=$(now)
# The whole of .ci/run (setup and build are quick no-ops now): the package step (it prints its
# own time) and ctest.
"${pin[@]}" bash .ci/run >"$work/ci-run.log" 2>&1 && rc=0 || rc=$?
grep -E '^(Total Test time|[0-9]+% tests passed)|tests failed|^ +[0-9]+ - |^package: (built|[0-9]+ passed|FAIL)' "$work/ci-run.log" || true
t3=$(now)

echo
python3 "$src/tools/ninja_log_summary.py" build/.ninja_log
echo
echo "setup  $(secs "$t0" "$t1") s"
echo "build  $(secs "$t1" "$t2") s"
echo "package and ctest  $(secs "$t2" "$t3") s  (.ci/run exit $rc; log $work/ci-run.log)"
echo "total  $(secs "$t0" "$t3") s"
exit "$rc"
