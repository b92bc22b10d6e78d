#!/usr/bin/env bash
# The full set in every shape a real export comes in, and every option that
# rewrites or gathers the output, each timed beside the plain merge of the
# same rows in the same rounds: newest first (tac), shuffled (shuf, fixed
# seed), with a header line, with its prices reordered under a header read
# by --layout auto, --timeframe 1h, --output-layout, --progress, a zone, the
# reports. Each round runs every command once, alternating, with a sync and
# a settle before each; medians (min-max) of wall time and peak RSS.
#
#   bench/shapes.sh [--runs N] [--anchor BIN]   (TALVORIN_BENCH_BUILD: a Release build)
#
# --anchor BIN adds BIN's run of each command (the same option, where BIN has
# it) to the rounds, for before and after. The variants are made once under
# bench/data/variants/ from bench/data/series (bench/run.sh makes that).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVORIN_BENCH_BUILD:-$root/build-bench}
merge=$build/src/cli/talvorin-merge
runs=5
anchor=
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --anchor) anchor=$2; shift 2 ;;
    *) echo "shapes: unknown argument $1" >&2; exit 2 ;;
  esac
done
series=$root/bench/data/series
variants=$root/bench/data/variants
[[ -d $series ]] || { echo "shapes: no $series: run bench/run.sh --sets full first" >&2; exit 1; }
[[ -x $merge ]] || { echo "shapes: no $merge: build Release there first" >&2; exit 1; }

make_variants() {
  mkdir -p "$variants"/{reversed,shuffled,header,reordered}
  for f in "$series"/*.csv; do
    b=$(basename "$f")
    if [[ -f $variants/reordered/$b ]]; then continue; fi
    tac "$f" >"$variants/reversed/$b"
    shuf --random-source=<(yes) "$f" >"$variants/shuffled/$b"
    { printf 'Date,Time,Open,High,Low,Close,Volume\r\n'; cat "$f"; } >"$variants/header/$b"
    # date,time,open,close,high,low,volume: the close where the high was.
    { printf 'date,time,open,close,high,low,volume\r\n'
      awk -F, 'BEGIN { OFS = "," } { sub(/\r$/, ""); h = $4; $4 = $6; $6 = $5; $5 = h; print $0 "\r" }' "$f"
    } >"$variants/reordered/$b"
  done
}
make_variants

out=$(mktemp -d "${TMPDIR:-/tmp}/shapes.XXXXXX")
trap 'rm -rf "$out"' EXIT

# name | files | options, separated by ";"
commands=(
  "plain|$series|"
  "newest first|$variants/reversed|"
  "shuffled|$variants/shuffled|"
  "header line|$variants/header|"
  "reordered, auto|$variants/reordered|--layout;auto"
  "timeframe 1h|$series|--timeframe;1h"
  "ISO output|$series|--output-layout;YYYY-MM-DD HH:MM:SS"
  "progress|$series|--progress"
  "zone|$series|--zone;Europe/Athens;--output-zone;UTC"
  "reports|$series|--report;$out/r.json;--conflicts;$out/c.csv;--coverage;$out/p.svg"
)

declare -A walls rss
run_one() {  # key binary files options
  local key=$1 bin=$2 files=$3 line
  local -a opts=()
  if [[ -n $4 ]]; then IFS=';' read -ra opts <<<"$4"; fi
  sync; sleep 1
  /usr/bin/time -o "$out/time" -f '%e %M' "$bin" -q -o "$out/out.csv" "${opts[@]}" "$files"/*.csv \
    >/dev/null 2>&1 || true
  line=$(tail -1 "$out/time")
  walls[$key]+="${line%% *} "
  rss[$key]+="${line##* } "
}

for ((r = 0; r < runs; ++r)); do
  for c in "${commands[@]}"; do
    IFS='|' read -r name files opts <<<"$c"
    run_one "$name" "$merge" "$files" "$opts"
    if [[ -n $anchor ]]; then run_one "$name (anchor)" "$anchor" "$files" "$opts"; fi
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%s (%s-%s)", m, a[1], a[NR]}'; }
plain=$(tr ' ' '\n' <<<"${walls[plain]}" | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs rounds, $(date -u '+%Y-%m-%d %H:%M UTC')"
printf '%-28s %-22s %-8s %s\n' command "wall s, median (range)" "x plain" "peak RSS MiB, median"
for c in "${commands[@]}"; do
  IFS='|' read -r name _ _ <<<"$c"
  for key in "$name" "$name (anchor)"; do
    if [[ -z ${walls[$key]:-} ]]; then continue; fi
    w=$(median <<<"${walls[$key]}")
    m=${w%% *}
    ratio=$(awk -v a="$m" -v b="$plain" 'BEGIN { if (b > 0) printf "%.2f", a / b }')
    kib=$(tr ' ' '\n' <<<"${rss[$key]}" | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1024}')
    printf '%-28s %-22s %-8s %s\n' "$key" "$w" "$ratio" "$kib"
  done
done
