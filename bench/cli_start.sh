#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a command-line start costs: velsa-cli as a whole process against a bare Qt Core program
# that prints a line, and `velsa-cli analyze` of 30 s of real speech against Praat's light voice
# report of the same file (mean F0, local jitter, local shimmer, HNR, mean F1 and F2). Every
# figure is the best of 7 runs, the programs taking turns, all on one core; then the ratios with
# their goals, and how many libraries (and relocations) a plain command and a drawing one load.
#
#   bench/cli_start.sh [VELSA_CLI]     (default: build/dist/velsa-cli, the one installed)
#   VELSA_CORE=3 VELSA_RUNS=7 bench/cli_start.sh build/tools/velsa-cli
#
# The speech is pocketsphinx-testdata's LibriVox reading (Sense and Sensibility, one reader,
# 16 kHz): its five clips one after another, then from the first again, cut at 30 s. Installs
# praat and pocketsphinx-testdata from Debian when they are missing. Not run by CI.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
cli="$(realpath "${1:-${VELSA_BUILD_DIR:-$root/build}/dist/velsa-cli}")"
core="${VELSA_CORE:-1}"
runs="${VELSA_RUNS:-7}"
librivox=/usr/share/pocketsphinx/test/data/librivox

[ -x "$cli" ] || { echo "no $cli: build it with 'scripts/build.sh velsa-cli velsa-cli_dist'" >&2; exit 2; }
missing=()
command -v praat >/dev/null || missing+=(praat)
[ -d "$librivox" ] || missing+=(pocketsphinx-testdata)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" = 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
for tool in sox pkg-config python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VELSA_APP_SUPPORT_DIR="$work/support" VELSA_DOCUMENTS_DIR="$work/documents" VELSA_TEMP_DIR="$work/temp"
mkdir -p "$VELSA_APP_SUPPORT_DIR"

# 30 s of real speech, 16 kHz mono 16-bit.
clips=("$librivox"/*.wav)
sox "${clips[@]}" "${clips[@]}" -r 16000 -c 1 -b 16 "$work/speech.wav" trim 0 30

# The yardstick, built with the project's compiler.
cxx="${CXX:-$(command -v clang++-16 || command -v c++)}"
# shellcheck disable=SC2046  # pkg-config prints a list of words
"$cxx" -O2 -fPIC -std=c++17 "$here/cli_start/qt_core_line.cpp" -o "$work/qt_core_line" $(pkg-config --cflags --libs Qt6Core)


# Every command once before the timed runs (the model copies, the page cache).
"$cli" analyze "$work/speech.wav" > "$work/analyze.json"
"$cli" analyze "$work/speech.wav" --no-affect > /dev/null
praat --run "$here/light_voice_report.praat" "$work/speech.wav" > "$work/praat.txt"

python3 - "$core" "$runs" "$cli" "$work" "$here" <<'PY'
import os, re, subprocess, sys, time

core, runs, cli, work, here = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
os.sched_setaffinity(0, {core})  # the programs inherit the one core
speech = os.path.join(work, "speech.wav")
commands = {
    "qt": [os.path.join(work, "qt_core_line")],
    "version": [cli, "--version"],
    "no_affect": [cli, "analyze", speech, "--no-affect"],
    "affect": [cli, "analyze", speech],
    "praat": ["praat", "--run", os.path.join(here, "light_voice_report.praat"), speech],
}
best = {name: float("inf") for name in commands}
for _ in range(runs):
    for name, argv in commands.items():  # taking turns, so a busy moment hits them alike
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        best[name] = min(best[name], time.perf_counter() - start)

def loaded(argv):
    """Objects the dynamic loader maps for a run (the program, its libraries, plugins), and its relocations."""
    env = dict(os.environ, LD_DEBUG="files,statistics")
    err = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env).stderr.decode(errors="replace")
    files = set(re.findall(r"file=(\S+) \[\d+\];  generating link map", err))
    # Each process's total (a drawing command's: the helper's, which runs in velsa-cli's place).
    relocations = max((int(n) for n in re.findall(r"final number of relocations: (\d+)", err)), default=0)
    return len(files), relocations

ms = {name: seconds * 1000 for name, seconds in best.items()}
version_ratio = ms["version"] / ms["qt"]
no_affect_ratio = ms["praat"] / ms["no_affect"]
affect_ratio = ms["praat"] / ms["affect"]
verdict = lambda ok: "met" if ok else "MISSED"
print(f"velsa-cli: {cli}")
print(f"best of {runs} on core {core}, whole processes:")
print(f"  bare Qt Core program              {ms['qt']:8.1f} ms")
print(f"  velsa-cli --version               {ms['version']:8.1f} ms")
print(f"  velsa-cli analyze --no-affect     {ms['no_affect']:8.1f} ms   (30 s of speech)")
print(f"  velsa-cli analyze                 {ms['affect']:8.1f} ms")
print(f"  Praat, light voice report         {ms['praat']:8.1f} ms")
print("ratios:")
print(f"  --version / bare Qt Core          {version_ratio:6.2f}x   goal <= 2x    {verdict(version_ratio <= 2)}")
print(f"  Praat / analyze --no-affect       {no_affect_ratio:6.1f}x   goal >= 20x   {verdict(no_affect_ratio >= 20)}")
print(f"  Praat / analyze                   {affect_ratio:6.1f}x   goal >= 12x   {verdict(affect_ratio >= 12)}")
print("objects the loader maps (with the program), relocations:")
for label, argv in (("--version", [cli, "--version"]),
                    ("analyze --no-affect", commands["no_affect"]),
                    ("analyze", commands["affect"]),
                    ("reset-visual (draws)", [cli, "reset-visual", "orb", "--level", "0.5", "--out", os.path.join(work, "orb.png")])):
    count, relocations = loaded(argv)
    print(f"  velsa-cli {label:22} {count:4d} objects  {relocations:6d} relocations")
PY
echo "Praat's report: $(tr '\n' ' ' < "$work/praat.txt")"
