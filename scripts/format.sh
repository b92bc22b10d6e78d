#!/usr/bin/env bash
# Lays out the tracked C++ files in src/, tests/, bench/ and fuzz/ as
# .clang-format says, in place. With --check, changes nothing and fails when
# a file differs from that layout, naming the file and the fix command.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format="${CLANG_FORMAT:-clang-format-14}"
command -v "$clang_format" >/dev/null || clang_format=clang-format

# The tracked files; a checkout without git (a fresh CI machine) has only those.
if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- \
    'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
else
  mapfile -d '' files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    sort -z)
fi
[ ${#files[@]} -gt 0 ] || { echo "format: no C++ files found" >&2; exit 1; }

case "${1:-}" in
  "")
    "$clang_format" -i -- "${files[@]}"
    ;;
  --check)
    # One line per place that differs, not clang-format's whole listing.
    if ! report=$("$clang_format" --dry-run --Werror -- "${files[@]}" 2>&1); then
      grep -E ': error: ' <<<"$report" | sed 's/: error: .*//' | head -n 20 >&2 || true
      count=$(grep -cE ': error: ' <<<"$report" || true)
      echo "format: $count places not laid out as .clang-format says; fix: bash scripts/format.sh" >&2
      exit 1
    fi
    echo "format: ${#files[@]} files laid out as .clang-format says"
    ;;
  *)
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac
