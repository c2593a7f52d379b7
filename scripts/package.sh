#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb with cpack from build/ (VELSA_BUILD_DIR; scripts/build.sh makes it): the programs
# it installs are build/dist/velsa and build/dist/velsa-cli, which have no developer tools, or,
# in a build configured with -DVELSA_DEVELOPER_TOOLS=OFF (cmake --preset package), the only ones.
# Prints the .deb's path. VELSA_JOBS sets the parallelism.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELSA_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh" >&2
VELSA_BUILD_DIR="$build" bash "$root/scripts/build.sh" velsa_installables >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/velsa_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >&2)
[ -f "$deb" ] || { echo "package: cpack made no $deb" >&2; exit 1; }
echo "$deb"
