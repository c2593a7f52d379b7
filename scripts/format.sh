#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats the tracked C++ files (*.h, *.hpp, *.cpp, *.cc; vendor/ left out) in place by the
# repository's .clang-format. --check changes nothing and exits 1 if any file would change.
# Needs clang-format 16 (scripts/setup.sh installs it); CLANG_FORMAT names another binary.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

tool="${CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  for candidate in clang-format-16 clang-format; do
    if command -v "$candidate" >/dev/null; then tool=$candidate; break; fi
  done
fi
if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
  echo "format: clang-format 16 not found (scripts/setup.sh installs clang-format-16)" >&2
  exit 2
fi
# Other major versions lay out the same options differently.
version=$("$tool" --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
if [ "$version" != 16 ]; then
  echo "format: $tool is version ${version:-unknown}, this configuration is for clang-format 16" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' f; do
  # Deleted in the work tree but still in the index: nothing to format.
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z -- '*.h' '*.hpp' '*.cpp' '*.cc' ':!:vendor/**')
[ "${#files[@]}" -gt 0 ] || exit 0

jobs=$(nproc 2>/dev/null || echo 2)
if [ "$check" = 1 ]; then
  unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" sh -c \
    'for f; do "$0" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$tool" | sort)
  if [ -n "$unformatted" ]; then
    echo "$unformatted" | sed 's/$/: not formatted (run scripts\/format.sh)/' >&2
    exit 1
  fi
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" "$tool" --style=file -i
