#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a built .deb the way a user's machine would see it, without installing it system-wide:
# lintian runs on it beside the rest (no error, no warning); it is unpacked into a temporary
# root (dpkg-deb -x), its metadata and binaries checked, then
# the installed velsa-cli (analyze, checkin, and insights-shot, which runs in its helper
# velsa-cli-ui) and the app's start-up smoke under xvfb-run with the source and build trees hidden: a private mount namespace (unshare -m; as a user, inside a user
# namespace with -r) with an empty tmpfs over each tree.
#   tools/package/installed_smoke.sh DEB [TREE...]   (TREE: more folders to hide; the source
#                                                     tree and VELSA_BUILD_DIR always are)
set -euo pipefail
deb=$(realpath "$1"); shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
trees=("$root" "$@")
[ -n "${VELSA_BUILD_DIR:-}" ] && trees+=("$(realpath -m "$VELSA_BUILD_DIR")")
hide=()  # the trees less those inside another (hidden with it)
for t in "${trees[@]}"; do
  inside=0
  for u in "${trees[@]}"; do [ "$t" != "$u" ] && case "$t/" in "$u"/*) inside=1 ;; esac; done
  [ "$inside" -eq 1 ] || hide+=("$t")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velsa-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
case "$work/" in "$root"/*) echo "package: the temporary folder $work lies inside the hidden tree" >&2; exit 1 ;; esac

passed=0
failed=0
check() {  # name, command...: one line per check
  local name=$1; shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1)); echo "package: ok   $name"
  else
    failed=$((failed + 1)); echo "package: FAIL $name"; sed 's/^/    /' "$work/check.log"
  fi
}

# Debian's own checks, beside the others (it takes a core for about 20 s): no error and no
# warning (the only overrides, with their reason: ONNX Runtime's embedded curl and Mbed TLS).
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 &
lintian_pid=$!

inst="$work/root"
dpkg-deb -x "$deb" "$inst"
bin="$inst/usr/bin"
libs="$inst/usr/lib/velsa"
helpers="$inst/usr/libexec/velsa"

depends_named() {  # the package's Depends carry the shared libraries and the QML modules
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for p in libqt6quick6 libqt6multimedia6 libopus0 libsoxr0 libpulse0 libpulse-mainloop-glib0 qml6-module-qtquick-controls gstreamer1.0-plugins-good; do
    grep -q "\b$p\b" <<<"$depends" || { echo "missing $p"; return 1; }
  done
  ! grep -q "httplib\|libssl" <<<"$depends"
}
elf_clean() {  # no absolute RUNPATH, no cpp-httplib or OpenSSL linked
  local f bad=0
  for f in "$bin"/velsa "$bin"/velsa-cli "$helpers"/velsa-cli-ui "$libs"/*.so.*; do
    [ -L "$f" ] && continue
    local dyn; dyn=$(readelf -d "$f")
    echo "$f: $(grep -E 'RUNPATH|RPATH|SONAME' <<<"$dyn" | tr -s ' ' | tr '\n' ' ')"
    local entry
    for entry in $(grep -E '\((RUNPATH|RPATH)\)' <<<"$dyn" | sed 's/.*\[\(.*\)\]/\1/' | tr ':' ' '); do
      case "$entry" in '$ORIGIN'*) ;; *) echo "  RUNPATH entry $entry is not \$ORIGIN-relative"; bad=1 ;; esac
    done
    if grep -E '\(NEEDED\)' <<<"$dyn" | grep -qE 'httplib|libssl|libcrypto'; then echo "  links cpp-httplib or OpenSSL"; bad=1; fi
  done
  readelf -d "$libs"/libvelsa_opus.so.1 | grep -q 'SONAME.*\[libvelsa_opus.so.1\]' || { echo "  libvelsa_opus.so.1 has no versioned SONAME"; bad=1; }
  return $bad
}
cli_without_screens() {  # velsa-cli links none of the screens' libraries; its helper does
  local needed; needed=$(readelf -d "$bin/velsa-cli" | grep '(NEEDED)')
  echo "$needed"
  ! grep -E 'libQt6(Gui|Qml|Quick|QuickControls2|Multimedia|OpenGL)|libGL|libOpenGL|libEGL' <<<"$needed" || return 1
  readelf -d "$helpers/velsa-cli-ui" | grep -q 'NEEDED.*libQt6Quick\.so' || { echo "velsa-cli-ui does not link Qt Quick"; return 1; }
}
files_present() {
  local f
  for f in usr/share/applications/app.velsa.Velsa.desktop usr/share/metainfo/app.velsa.Velsa.metainfo.xml \
           usr/share/icons/hicolor/scalable/apps/app.velsa.Velsa.svg usr/share/icons/hicolor/48x48/apps/app.velsa.Velsa.png \
           usr/share/icons/hicolor/256x256/apps/app.velsa.Velsa.png \
           usr/share/velsa/models/silero_vad.onnx usr/share/velsa/models/arvomini.onnx usr/share/velsa/models/ecapa_fp16.onnx \
           usr/share/velsa/audio/resets/ambience_nsdr.wav usr/share/velsa/fonts/Newsreader_500Medium.ttf \
           usr/lib/velsa/libonnxruntime.so.1 usr/lib/velsa/libvelsa_opus.so.1 usr/libexec/velsa/velsa-cli-ui \
           usr/share/doc/velsa/copyright usr/share/doc/velsa/changelog.gz usr/share/doc/velsa/onnxruntime.ThirdPartyNotices.txt \
           usr/share/man/man1/velsa.1.gz usr/share/man/man1/velsa-cli.1.gz usr/share/lintian/overrides/velsa; do
    [ -e "$inst/$f" ] || { echo "missing /$f"; return 1; }
  done
  ls "$inst"/usr/share/velsa/audio/onboarding/*.wav >/dev/null
}
check "Depends lists the libraries and QML modules, no cpp-httplib" depends_named
check "binaries: \$ORIGIN-relative RUNPATH only, no cpp-httplib, versioned codec SONAME" elf_clean
check "velsa-cli links none of the screens' libraries, its helper does" cli_without_screens
check "programs, libraries, data, desktop entry, metainfo, icons, manual pages and copyright are in the package" files_present
no_developer_tools() {  # the automation server's code and the seed command are not in the programs
  ! grep -q "automation-push" "$bin/velsa" "$bin/velsa-cli" "$helpers/velsa-cli-ui" || { echo "the automation server is linked in"; return 1; }
  ! QT_QPA_PLATFORM=offscreen "$bin/velsa-cli" --help 2>&1 | grep -q "seed FILE" || { echo "velsa-cli has seed"; return 1; }
}
check "no developer tools in the programs" no_developer_tools
check "desktop-file-validate" desktop-file-validate "$inst/usr/share/applications/app.velsa.Velsa.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$inst/usr/share/metainfo/app.velsa.Velsa.metainfo.xml"

# A few seconds of speech for the command line (before the trees are hidden).
espeak-ng -v en-us -s 150 -w "$work/raw.wav" \
  "Good morning. I slept well and I feel ready for the day. The meeting at ten should be easy, and after lunch I will go for a walk by the river." 2>/dev/null
sox "$work/raw.wav" -r 16000 -c 1 -b 16 "$work/speech.wav"

# The runs inside the namespace; each prints what it saw into $work/hidden.log.
cat >"$work/hidden.sh" <<'SCRIPT'
set -uo pipefail
work=$1; shift
for tree in "$@"; do
  [ -d "$tree" ] && mount -t tmpfs -o size=1m,mode=0755 velsa-hidden "$tree" || { echo "cannot hide $tree"; exit 1; }
done
for tree in "$@"; do [ -z "$(ls -A "$tree")" ] || { echo "$tree is still visible"; exit 1; }; done
export HOME="$work/home" VELSA_APP_SUPPORT_DIR="$work/home/support" VELSA_DOCUMENTS_DIR="$work/home/documents" \
  VELSA_TEMP_DIR="$work/home/tmp" VELSA_API_BASE= VELSA_NOW=2026-03-01T08:30:00Z XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM VELSA_ASSETS_DIR VELSA_MODELS_DIR
bin="$work/root/usr/bin"
QT_QPA_PLATFORM=offscreen "$bin/velsa-cli" analyze "$work/speech.wav" >"$work/analyze.json" 2>"$work/analyze.log"; echo "analyze=$?"
QT_QPA_PLATFORM=offscreen "$bin/velsa-cli" checkin "$work/speech.wav" --speed 0 >"$work/checkin.json" 2>"$work/checkin.log"; echo "checkin=$?"
"$bin/velsa-cli" insights-shot "$work/dashboard.png" --size 430x900 >"$work/shot.json" 2>"$work/shot.log"; echo "insights-shot=$?"
VELSA_AUTOMATION="$work/automation.sock" VELSA_CLOSE_AFTER_MS=4000 \
  timeout 120 xvfb-run -a "$bin/velsa" >"$work/app.log" 2>&1; echo "app=$?"
[ -e "$work/automation.sock" ] && echo "automation socket opened"
exit 0
SCRIPT
hide_cmd=(unshare --mount)
[ "$(id -u)" -eq 0 ] || hide_cmd=(unshare --mount --map-root-user)
"${hide_cmd[@]}" bash "$work/hidden.sh" "$work" "${hide[@]}" >"$work/hidden.log" 2>&1 || true
echo "package: trees hidden: ${hide[*]} (${hide_cmd[*]})"

ran_hidden() { cat "$work/hidden.log"; grep -qx "app=0" "$work/hidden.log" && ! grep -q "still visible\|cannot hide" "$work/hidden.log"; }
analyze_ok() {
  grep -qx "analyze=0" "$work/hidden.log" || { cat "$work/analyze.log"; return 1; }
  /usr/bin/python3 - "$work/analyze.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
print({k: doc.get(k) for k in ("duration_ms", "speech_ms", "f0_mean_hz", "av_arousal", "av_valence")})
for key in ("f0_mean_hz", "av_arousal", "av_valence"):  # features, and the affect model's estimate
    assert isinstance(doc.get(key), (int, float)), f"no {key}"
PY
}
checkin_ok() {
  cat "$work/checkin.json"
  grep -qx "checkin=0" "$work/hidden.log" || { cat "$work/checkin.log"; return 1; }
  /usr/bin/python3 - "$work/checkin.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc.get("saved") is True, doc
assert "clip_error" not in doc, doc
PY
  ls "$work"/home/documents/recordings/*.opus
}
shot_ok() {  # a command of the helper: the dashboard page, on the check-in just stored
  grep -qx "insights-shot=0" "$work/hidden.log" || { cat "$work/shot.log"; return 1; }
  /usr/bin/python3 - "$work/shot.json" "$work/dashboard.png" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
print({k: doc.get(k) for k in ("path", "msToContent")}, len(doc.get("texts", [])), "texts")
assert doc.get("texts"), doc
assert open(sys.argv[2], "rb").read(8) == b"\x89PNG\r\n\x1a\n"
PY
}
app_ok() {
  cat "$work/app.log"
  grep -qx "app=0" "$work/hidden.log" || return 1
  grep -q "window shown: Velsa" "$work/app.log" || return 1
  grep -q "VELSA_AUTOMATION ignored" "$work/app.log" || return 1
  ! grep -q "automation socket opened" "$work/hidden.log" || return 1
  ! grep -q "Newsreader not found" "$work/app.log"
}
lintian_clean() { local rc=0; wait "$lintian_pid" || rc=$?; grep -v "^running with root privileges" "$work/lintian.log"; return $rc; }
check "lintian: no error or warning" lintian_clean
check "the runs with the trees hidden" ran_hidden
check "velsa-cli analyze of a WAV (the shipped models)" analyze_ok
check "velsa-cli checkin stores an Opus clip (the private codec library)" checkin_ok
check "velsa-cli insights-shot draws the dashboard (in velsa-cli-ui)" shot_ok
check "the app starts under xvfb-run, closes cleanly, opens no automation socket" app_ok

echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB, $(dpkg-deb -c "$deb" | grep -vc '/$') files"
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
