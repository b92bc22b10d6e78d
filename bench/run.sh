#!/usr/bin/env bash
# The merge benchmark, from one command: builds Release, generates the candle
# data once (bench/data/, reused afterwards), then for each input set runs
# `cat` of the inputs into one file and `talvorin-merge` of the same inputs,
# alternating, and reports wall time, input MB/s and peak RSS (median and
# min-max) with the ratios against the targets. Then the micro-benchmarks, and
# the window's longest event-loop stall during a merge of the full set.
#
#   bench/run.sh [--runs N] [--sets "small half full big shuffled"] [--no-micro] [--no-ui] [--reports]
#
# --reports adds a third command to each round, the merge with --report,
# --conflicts and --coverage, and its time against the plain merge's.
#
# The sets small, half and full are prefixes of one generated series of 18
# files x 1 M rows of 1-minute candles (CR LF, half of each file overlapping
# the next); big is the same generator's series of 72 files:
#   small     files 0-3    ~209 MB,  4 M rows
#   half      files 0-8    ~470 MB,  9 M rows
#   full      files 0-17   ~941 MB, 18 M rows
#   big       72 files     ~3.8 GB, 72 M rows
#   shuffled  the full set with each file's rows in random order (shuf,
#             fixed seed): its output must equal the full set's and the plain
#             in-memory merge's; GNU sort -s of the same files is timed beside
# half and full differ by exactly twice the rows, for the linearity target;
# big is four times full.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVORIN_BENCH_BUILD:-$root/build-bench}
data=$root/bench/data
runs=5
sets="small half full big shuffled"
micro=1
ui=1
reports=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --no-micro) micro=0; shift ;;
    --no-ui) ui=0; shift ;;
    --reports) reports=1; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--sets \"small half full big shuffled\"] [--no-micro] [--no-ui] [--reports]" >&2; exit 2 ;;
  esac
done

echo "== build (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORIN_GUI=ON -DTALVORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 | tail -1
merge_bin=$build/src/cli/talvorin-merge

# The data: regenerated only when the generator's arguments change.
generate() {  # folder, generator arguments
  local folder=$1
  shift
  if [ "$(cat "$folder/.args" 2>/dev/null)" != "$*" ]; then
    echo "== generating $folder ($*)"
    rm -rf "$folder"
    mkdir -p "$folder"
    "$build/bench/generate_candles" --out "$folder" "$@"
    echo "$*" >"$folder/.args"
  fi
}
series=$data/series
generate "$series" --files 18 --rows 1000000 --seed 1
case " $sets " in *" big "*) generate "$data/series72" --files 72 --rows 1000000 --seed 1 ;; esac
shuffled=$data/shuffled
case " $sets " in *" shuffled "*)
  if [ "$(cat "$shuffled/.args" 2>/dev/null)" != "$(cat "$series/.args") shuf" ]; then
    echo "== shuffling the rows of each file of $series into $shuffled"
    rm -rf "$shuffled"
    mkdir -p "$shuffled"
    for f in "$series"/candles_*.csv; do
      shuf --random-source=<(yes) "$f" >"$shuffled/$(basename "$f")"
    done
    echo "$(cat "$series/.args") shuf" >"$shuffled/.args"
  fi ;;
esac

files_of() {
  case $1 in
    small) ls "$series"/candles_0[0-3].csv ;;
    half) ls "$series"/candles_0[0-8].csv ;;
    full) ls "$series"/candles_*.csv ;;
    big) ls "$data/series72"/candles_*.csv ;;
    shuffled) ls "$shuffled"/candles_*.csv ;;
    *) echo "unknown set $1" >&2; exit 2 ;;
  esac
}

# Output on the same disk as the input.
out=$data/out.csv
trap 'rm -f "$out" "$data"/report.*' EXIT
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
     "disk $(df -h --output=source,fstype "$data" | tail -1 | tr -s ' '), $(date -u '+%Y-%m-%d %H:%M UTC')"

