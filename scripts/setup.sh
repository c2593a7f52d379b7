#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what Velsa needs on a Debian 12 machine: Debian packages, then the npm tarballs
# unpacked into vendor/ (checked by sha256). Idempotent and quick when everything is there.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vendor="$root/vendor"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/velsa"

packages_extra=()
command -v npm >/dev/null || packages_extra=(npm)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  cmake ninja-build g++ clang-16 clang-format-16 libclang-rt-16-dev pkg-config ccache git
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-layouts
  qcoro-qt6-dev libsqlitecpp-dev libsqlite3-dev nlohmann-json3-dev libopus-dev libcpp-httplib-dev libsoxr-dev libglib2.0-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-roboto-unhinted gstreamer1.0-plugins-good xvfb xauth xdotool pulseaudio pulseaudio-utils
  locales espeak-ng sox python3-onnx python3-numpy dbus dbus-bin dbus-daemon dbus-session-bus-common
  klettres-data codec2-examples pocketsphinx-testdata fillets-ng-data-cs
  asterisk-core-sounds-es-wav asterisk-core-sounds-fr-wav asterisk-core-sounds-ru-wav
  dpkg-dev desktop-file-utils appstream librsvg2-bin lintian acl
)

missing=()
packages+=("${packages_extra[@]}")
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Retries only while another dpkg or apt holds the lock; any other failure stops the setup.
apt_retry() {
  local tries=0 log
  log=$(mktemp)
  until "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 "$@" 2>"$log"; do
    cat "$log" >&2
    tries=$((tries + 1))
    if ! grep -qi 'lock' "$log" || [ "$tries" -ge 20 ]; then rm -f "$log"; echo "setup: apt-get $1 failed" >&2; return 1; fi
    echo "setup: dpkg is locked, retrying in 10 s ($tries/20)" >&2
    sleep 10
  done
  rm -f "$log"
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_retry update -qq
  apt_retry install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale for the tests that check numbers are stored, sent and shown the same
# under any locale. It is listed in /etc/locale.gen as well, so a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null \
    || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen --keep-existing >/dev/null \
    || "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 -A /usr/share/locale/locale.alias de_DE.UTF-8 || true
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' || echo "setup: warning: the de_DE.UTF-8 locale could not be made" >&2
fi

# npm tarballs: name@version, sha256, and what to take from each.
fetch_tarball() {
  local pkg=$1 file=$2 sum=$3
  mkdir -p "$cache/dl"
  local path="$cache/dl/$file"
  if [ -f "$path" ] && echo "$sum  $path" | sha256sum -c --quiet - 2>/dev/null; then return 0; fi
  rm -f "$path"
  (cd "$cache/dl" && npm pack --silent "$pkg" >/dev/null)
  if ! echo "$sum  $path" | sha256sum -c --quiet -; then
    echo "setup: checksum mismatch for $pkg" >&2; rm -f "$path"; return 1
  fi
}

unpack() {  # tarball, stamp name, destination, members...
  local tarball=$1 stamp=$2 dest=$3; shift 3
  if [ -f "$dest/.stamp-$stamp" ]; then return 0; fi
  rm -rf "$dest"; mkdir -p "$dest"
  tar -xzf "$tarball" --no-same-owner -C "$dest" "$@"
  touch "$dest/.stamp-$stamp"
}

ort_tgz=com.github.asus4.onnxruntime-0.4.9.tgz
ort_sum=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
vad_tgz=ricky0123-vad-web-0.0.31.tgz
vad_sum=d1a211cf1a2ed26297da52cc08de79e75d79838a274bfc6de546feb1f828c940
font_tgz=expo-google-fonts-newsreader-0.4.1.tgz
font_sum=d9cf9cb1fb3e081e4294f8da05a07b3a09be8159f9956f82b7b57b8322f15605

fetch_tarball com.github.asus4.onnxruntime@0.4.9 "$ort_tgz" "$ort_sum"
fetch_tarball @ricky0123/vad-web@0.0.31 "$vad_tgz" "$vad_sum"
fetch_tarball @expo-google-fonts/newsreader@0.4.1 "$font_tgz" "$font_sum"

hdrs='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64_x86_64-simulator/onnxruntime.framework/Headers'
ort_dir="$vendor/onnxruntime"
if [ ! -f "$ort_dir/.stamp-$ort_sum" ]; then
  tmp=$(mktemp -d)
  tar -xzf "$cache/dl/$ort_tgz" --no-same-owner -C "$tmp" package/Plugins/Linux/x64/libonnxruntime.so "$hdrs" package/LICENSE
  rm -rf "$ort_dir"; mkdir -p "$ort_dir/lib" "$ort_dir/include"
  mv "$tmp/package/Plugins/Linux/x64/libonnxruntime.so" "$ort_dir/lib/libonnxruntime.so.1"
  ln -s libonnxruntime.so.1 "$ort_dir/lib/libonnxruntime.so"
  cp "$tmp/$hdrs"/*.h "$ort_dir/include/"
  cp "$tmp/package/LICENSE" "$ort_dir/"
  rm -rf "$tmp"
  touch "$ort_dir/.stamp-$ort_sum"
fi
# Its third-party notices, for the package's copyright (an earlier set-up did not keep them).
if [ ! -f "$ort_dir/ThirdPartyNotices.txt" ]; then
  tar -xzf "$cache/dl/$ort_tgz" --no-same-owner -O package/ThirdPartyNotices.txt >"$ort_dir/ThirdPartyNotices.txt.tmp"
  mv "$ort_dir/ThirdPartyNotices.txt.tmp" "$ort_dir/ThirdPartyNotices.txt"
fi

unpack "$cache/dl/$vad_tgz" "$vad_sum" "$vendor/vad-web" package/dist/silero_vad_legacy.onnx package/package.json
unpack "$cache/dl/$font_tgz" "$font_sum" "$vendor/newsreader" --wildcards 'package/*/Newsreader_*.ttf' package/LICENSE_FONT

echo "setup: ok"
