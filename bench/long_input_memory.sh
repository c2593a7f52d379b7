#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory (maximum resident set, /usr/bin/time -v) and time of `velsa-cli analyze` (affect
# included) and `velsa-cli embed` on long recordings, by length. Both should stay flat apart from
# the recording itself and grow linearly (goal: at most 300 MB at 45 minutes).
#
#   bench/long_input_memory.sh [speech.wav] [minutes...]    (default: 5 15 30 45 minutes)
#   VELSA_BUILD_DIR=build-x bench/long_input_memory.sh
#
# Without a file the input is a minute of sox-generated voice-like sound (a buzzy 130-Hz tone
# with syllable-rate level changes and noise) repeated; a WAV of any rate is converted to 16-kHz
# mono and repeated to each length. Needs sox and GNU time (/usr/bin/time).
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
export VELSA_APP_SUPPORT_DIR="$work/support"  # the model copies go here
mkdir -p "$VELSA_APP_SUPPORT_DIR"

source_wav=""
if [ $# -ge 1 ] && [ -f "$1" ]; then source_wav="$1"; shift; fi
minutes=("$@")
[ ${#minutes[@]} -gt 0 ] || minutes=(5 15 30 45)

if [ -n "$source_wav" ]; then
    sox "$source_wav" -r 16000 -c 1 -b 16 "$work/base.wav"
else
    sox -n -r 16000 -c 1 -b 16 "$work/tone.wav" synth 60 sawtooth 130 vol 0.3 tremolo 4 90 lowpass 3000
    sox -n -r 16000 -c 1 -b 16 "$work/noise.wav" synth 60 pinknoise vol 0.01
    sox -m "$work/tone.wav" "$work/noise.wav" "$work/base.wav"
fi
base_s="$(soxi -D "$work/base.wav")"

peak() {  # command... -> "peak_MB seconds"
    /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { echo "failed: $*" >&2; tail -5 "$work/time.txt" >&2; exit 1; }
    local kb wall
    kb="$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")"
    wall="$(awk '/Elapsed \(wall clock\)/ {print $NF}' "$work/time.txt")"
    echo "$((kb / 1024)) $wall"
}

printf '%-8s %-22s %-22s\n' "minutes" "analyze: MB / wall" "embed: MB / wall"
for m in "${minutes[@]}"; do
    repeats="$(awk -v m="$m" -v b="$base_s" 'BEGIN { r = int(m * 60 / b); print (r < 1 ? 0 : r) }')"
    sox "$work/base.wav" "$work/in.wav" repeat "$repeats" trim 0 "$((m * 60))"
    read -r a_mb a_wall < <(peak "$cli" analyze "$work/in.wav")
    read -r e_mb e_wall < <(peak "$cli" embed "$work/in.wav")
    printf '%-8s %-22s %-22s\n' "$m" "$a_mb MB / $a_wall" "$e_mb MB / $e_wall"
    rm -f "$work/in.wav"
done
