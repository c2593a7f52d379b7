#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory (maximum resident set, /usr/bin/time -v) and time of `velsa-cli checkin` and
# `velsa-cli session` at --speed 0 on long recordings, and the length of the clip each stores;
# and of `velsa-cli enroll` of the same file (the app's enrolment from a stored clip).
# Whatever the input's length, a session keeps 45 minutes at most and enrolment reads no more,
# so all three should stay flat past 45 minutes (goal: at most 300 MB), and no clip should be
# longer than 2700 s.
#
#   bench/long_checkin_memory.sh [speech.wav] [minutes...]    (default: 120 minutes)
#   VELSA_BUILD_DIR=build-x bench/long_checkin_memory.sh
#
# Without a file the input is espeak-ng speech (real enough for speech detection) repeated; a WAV
# of any rate is converted to 16-kHz mono and repeated to each length. Needs sox, espeak-ng and
# GNU time (/usr/bin/time).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${VELSA_BUILD_DIR:-$root/build}"
cli="$build/tools/velsa-cli"

command -v sox >/dev/null || { echo "sox is missing: sudo apt-get install -y sox" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time is missing: sudo apt-get install -y time" >&2; exit 2; }
[ -x "$cli" ] || { echo "no $cli: build it with 'scripts/build.sh velsa-cli'" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source_wav=""
if [ $# -ge 1 ] && [ -f "$1" ]; then source_wav="$1"; shift; fi
minutes=("$@")
[ ${#minutes[@]} -gt 0 ] || minutes=(120)

if [ -n "$source_wav" ]; then
    sox "$source_wav" -r 16000 -c 1 -b 16 "$work/base.wav"
else
    command -v espeak-ng >/dev/null || { echo "espeak-ng is missing: sudo apt-get install -y espeak-ng" >&2; exit 2; }
    espeak-ng -w "$work/speech.wav" "Yesterday was a long day at the office. We had three meetings in the morning \
and a review in the afternoon. I felt a little tired by the evening, but dinner with friends helped a lot. \
Today I want to finish the report and go to bed early."
    sox "$work/speech.wav" -r 16000 -c 1 -b 16 "$work/base.wav"
fi
base_s="$(soxi -D "$work/base.wav")"

# command... -> "peak_MB wall" ; the command's stdout goes to $work/out.json
peak() {
    /usr/bin/time -v "$@" >"$work/out.json" 2>"$work/time.txt" || { echo "failed: $*" >&2; tail -5 "$work/time.txt" >&2; exit 1; }
    local kb wall
    kb="$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")"
    wall="$(awk '/Elapsed \(wall clock\)/ {print $NF}' "$work/time.txt")"
    echo "$((kb / 1024)) $wall"
}

# The stored clip's length in seconds.
clip_seconds() {
    local clip
    clip="$(ls "$VELSA_DOCUMENTS_DIR"/recordings/*.opus | head -1)"
    "$cli" decode "$clip" "$work/clip.wav" 2>/dev/null | awk -F': ' '/"seconds"/ {gsub(/[,}]/, "", $2); print $2}'
    rm -f "$work/clip.wav"
}

printf '%-8s %-30s %-30s %-20s\n' "minutes" "checkin: MB / wall / clip s" "session: MB / wall / clip s" "enroll: MB / wall"
for m in "${minutes[@]}"; do
    repeats="$(awk -v m="$m" -v b="$base_s" 'BEGIN { r = int(m * 60 / b); print (r < 1 ? 0 : r) }')"
    sox "$work/base.wav" "$work/in.wav" repeat "$repeats" trim 0 "$((m * 60))"
    row=()
    for command in checkin session; do
        rm -rf "$work/roots"
        export VELSA_APP_SUPPORT_DIR="$work/roots/support" VELSA_DOCUMENTS_DIR="$work/roots/documents" VELSA_TEMP_DIR="$work/roots/temp"
        mkdir -p "$VELSA_APP_SUPPORT_DIR" "$VELSA_DOCUMENTS_DIR" "$VELSA_TEMP_DIR"
        read -r mb wall < <(peak "$cli" "$command" "$work/in.wav" --speed 0)
        row+=("$mb MB / $wall / $(clip_seconds)")
    done
    rm -rf "$work/roots"
    mkdir -p "$VELSA_APP_SUPPORT_DIR" "$VELSA_DOCUMENTS_DIR" "$VELSA_TEMP_DIR"
    read -r mb wall < <(peak "$cli" enroll "$work/in.wav")
    row+=("$mb MB / $wall")
    printf '%-8s %-30s %-30s %-20s\n' "$m" "${row[0]}" "${row[1]}" "${row[2]}"
    rm -f "$work/in.wav"
done