# Runs a command under /usr/bin/time; prints "seconds max_rss_kb cpu_seconds".
# It starts with no dirty pages of the command before (sync, not timed):
# otherwise whichever runs second pays for writing back the first one's
# output, and that swings both figures on a 2-core machine.
measure() {
  local stats
  sync
  stats=$(mktemp)
  /usr/bin/time -f '%e %M %U %S' -o "$stats" "$@" >/dev/null
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$stats"
  rm -f "$stats"
}

# median min max of the numbers on stdin.
summary() {
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                     printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

declare -A median_merge
declare -A output_sha
for set in $sets; do
  mapfile -t inputs < <(files_of "$set")
  bytes=$(cat "${inputs[@]}" | wc -c)
  mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')
  echo
  echo "== set $set: ${#inputs[@]} files, $mb MB"
  cat "${inputs[@]}" >/dev/null  # warm the page cache
  : >"$data/cat.times"
  : >"$data/merge.times"
  : >"$data/reports.times"
  for ((i = 1; i <= runs; i++)); do
    measure sh -c 'out=$1; shift; cat "$@" >"$out"' sh "$out" "${inputs[@]}" >>"$data/cat.times"
    rm -f "$out"
    measure "$merge_bin" -o "$out" "${inputs[@]}" >>"$data/merge.times"
    if [ "$i" -eq 1 ]; then
      output_sha[$set]=$(sha256sum "$out" | cut -c1-16)
      echo "   merge output: $(wc -c <"$out") bytes, sha256 ${output_sha[$set]}"
    fi
    rm -f "$out"
    if [ "$reports" -eq 1 ]; then
      measure "$merge_bin" -o "$out" --report "$data/report.json" --conflicts "$data/report.csv" \
        --coverage "$data/report.svg" "${inputs[@]}" >>"$data/reports.times"
      rm -f "$out"
    fi
  done
  if [ "$reports" -eq 1 ]; then
    read -r rep_med rep_min rep_max < <(cut -d' ' -f1 "$data/reports.times" | summary)
    read -r rep_rss _ _ < <(cut -d' ' -f2 "$data/reports.times" | summary)
    awk -v r="$rep_med" -v r0="$rep_min" -v r1="$rep_max" -v rr="$rep_rss" -v m="$(cut -d' ' -f1 "$data/merge.times" | summary | cut -d' ' -f1)" 'BEGIN {
      printf "   with --report --conflicts --coverage: %.3f s (%.3f-%.3f), peak RSS %.1f MB: %.2f x the plain merge (target <= 1.15: %s)\n",
             r, r0, r1, rr / 1024, r / m, r / m <= 1.15 ? "met" : "NOT met"
    }'
  fi
  read -r cat_med cat_min cat_max < <(cut -d' ' -f1 "$data/cat.times" | summary)
  read -r mer_med mer_min mer_max < <(cut -d' ' -f1 "$data/merge.times" | summary)
  read -r cat_rss _ cat_rss_max < <(cut -d' ' -f2 "$data/cat.times" | summary)
  read -r mer_rss mer_rss_min mer_rss_max < <(cut -d' ' -f2 "$data/merge.times" | summary)
  read -r cat_cpu _ _ < <(cut -d' ' -f3 "$data/cat.times" | summary)
  read -r mer_cpu mer_cpu_min _ < <(cut -d' ' -f3 "$data/merge.times" | summary)
  median_merge[$set]=$mer_med
  awk -v rss_target="$([ "$set" = shuffled ] && echo 320 || echo 64)" -v b="$bytes" -v cm="$cat_med" -v c0="$cat_min" -v c1="$cat_max" \
      -v mm="$mer_med" -v m0="$mer_min" -v m1="$mer_max" \
      -v cr="$cat_rss_max" -v mr="$mer_rss" -v r0="$mer_rss_min" -v r1="$mer_rss_max" -v n="$runs" \
      -v cc="$cat_cpu" -v mc="$mer_cpu" -v mc0="$mer_cpu_min" 'BEGIN {
    printf "   %-6s %8s %17s %9s %20s %16s\n", "", "wall s", "(min-max)", "MB/s", "peak RSS MB", "CPU s (min)"
    printf "   %-6s %8.3f %17s %9.0f %20.1f %16s\n", "cat", cm, sprintf("(%.3f-%.3f)", c0, c1), b / 1e6 / cm, cr / 1024,
           sprintf("%.2f", cc)
    printf "   %-6s %8.3f %17s %9.0f %20s %16s\n", "merge", mm, sprintf("(%.3f-%.3f)", m0, m1), b / 1e6 / mm,
           sprintf("%.1f (%.1f-%.1f)", mr / 1024, r0 / 1024, r1 / 1024), sprintf("%.2f (%.2f)", mc, mc0)
    printf "   medians of %d alternating runs each; CPU = user + system over all threads\n", n
    wall = mm / cm; mem = mr / 1024
    printf "   wall: merge = %.2f x cat   (target <= 3.0, aim 2.0)\n", wall
    printf "   peak RSS = %.1f MiB        (target <= %d MiB)\n", mem, rss_target
  }'
  if [ "$set" = shuffled ]; then
    echo "   beside it, once each:"
    measure env LC_ALL=C sort -s -t, -k1,1 -k2,2 -o "$out" "${inputs[@]}" |
      awk '{ printf "   sort -s -t, -k1,1 -k2,2: %.2f s wall, %.1f MiB peak RSS, %.2f s CPU\n", $1, $2 / 1024, $3 }'
    measure "$build/bench/plain_merge" "$out" "${inputs[@]}" |
      awk '{ printf "   plain in-memory merge:   %.2f s wall, %.1f MiB peak RSS, %.2f s CPU\n", $1, $2 / 1024, $3 }'
    plain_sha=$(sha256sum "$out" | cut -c1-16)
    rm -f "$out"
    echo "   output: plain merge $plain_sha, full set ${output_sha[full]:-(not run)}:" \
         "$([ "$plain_sha" = "${output_sha[shuffled]}" ] && echo "the same as the plain merge's" || echo "DIFFERS from the plain merge's")"
  fi
