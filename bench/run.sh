#!/usr/bin/env bash
# The merge benchmark, from one command: builds Release, generates the candle
# data once (bench/data/, reused afterwards), then for each input set runs
# `cat` of the inputs into one file, the minimal merge (floor_merge, on the
# sets of plain sorted rows) and `talvorin-merge` of the same inputs,
# alternating, and reports wall time, input MB/s, peak RSS and CPU time
# (median and min-max) with the ratios against the targets. Then the
# micro-benchmarks, and the window's longest event-loop stall during a merge
# of the full set.
#
#   bench/run.sh [--runs N] [--sets "small half full big shuffled general"] [--no-micro] [--no-ui] [--reports]
#
# --reports adds a command to each round, the merge with --report,
# --conflicts and --coverage, and its time against the plain merge's, with
# `cat` of the conflicts file's bytes beside it (the floor of writing them).
#
# Floors measured in the same rounds: on a machine of more than two cores,
# the merge pinned to two (`taskset -c 0,1`), so that a two-core machine's
# figure is seen beside the others; for the shuffled set, the merge of the
# same files sorted (the full set), which the merge of shuffled rows can at
# best come to.
# --anchor BIN adds another talvorin-merge (say, main's before a change, built
# elsewhere) to each round, and the merge's time and CPU against it.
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
#   general   the full set's series written so that no row is a plain line
#             (generate_candles --general: CR line ends, quoted volumes,
#             Arabic-Indic years)
#   conflicting  the full set with the rows each file shares with the one
#             before it at other prices (generate_candles --conflicting), so
#             all 8.5 M duplicates conflict: for --reports (not in the default sets)
#
# Each timed command starts after a sync and a settle of TALVORIN_BENCH_SETTLE
# seconds (default 2), not timed: the VM hands freed pages back to its host,
# and a command right after a large delete would pay for it.
# half and full differ by exactly twice the rows, for the linearity target;
# big is four times full.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVORIN_BENCH_BUILD:-$root/build-bench}
data=$root/bench/data
runs=5
sets="small half full big shuffled general"
settle=${TALVORIN_BENCH_SETTLE:-2}
micro=1
ui=1
reports=0
anchor=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --no-micro) micro=0; shift ;;
    --no-ui) ui=0; shift ;;
    --reports) reports=1; shift ;;
    --anchor) anchor=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--runs N] [--sets \"small half full big shuffled general\"] [--no-micro] [--no-ui] [--reports] [--anchor BIN]" >&2; exit 2 ;;
  esac
done

echo "== build (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORIN_GUI=ON -DTALVORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 | tail -1
merge_bin=$build/src/cli/talvorin-merge
floor_bin=$build/bench/floor_merge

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
case " $sets " in *" general "*) generate "$data/general" --files 18 --rows 1000000 --seed 1 --general ;; esac
case " $sets " in *" conflicting "*)
  generate "$data/conflicting" --files 18 --rows 1000000 --seed 1 --conflicting ;; esac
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
    general) ls "$data/general"/candles_*.csv ;;
    conflicting) ls "$data/conflicting"/candles_*.csv ;;
    *) echo "unknown set $1" >&2; exit 2 ;;
  esac
}

# Output on the same disk as the input.
out=$data/out.csv
trap 'rm -f "$out" "$data"/report.*' EXIT
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
     "disk $(df -h --output=source,fstype "$data" | tail -1 | tr -s ' '), $(date -u '+%Y-%m-%d %H:%M UTC')"

