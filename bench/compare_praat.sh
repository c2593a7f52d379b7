#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times Praat's voice report (pitch, jitter, shimmer, HNR and formants) against our analysis of
# the same speech in one run, and prints the times, their ratios and how far mean F0 and HNR
# differ. Our side: the per-frame features, the affect estimator alone (the whole recording in
# one run) and the clip estimate a check-in makes (whole recording plus its 5-s windows), the
# noise reducer, and `velsa-cli analyze` as a whole process with and without affect.
#
#   bench/compare_praat.sh [speech.wav]      (default: about 60 s of espeak-ng speech)
#   VELSA_BUILD_DIR=build-dsp bench/compare_praat.sh
#   VELSA_CORE=5 bench/compare_praat.sh rec.wav   (every timed command on that one core)
#
# Needs praat (Debian: sudo apt-get install -y praat), sox and python3; espeak-ng without a file.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${VELSA_BUILD_DIR:-$root/build}"
bench="$build/bench/velsa_bench"
cli="$build/tools/velsa-cli"
pin=()
[ -n "${VELSA_CORE:-}" ] && pin=(taskset -c "$VELSA_CORE")

command -v praat >/dev/null || { echo "praat is missing: install it with 'sudo apt-get install -y praat'" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is missing: sudo apt-get install -y sox" >&2; exit 2; }
[ -x "$bench" ] || { echo "no $bench: build it with 'cmake --build $build --target velsa_bench'" >&2; exit 2; }
[ -x "$cli" ] || { echo "no $cli: build it with 'scripts/build.sh velsa-cli'" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VELSA_APP_SUPPORT_DIR="$work/support"  # the model copies go here
mkdir -p "$VELSA_APP_SUPPORT_DIR"

if [ $# -ge 1 ]; then
    sox "$1" -r 16000 -c 1 -b 16 "$work/speech.wav"
else
    command -v espeak-ng >/dev/null || { echo "espeak-ng is missing (or pass a WAV file)" >&2; exit 2; }
    text="Every morning I walk along the river before work. The air is cool and the water is calm.
Some days I feel rested and ready, other days I am tired and my thoughts run ahead of me.
Today the meeting went well, although the project is late and the team is under pressure.
I would like to sleep more, eat better and spend more time with my family and friends."
    espeak-ng -w "$work/espeak.wav" "$text $text $text"
    sox "$work/espeak.wav" -r 16000 -c 1 -b 16 "$work/speech.wav"
fi
sox "$work/speech.wav" -e signed-integer -t raw "$work/speech.raw"
seconds="$(soxi -D "$work/speech.wav")"


"${pin[@]}" praat --run "$here/light_voice_report.praat" "$work/speech.wav" > "$work/praat.txt"
VELSA_BENCH_RAW="$work/speech.raw" "${pin[@]}" "$bench" \
    --benchmark_filter='^BM_(PraatComparison|ArvominiRealSpeech|ArvominiClipEstimate|NoiseReducerRealSpeech)' \
    --benchmark_format=json > "$work/ours.json" 2>/dev/null
# The whole command, as a user runs it: start-up, reading, features, affect, JSON out.
timed() {
    local start end
    start=$(date +%s.%N)
    "${pin[@]}" "$cli" analyze "$work/speech.wav" "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    python3 -c "print($end - $start)"
}
"${pin[@]}" "$cli" analyze "$work/speech.wav" > /dev/null 2>&1  # copies the models once
analyze_affect="$(timed)"
analyze_plain="$(timed --no-affect)"

python3 - "$work/praat.txt" "$work/ours.json" "$seconds" "$analyze_affect" "$analyze_plain" <<'PY'
import json, sys
praat = dict(line.split(None, 1) for line in open(sys.argv[1]) if line.strip())
praat = {k: float(v.split()[0]) if v.split()[0] != "--undefined--" else float("nan") for k, v in praat.items()}
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
def seconds_of(name):
    run = runs[name]
    return run["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
run = runs["BM_PraatComparison"]
ours = seconds_of("BM_PraatComparison")
alone = runs["BM_ArvominiRealSpeech"]
clip = seconds_of("BM_ArvominiClipEstimate")
audio = float(sys.argv[3])
analyze_affect, analyze_plain = float(sys.argv[4]), float(sys.argv[5])
p = praat["seconds"]
print(f"audio              {audio:8.1f} s")
print(f"praat              {p:8.3f} s   ({p / audio * 60:.3f} s per minute)")
print(f"velsa              {ours:8.3f} s   ({ours / audio * 60:.3f} s per minute, all per-frame features)")
print(f"ratio praat/velsa  {p / ours:8.1f} x")
print(f"affect estimator   {alone['ms_per_audio_s']:8.3f} ms per s of audio (whole recording in one run; "
      f"{alone['first_run_ms_per_audio_s']:.3f} in a fresh session's first run)")
whole = alone["ms_per_audio_s"] * audio / 1000
print(f"clip estimate      {clip:8.3f} s   (whole recording and its 5-s windows)")
denoise = runs["BM_NoiseReducerRealSpeech"]
print(f"noise reducer      {seconds_of('BM_NoiseReducerRealSpeech'):8.3f} s   ({denoise['ms_per_audio_s']:.3f} ms per s of audio; "
      f"analyze runs it once before the features; features + denoise + clip estimate "
      f"{ours + seconds_of('BM_NoiseReducerRealSpeech') + clip:.3f} s, ratio "
      f"{p / (ours + seconds_of('BM_NoiseReducerRealSpeech') + clip):.1f} x)")
print(f"features + affect  {ours + whole:8.3f} s   ratio praat/velsa {p / (ours + whole):.1f} x (one estimate of the "
      f"whole recording); {ours + clip:.3f} s, ratio {p / (ours + clip):.1f} x with the clip estimate")
print(f"velsa-cli analyze  {analyze_affect:8.3f} s   with affect, ratio {p / analyze_affect:.1f} x; "
      f"{analyze_plain:.3f} s without (--no-affect), ratio {p / analyze_plain:.1f} x (whole process)")
print(f"mean F0            praat {praat['f0']:7.1f} Hz  velsa {run['f0_mean_hz']:7.1f} Hz  "
      f"diff {100 * (run['f0_mean_hz'] - praat['f0']) / praat['f0']:+.1f} %")
print(f"mean HNR           praat {praat['hnr']:7.2f} dB  velsa {run['hnr_db']:7.2f} dB  "
      f"diff {run['hnr_db'] - praat['hnr']:+.2f} dB")
print(f"praat jitter {100 * praat['jitter']:.2f} %  shimmer {100 * praat['shimmer']:.2f} %  "
      f"F1 {praat['f1']:.0f} Hz  F2 {praat['f2']:.0f} Hz  (F2 − F1 {praat['f2'] - praat['f1']:.0f} Hz; "
      f"velsa formant dispersion {run['f1_f2_dispersion_hz']:.0f} Hz)")
PY