done

if [ -n "${median_merge[half]:-}" ] && [ -n "${median_merge[full]:-}" ]; then
  awk -v h="${median_merge[half]}" -v f="${median_merge[full]}" 'BEGIN {
    r = f / h
    printf "\n== linearity: full (18 M rows) / half (9 M rows) merge time = %.2f (target <= 2.2: %s)\n", r, r <= 2.2 ? "met" : "NOT met"
  }'
fi
if [ -n "${median_merge[full]:-}" ] && [ -n "${median_merge[big]:-}" ]; then
  awk -v f="${median_merge[full]}" -v b="${median_merge[big]}" 'BEGIN {
    r = b / f
    printf "== linearity: big (72 M rows) / full (18 M rows) merge time = %.2f (target <= 4.4: %s)\n", r, r <= 4.4 ? "met" : "NOT met"
  }'
fi
rm -f "$data/cat.times" "$data/merge.times" "$data/reports.times"

if [ "$micro" -eq 1 ]; then
  echo
  echo "== micro-benchmarks (rows/s as items_per_second)"
  for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    "$b" --benchmark_min_time=0.5 2>/dev/null | grep -v '^-\|^Run on\|^CPU Caches\|^  L\|^Load Average\|^\*\*\*'
  done
fi

if [ "$ui" -eq 1 ]; then
  echo
  echo "== the window during a merge of the full set (Xvfb; an 'after 5' ticker on the event loop)"
  mapfile -t inputs < <(files_of full)
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/bench/ui_stall" "$out" "${inputs[@]}"
fi
