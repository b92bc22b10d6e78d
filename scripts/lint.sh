#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over every source file in
# src/ that the build compiles, LINT_JOBS (default 2) at a time, using the
# compile commands of build/ (configured here if it is not yet). Any finding
# fails the script; the findings are listed once each, and the whole output
# is kept in build/lint.log.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_tidy="${CLANG_TIDY:-clang-tidy-14}"
command -v "$clang_tidy" >/dev/null || clang_tidy=clang-tidy
jobs="${LINT_JOBS:-2}"

[ -f build/compile_commands.json ] ||
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

mapfile -t sources < <(grep -o '"file": "[^"]*/src/[^"]*"' build/compile_commands.json |
  sed 's/^"file": "//; s/"$//' | sort -u)

logs=build/lint
rm -rf "$logs" && mkdir -p "$logs"
export clang_tidy logs
# One log per file; the build's flags are g++'s, and clang does not know them all.
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
  log="$logs/$(tr / _ <<<"${1#*/src/}")"
  "$clang_tidy" -p build --quiet --extra-arg=-Wno-unknown-warning-option "$1" >"$log.log" 2>&1 ||
    touch "$log.failed"' lint || true
cat "$logs"/*.log >build/lint.log

if compgen -G "$logs/*.failed" >/dev/null; then
  # A finding in a header shows once per file that includes it: list it once.
  grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning): ' build/lint.log | sed "s|^$PWD/||" | sort -u >&2
  echo "lint: clang-tidy failed on $(ls "$logs"/*.failed | wc -l) of ${#sources[@]} files" \
    "(details in build/lint.log); fix the findings above, then rerun: bash scripts/lint.sh" >&2
  exit 1
fi
echo "lint: ${#sources[@]} files in src/ pass clang-tidy"
