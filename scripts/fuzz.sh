#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ into build-fuzz/ and runs each one
# for a bounded time: FUZZ_SECONDS seconds (default 30), or the targets named
# on the command line only. New inputs go to build-fuzz/corpus/<target>/, so
# the checked-in seeds in fuzz/corpus/ stay as they are; a crash leaves its
# input in build-fuzz/artifacts/ and makes the script fail.
#
# Inputs may be as long as max_len_for says from the first run on
# (-len_control=0): libFuzzer otherwise grows them slowly from the longest
# seed, and a merge or a layout's detection shows most of its paths only past
# a few KiB. The targets keep their temporary files in /dev/shm (else TMPDIR).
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

# 64 KiB: many rows, runs and read blocks per input, yet hundreds of runs a
# second. fuzz_layouts 256 KiB: the layout's detection looks again at 32, 64
# and 128 KiB when the first look (16 KiB) leaves day and month alike, and a
# field may run past the reader's limit of 128 Ki characters.
max_len_for() {
  case "$1" in
    fuzz_layouts) echo 262144 ;;
    *) echo 65536 ;;
  esac
}

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  echo "fuzz: $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -len_control=0 -max_len="$(max_len_for "$target")" \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "fuzz/corpus/$target" 2>"$build/$target.log" || {
    tail -n 60 "$build/$target.log" >&2
    echo "fuzz: $target FAILED; input saved under $build/artifacts/" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log" || true
done
