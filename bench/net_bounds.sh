#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory (maximum resident set, /usr/bin/time -v) and seconds of what a hostile server on
# loopback makes of a clip download (`velsa-cli restore` of one check-in whose clip address
# points at it) and of the update check (the app started with VELSA_SITE_BASE pointing at it):
# a 4 GiB declared length sent in full, an endless chunked body, a drip of a byte a second.
# Goal: each case given up within a minute under 300 MB, nothing linked and no ".part" left.
#
#   bench/net_bounds.sh [case...]   restore-huge restore-endless restore-drip feed-huge feed-endless feed-drip
#   VELSA_BUILD_DIR=build-main bench/net_bounds.sh    the product binaries of another build
#
# A restore is stopped after VELSA_BOUNDS_LIMIT_S seconds (default 120), the app closes after
# a minute (the check's end is its log line); each may take at most VELSA_BOUNDS_MEM_MB of
# address space (default 6144), so a
# build without the bounds cannot take the shared machine's memory or disk with it; such a run
# shows as "stopped" or "failed" with the peak it reached. The hostile server is built from
# this tree (target velsa-hostile-http). Needs GNU time, curl and xvfb-run (feed cases).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${VELSA_BUILD_DIR:-$root/build}"
limit_s="${VELSA_BOUNDS_LIMIT_S:-120}"
mem_mb="${VELSA_BOUNDS_MEM_MB:-6144}"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(restore-huge restore-endless restore-drip feed-huge feed-endless feed-drip)

[ -x /usr/bin/time ] || { echo "GNU time is missing: sudo apt-get install -y time" >&2; exit 2; }
for tool in "$build/tools/velsa-cli" "$build/tools/cloud_standin/velsa-cloud-standin"; do
    [ -x "$tool" ] || { echo "no $tool: build it with scripts/build.sh" >&2; exit 2; }
done
cmake --build "$root/build" --target velsa-hostile-http >/dev/null
hostile_bin="$root/build/bench/velsa-hostile-http"

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a server whose first line of output is its address; sets $started to that line.
start_server() {
    local out="$1"
    shift
    "$@" >"$out" 2>"$out.err" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$out" ] && break
        sleep 0.1
    done
    started="$(head -1 "$out")"
}

start_server "$work/standin.out" "$build/tools/cloud_standin/velsa-cloud-standin" --port 0
api_base="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["api_base"])' "$started")"
site="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["site"])' "$started")"
admin() { curl -sf -X POST -H 'content-type: application/json' -d "$2" "$site/__admin/$1" >/dev/null; }

# command... -> "peak_MB wall exit"; the command's stderr goes to $work/run.err
measure() {
    local status=0
    ( ulimit -v $((mem_mb * 1024)); exec /usr/bin/time -v -o "$work/time.txt" "$@" ) >"$work/run.out" 2>"$work/run.err" || status=$?
    local kb wall
    kb="$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")"
    wall="$(awk '/Elapsed \(wall clock\)/ {print $NF}' "$work/time.txt")"
    echo "$((kb / 1024)) $wall $status"
}

printf '%-16s %8s %9s %5s  %s\n' case peak_MB wall exit "what was left / said"
for c in "${cases[@]}"; do
    mode="${c#*-}"
    start_server "$work/hostile.out" "$hostile_bin" "$mode"
    hostile="$started"
    rm -rf "$work/roots"
    export VELSA_APP_SUPPORT_DIR="$work/roots/support" VELSA_DOCUMENTS_DIR="$work/roots/documents" VELSA_TEMP_DIR="$work/roots/temp"
    mkdir -p "$VELSA_APP_SUPPORT_DIR" "$VELSA_DOCUMENTS_DIR" "$VELSA_TEMP_DIR"
    admin reset '{}'
    case "$c" in
    restore-*)
        admin seed '{"documents": [{"_id": "b-1", "user_id": "acct-b", "deleted_at": null, "created_at": "2026-03-01T10:00:00.000Z",
                                     "voice_clip": {"uploaded_at": "2026-03-01T10:00:01.000Z", "bytes": 8}}]}'
        admin fault "{\"path\": \"/api/v1/voice/presign-batch/\", \"status\": 200, \"times\": 0, \"body\": {\"urls\": {\"b-1\": \"$hostile/b-1\"}}}"
        read -r mb wall status < <(VELSA_API_BASE="$api_base" VELSA_SITE_BASE="$site" measure timeout "$limit_s" "$build/tools/velsa-cli" restore acct-b)
        left="$(ls -s "$VELSA_DOCUMENTS_DIR/voice_clips" 2>/dev/null | grep -v '^total' | tr '\n' ' ' || true)"
        said="$(grep -o 'b-1: [^;]*' "$work/run.err" | head -1 | cut -c1-90 || true)"
        printf '%-16s %8s %9s %5s  files: [%s] %s\n' "$c" "$mb" "$wall" "$status" "$left" "$said"
        ;;
    feed-*)
        # The app runs for a minute whatever happens; the check's own end is its log line.
        command -v xvfb-run >/dev/null || { echo "xvfb-run is missing" >&2; exit 2; }
        rm -f "$work/run.err"
        started_at="$(date +%s.%N)"
        (VELSA_API_BASE="$api_base" VELSA_SITE_BASE="$hostile" VELSA_CLOSE_AFTER_MS=60000 \
            measure xvfb-run -a "$build/src/velsa" >"$work/measure.txt") &
        runner=$!
        at=""
        while kill -0 "$runner" 2>/dev/null; do
            if [ -z "$at" ] && grep -q '\[update\]' "$work/run.err" 2>/dev/null; then
                at="$(awk -v s="$started_at" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f s", n - s }')"
            fi
            sleep 0.2
        done
        wait "$runner" || true
        read -r mb wall status <"$work/measure.txt"
        said="$(grep -m1 -o '\[update\].*' "$work/run.err" | cut -c1-100 || true)"
        printf '%-16s %8s %9s %5s  %s\n' "$c" "$mb" "$wall" "$status" "${said:+after ${at}: $said}"
        ;;
    esac
    kill "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
done
