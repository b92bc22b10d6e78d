#!/usr/bin/env bash
# The reports' memory on a thinly traded series: ROWS rows (default
# 2,000,000) alternating 1- and 2-minute steps, so that every other bar is
# missing (a million one-bar gaps in the default). Peak RSS (/usr/bin/time)
# and wall time of the plain merge, --report and --coverage, and the sizes of
# what they wrote; the reports should take at most 64 MiB more than the plain
# merge, and the picture should stay under 2 MB.
#
#   bench/report_memory.sh [--rows N]   (TALVORIN_BENCH_BUILD: a Release build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVORIN_BENCH_BUILD:-$root/build-bench}
merge=$build/src/cli/talvorin-merge
rows=2000000
[[ ${1:-} == --rows ]] && rows=$2
data=$root/bench/data/report-memory
mkdir -p "$data"
input=$data/alternating-$rows.csv

if [[ ! -f $input ]]; then
  # 2020-01-01 00:00 UTC is minute 26,297,280 of the epoch.
  awk -v rows="$rows" 'BEGIN {
    t = 26297280
    for (i = 0; i < rows; ++i) {
      print strftime("%Y.%m.%d,%H:%M", t * 60, 1) ",1.1,1.2,1.0,1.1,5"
      t += i % 2 == 0 ? 1 : 2
    }
  }' >"$input"
fi

run() {
  local name=$1
  shift
  /usr/bin/time -f "%M %e" -o "$data/$name.time" "$merge" -q "$input" -o "$data/out.csv" "$@"
  read -r rss seconds <"$data/$name.time"
  printf '%-10s %8.1f MiB peak RSS %6.2f s' "$name" "$(echo "$rss / 1024" | bc -l)" "$seconds"
}

run plain
echo
run report --report "$data/report.json"
echo "  report $(stat -c %s "$data/report.json") bytes"
run coverage --coverage "$data/coverage.svg"
echo "  picture $(stat -c %s "$data/coverage.svg") bytes"