# measure and summary: see support/timing.sh.
source "$root/bench/support/timing.sh"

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
  : >"$data/floor.times"
  : >"$data/anchor.times"
  : >"$data/reports.times"
  : >"$data/two.times"
  : >"$data/sorted.times"
  : >"$data/conflicts_cat.times"
  # The minimal merge takes only plain sorted rows.
  floor=0
  case $set in small | half | full | big) floor=1 ;; esac
  # Pinned to two cores where the machine has more; the sorted twin of the shuffled set.
  two=0
  if [ "$(nproc)" -gt 2 ] && command -v taskset >/dev/null; then two=1; fi
  sorted_twin=()
  [ "$set" = shuffled ] && mapfile -t sorted_twin < <(files_of full)
  for ((i = 1; i <= runs; i++)); do
    measure sh -c 'out=$1; shift; cat "$@" >"$out"' sh "$out" "${inputs[@]}" >>"$data/cat.times"
    rm -f "$out"
    if [ "$floor" -eq 1 ]; then
      measure "$floor_bin" "$out" "${inputs[@]}" >>"$data/floor.times"
      [ "$i" -eq 1 ] && floor_sha=$(sha256sum "$out" | cut -c1-16)
      rm -f "$out"
    fi
    measure "$merge_bin" -o "$out" "${inputs[@]}" >>"$data/merge.times"
    if [ "$i" -eq 1 ]; then
      output_sha[$set]=$(sha256sum "$out" | cut -c1-16)
      echo "   merge output: $(wc -c <"$out") bytes, sha256 ${output_sha[$set]}"
      if [ "$floor" -eq 1 ]; then
        echo "   minimal merge's output: sha256 $floor_sha:" \
             "$([ "$floor_sha" = "${output_sha[$set]}" ] && echo "the same" || echo "DIFFERS")"
      fi
    fi
    rm -f "$out"
    if [ "$two" -eq 1 ]; then
      measure taskset -c 0,1 "$merge_bin" -o "$out" "${inputs[@]}" >>"$data/two.times"
      rm -f "$out"
    fi
    if [ ${#sorted_twin[@]} -gt 0 ]; then
      measure "$merge_bin" -o "$out" "${sorted_twin[@]}" >>"$data/sorted.times"
      # Its output is the full set's, which the shuffled set's must equal.
      [ -z "${output_sha[full]:-}" ] && output_sha[full]=$(sha256sum "$out" | cut -c1-16)
      rm -f "$out"
    fi
    if [ -n "$anchor" ]; then
      measure "$anchor" -o "$out" "${inputs[@]}" >>"$data/anchor.times"
      [ "$i" -eq 1 ] && anchor_sha=$(sha256sum "$out" | cut -c1-16)
      rm -f "$out"
    fi
    if [ "$reports" -eq 1 ]; then
      measure "$merge_bin" -o "$out" --report "$data/report.json" --conflicts "$data/report.csv" \
        --coverage "$data/report.svg" "${inputs[@]}" >>"$data/reports.times"
      wc -c <"$data/report.csv" >"$data/report.csv.bytes"
      rm -f "$out"
      measure sh -c 'cat "$1" >"$2"' sh "$data/report.csv" "$out" >>"$data/conflicts_cat.times"
      rm -f "$out" "$data/report.csv"
    fi
  done
  if [ "$reports" -eq 1 ]; then
    read -r rep_med rep_min rep_max < <(cut -d' ' -f1 "$data/reports.times" | summary)
    read -r rep_rss _ _ < <(cut -d' ' -f2 "$data/reports.times" | summary)
    read -r cc_med cc_min cc_max < <(cut -d' ' -f1 "$data/conflicts_cat.times" | summary)
    # Every duplicate of the conflicting set goes to the conflicts file: its
    # target is against the plain merge plus cat of that file (the floor);
    # the others' against the plain merge (1.15 on the full set, 1.3 on big).
    awk -v r="$rep_med" -v r0="$rep_min" -v r1="$rep_max" -v rr="$rep_rss" -v m="$(cut -d' ' -f1 "$data/merge.times" | summary | cut -d' ' -f1)" \
        -v t="$(case $set in conflicting | big) echo 1.3 ;; *) echo 1.15 ;; esac)" -v floor="$([ "$set" = conflicting ] && echo 1 || echo 0)" \
        -v cb="$(cat "$data/report.csv.bytes")" -v cc="$cc_med" -v cc0="$cc_min" -v cc1="$cc_max" 'BEGIN {
      base = floor ? m + cc : m
      printf "   with --report --conflicts --coverage: %.3f s (%.3f-%.3f), peak RSS %.1f MB, conflicts file %.0f MB: %.2f x the plain merge\n",
             r, r0, r1, rr / 1024, cb / 1e6, r / m
      printf "   cat of the conflicts file: %.3f s (%.3f-%.3f); the plain merge + it = %.3f s (the floor)\n",
             cc, cc0, cc1, m + cc
      printf "   the merge with reports: %.2f x %s (target <= %s: %s)\n", r / base,
             floor ? "the floor" : "the plain merge", t, r / base <= t + 0 ? "met" : "NOT met"
    }'
  fi
  read -r cat_med cat_min cat_max < <(cut -d' ' -f1 "$data/cat.times" | summary)
  read -r mer_med mer_min mer_max < <(cut -d' ' -f1 "$data/merge.times" | summary)
  read -r cat_rss _ cat_rss_max < <(cut -d' ' -f2 "$data/cat.times" | summary)
  read -r mer_rss mer_rss_min mer_rss_max < <(cut -d' ' -f2 "$data/merge.times" | summary)
  read -r cat_cpu _ _ < <(cut -d' ' -f3 "$data/cat.times" | summary)
  read -r mer_cpu mer_cpu_min _ < <(cut -d' ' -f3 "$data/merge.times" | summary)
  median_merge[$set]=$mer_med
  # The other rows of the table: name, then wall median, min, max, RSS median, CPU median.
  extra_rows=
  row_of() {  # name, times file
    local med min max rss cpu
    read -r med min max < <(cut -d' ' -f1 "$2" | summary)
    read -r rss _ _ < <(cut -d' ' -f2 "$2" | summary)
    read -r cpu _ _ < <(cut -d' ' -f3 "$2" | summary)
    extra_rows="$extra_rows$1 $med $min $max $rss $cpu;"
  }
  [ "$two" -eq 1 ] && row_of "2-cores" "$data/two.times"
  [ ${#sorted_twin[@]} -gt 0 ] && row_of "sorted" "$data/sorted.times"
  fl_med=0 fl_min=0 fl_max=0 fl_rss=0 fl_cpu=0
  if [ "$floor" -eq 1 ]; then
    read -r fl_med fl_min fl_max < <(cut -d' ' -f1 "$data/floor.times" | summary)
    read -r fl_rss _ _ < <(cut -d' ' -f2 "$data/floor.times" | summary)
    read -r fl_cpu _ _ < <(cut -d' ' -f3 "$data/floor.times" | summary)
  fi
  awk -v rss_target="$([ "$set" = shuffled ] && echo 320 || echo 64)" -v b="$bytes" -v cm="$cat_med" -v c0="$cat_min" -v c1="$cat_max" \
      -v fm="$fl_med" -v f0="$fl_min" -v f1="$fl_max" -v fr="$fl_rss" -v fc="$fl_cpu" \
      -v mm="$mer_med" -v m0="$mer_min" -v m1="$mer_max" \
      -v cr="$cat_rss_max" -v mr="$mer_rss" -v r0="$mer_rss_min" -v r1="$mer_rss_max" -v n="$runs" \
      -v cc="$cat_cpu" -v mc="$mer_cpu" -v mc0="$mer_cpu_min" -v extra="$extra_rows" 'BEGIN {
    gb = b / 1e9
    printf "   %-7s %8s %17s %9s %20s %16s %9s\n", "", "wall s", "(min-max)", "MB/s", "peak RSS MB", "CPU s (min)", "CPU s/GB"
    printf "   %-7s %8.3f %17s %9.0f %20.1f %16s %9.2f\n", "cat", cm, sprintf("(%.3f-%.3f)", c0, c1), b / 1e6 / cm, cr / 1024,
           sprintf("%.2f", cc), cc / gb
    if (fm > 0)
      printf "   %-7s %8.3f %17s %9.0f %20.1f %16s %9.2f\n", "minimal", fm, sprintf("(%.3f-%.3f)", f0, f1), b / 1e6 / fm, fr / 1024,
             sprintf("%.2f", fc), fc / gb
    printf "   %-7s %8.3f %17s %9.0f %20s %16s %9.2f\n", "merge", mm, sprintf("(%.3f-%.3f)", m0, m1), b / 1e6 / mm,
           sprintf("%.1f (%.1f-%.1f)", mr / 1024, r0 / 1024, r1 / 1024), sprintf("%.2f (%.2f)", mc, mc0), mc / gb
    rows = split(extra, row, ";")
    for (i = 1; i < rows; i++) {
      split(row[i], f, " ")
      printf "   %-7s %8.3f %17s %9.0f %20.1f %16s %9.2f\n", f[1], f[2], sprintf("(%.3f-%.3f)", f[3], f[4]), b / 1e6 / f[2],
             f[5] / 1024, sprintf("%.2f", f[6]), f[6] / gb
      if (f[1] == "2-cores") printf "   %-7s merge pinned to 2 cores = %.2f x the merge\n", "", f[2] / mm
      if (f[1] == "sorted") printf "   %-7s merge = %.2f x the merge of the same files sorted (the floor)\n", "", mm / f[2]
    }
    printf "   medians of %d alternating runs each; CPU = user + system over all threads\n", n
    wall = mm / cm; mem = mr / 1024
    printf "   wall: merge = %.2f x cat   (target <= 3.0, aim 2.0)\n", wall
    if (fm > 0) {
      printf "   wall: merge = %.2f x the minimal merge (target <= 1.5: %s)\n", mm / fm, mm / fm <= 1.5 ? "met" : "NOT met"
      if (fc > 0)
        printf "   CPU:  merge = %.2f x the minimal merge (target <= 2.0: %s)\n", mc / fc, mc / fc <= 2.0 ? "met" : "NOT met"
    }
    printf "   peak RSS = %.1f MiB        (target <= %d MiB)\n", mem, rss_target
  }'
  if [ -n "$anchor" ]; then
    read -r an_med an_min an_max < <(cut -d' ' -f1 "$data/anchor.times" | summary)
    read -r an_cpu _ _ < <(cut -d' ' -f3 "$data/anchor.times" | summary)
    read -r an_rss _ _ < <(cut -d' ' -f2 "$data/anchor.times" | summary)
    awk -v a="$an_med" -v a0="$an_min" -v a1="$an_max" -v ac="$an_cpu" -v ar="$an_rss" -v m="$mer_med" -v mc="$mer_cpu" \
        -v same="$([ "$anchor_sha" = "${output_sha[$set]}" ] && echo "the same output" || echo "a DIFFERENT output")" 'BEGIN {
      printf "   anchor  %8.3f %17s, CPU %.2f s, peak RSS %.1f MiB, %s: merge = %.2f x its wall, %.2f x its CPU\n",
             a, sprintf("(%.3f-%.3f)", a0, a1), ac, ar / 1024, same, m / a, mc / ac
    }'
  fi
  if [ "$set" = shuffled ]; then
    echo "   beside it, once each:"
    measure env LC_ALL=C sort -s -t, -k1,1 -k2,2 -o "$out" "${inputs[@]}" |
      awk '{ printf "   sort -s -t, -k1,1 -k2,2: %.2f s wall, %.1f MiB peak RSS, %.2f s CPU\n", $1, $2 / 1024, $3 }'
    measure "$build/bench/reference_merge" "$out" "${inputs[@]}" |
      awk '{ printf "   plain in-memory merge:   %.2f s wall, %.1f MiB peak RSS, %.2f s CPU\n", $1, $2 / 1024, $3 }'
    plain_sha=$(sha256sum "$out" | cut -c1-16)
    rm -f "$out"
    echo "   output: reference merge $plain_sha, full set ${output_sha[full]:-(not run)}:" \
         "$([ "$plain_sha" = "${output_sha[shuffled]}" ] && echo "the same as the reference merge's" || echo "DIFFERS from the reference merge's")"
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
rm -f "$data/cat.times" "$data/merge.times" "$data/floor.times" "$data/anchor.times" "$data/reports.times" \
  "$data/two.times" "$data/sorted.times" "$data/conflicts_cat.times"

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
