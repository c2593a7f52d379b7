#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test command as an ordinary user whose HOME is under /home, as most users' machines
# run the suite, when started as root (CI runs as root with HOME=/root, which hides faults that
# depend on the home or the user); started by anyone else, runs the command as it is.
# The user (VELSA_TEST_USER, default "velsa-test") is made on first use and may read the source
# and build trees (an ACL for that user, else read and search rights for all); each run gets a
# fresh TMPDIR and working folder in that home, removed afterwards, and a clean environment: only
# PATH, HOME, USER, LANG, QT_QPA_PLATFORM and the GTEST_* variables pass. Root-only cases skip
# themselves there; ctest's per-test runs, as root, still have them.
# Usage: as_test_user.sh SOURCE_DIR BUILD_DIR COMMAND [ARGS...]
set -euo pipefail
src=$(readlink -f "$1")
build=$(readlink -f "$2")
shift 2
[ "$(id -u)" -eq 0 ] || exec "$@"

user=${VELSA_TEST_USER:-velsa-test}
home=/home/$user
# Several shards start at once: the first makes the user and grants the access.
exec 9>"$build/.test-user.lock"
flock 9
if ! id "$user" >/dev/null 2>&1; then
  useradd -m -d "$home" -s /bin/bash "$user"
fi
stamp="$build/.test-user-access"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$user" ]; then
  for top in "$src" "$build"; do
    # The folders above the tree, from the root down: search rights for the user where it has
    # none yet, by a named entry that keeps what "other" grants too (a named entry of search
    # alone would take away the write right a shared /tmp gives everyone).
    parents=()
    d=$top
    while [ "$d" != / ]; do
      d=$(dirname "$d")
      parents=("$d" "${parents[@]}")
    done
    for d in "${parents[@]}"; do
      runuser -u "$user" -- test -x "$d" && continue
      other=$(stat -c %A "$d" | cut -c8-9 | tr -d -)
      setfacl -m "u:$user:${other}x" "$d" 2>/dev/null || chmod o+x "$d"
    done
    # Files made later (a rebuild) inherit the right from their folder.
    setfacl -R -m "u:$user:rX" -m "d:u:$user:rX" "$top" 2>/dev/null || chmod -R o+rX "$top"
  done
  echo "$user" >"$stamp"
fi
flock -u 9
exec 9>&-

work=$(runuser -u "$user" -- mktemp -d "$home/tests.XXXXXX")
trap 'runuser -u "$user" -- rm -rf "$work"' EXIT
passed=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" TMPDIR="$work"
  LANG="${LANG:-C.UTF-8}" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}")
while IFS='=' read -r name value; do
  passed+=("$name=$value")
done < <(env | grep '^GTEST_' || true)
rc=0
(cd "$work" && runuser -u "$user" -- env -i "${passed[@]}" "$@") || rc=$?
exit "$rc"
