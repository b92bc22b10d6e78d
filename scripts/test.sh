#!/usr/bin/env bash
# Installs what is missing, builds, checks the layout (scripts/format.sh) and
# runs clang-tidy over src/ (scripts/lint.sh), then runs every test headless,
# side by side, each window test under an Xvfb of its own; then the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer and
# ThreadSanitizer (scripts/sanitize.sh) and each fuzz target for
# FUZZ_SECONDS seconds, 30 by default (scripts/fuzz.sh). Stops at the first
# stage that fails, with that stage's output last; exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# Tcl reads file names in the locale's encoding; the tests use UTF-8 names.
export LANG="${LANG:-C.UTF-8}"
bash scripts/setup.sh
bash scripts/build.sh
bash scripts/check_layers.sh
bash scripts/format.sh --check
bash scripts/lint.sh
log=build/ctest.log
# Window tests start an Xvfb each (tests/support/with_display.sh).
ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee "$log"

bash scripts/sanitize.sh
bash scripts/fuzz.sh

echo "test: sanitizer builds and fuzz runs (${FUZZ_SECONDS:-30} s per target) passed; the suite:"
grep -E 'tests passed|tests failed' "$log" | tail -n 1
