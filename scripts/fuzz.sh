#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ into build-fuzz/ and runs each one
# for a bounded time: FUZZ_SECONDS seconds (default 30), or the targets named
# on the command line only. New inputs go to build-fuzz/corpus/<target>/, so
# the checked-in seeds in fuzz/corpus/ stay as they are; a crash leaves its
# input in build-fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
build=build-fuzz

[ -f "$build/build.ninja" ] || CXX="${FUZZ_CXX:-clang++-14}" cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORIN_FUZZ=ON -DTALVORIN_GUI=OFF -DTALVORIN_TESTS=OFF

targets=("$@")
# Every target by default: one per fuzz/fuzz_*.cpp.
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(ls fuzz/fuzz_*.cpp | xargs -n 1 basename | sed 's/\.cpp$//')
cmake --build "$build" --target "${targets[@]}"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  echo "fuzz: $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "fuzz/corpus/$target" 2>"$build/$target.log" || {
    tail -n 60 "$build/$target.log" >&2
    echo "fuzz: $target FAILED; input saved under $build/artifacts/" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log" || true
done
