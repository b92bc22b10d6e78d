#!/usr/bin/env bash
# Input layouts against the plain merge, alternating in the same rounds as
# bench/run.sh does (a sync and a settle before each command): `cat` of the
# full set as the anchor, the plain merge of the full set (18 files, all in
# the default layout), the same with --layout auto, and the full set
# rewritten with its date and time as `YYYY-MM-DD HH:MM:SS` in one field
# (bench/data/iso/, made once from bench/data/series with sed) merged with
# --layout auto. The rewritten set's output must equal the plain merge's.
#
#   bench/layouts.sh [--runs N]
#
# With TALVORIN_BENCH_BASE set to another build of talvorin-merge (the one
# before a change), its plain merge of the full set is timed in the same
# rounds too, as "merge (base)".
#
# Targets: --layout auto on the full set <= 1.1 x the plain merge; the
# rewritten set <= 1.5 x the plain merge of the original. The build and the
# series are run.sh's (run it once first, or point TALVORIN_BENCH_BUILD at a
# Release build and bench/data/series at the data).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVORIN_BENCH_BUILD:-$root/build-bench}
data=$root/bench/data
runs=5
settle=${TALVORIN_BENCH_SETTLE:-2}
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/layouts.sh [--runs N]" >&2; exit 2 ;;
  esac
done

merge_bin=$build/src/cli/talvorin-merge
base_bin=${TALVORIN_BENCH_BASE:-}
names="cat plain auto iso"
[ -n "$base_bin" ] && names="cat base plain auto iso"
series=$data/series
iso=$data/iso
if [ "$(cat "$iso/.args" 2>/dev/null)" != "$(cat "$series/.args") iso" ]; then
  echo "== rewriting $series as YYYY-MM-DD HH:MM:SS into $iso"
  rm -rf "$iso"
  mkdir -p "$iso"
  for f in "$series"/candles_*.csv; do
    sed -E 's/^([0-9]{4})\.([0-9]{2})\.([0-9]{2}),([0-9]{2}:[0-9]{2}),/\1-\2-\3 \4:00,/' "$f" \
      >"$iso/$(basename "$f")"
  done
  echo "$(cat "$series/.args") iso" >"$iso/.args"
fi
mapfile -t plain_inputs < <(ls "$series"/candles_*.csv)
mapfile -t iso_inputs < <(ls "$iso"/candles_*.csv)

out=$data/out.csv
trap 'rm -f "$out" "$data"/layouts.*.times' EXIT
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
     "$(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"

# measure and summary: see support/timing.sh.
source "$root/bench/support/timing.sh"

cat "${plain_inputs[@]}" "${iso_inputs[@]}" >/dev/null  # warm the page cache
for name in $names; do : >"$data/layouts.$name.times"; done
for ((i = 1; i <= runs; i++)); do
  measure sh -c 'out=$1; shift; cat "$@" >"$out"' sh "$out" "${plain_inputs[@]}" >>"$data/layouts.cat.times"
  rm -f "$out"
  if [ -n "$base_bin" ]; then
    measure "$base_bin" -o "$out" "${plain_inputs[@]}" >>"$data/layouts.base.times"
    rm -f "$out"
  fi
  measure "$merge_bin" -o "$out" "${plain_inputs[@]}" >>"$data/layouts.plain.times"
  [ "$i" -eq 1 ] && plain_sha=$(sha256sum "$out" | cut -c1-16)
  rm -f "$out"
  measure "$merge_bin" --layout auto -o "$out" "${plain_inputs[@]}" >>"$data/layouts.auto.times"
  [ "$i" -eq 1 ] && auto_sha=$(sha256sum "$out" | cut -c1-16)
  rm -f "$out"
  measure "$merge_bin" --layout auto -o "$out" "${iso_inputs[@]}" >>"$data/layouts.iso.times"
  [ "$i" -eq 1 ] && iso_sha=$(sha256sum "$out" | cut -c1-16)
  rm -f "$out"
done

echo "   outputs: plain $plain_sha, auto $auto_sha, rewritten set $iso_sha:" \
     "$([ "$plain_sha" = "$auto_sha" ] && [ "$plain_sha" = "$iso_sha" ] && echo "the same" || echo "DIFFER")"
printf "   %-26s %8s %17s %12s %8s\n" "" "wall s" "(min-max)" "peak RSS MB" "CPU s"
declare -A median
for name in $names; do
  read -r med lo hi < <(cut -d' ' -f1 "$data/layouts.$name.times" | summary)
  read -r rss _ _ < <(cut -d' ' -f2 "$data/layouts.$name.times" | summary)
  read -r cpu _ _ < <(cut -d' ' -f3 "$data/layouts.$name.times" | summary)
  median[$name]=$med
  case $name in
    cat) label="cat" ;;
    base) label="merge (base)" ;;
    plain) label="merge" ;;
    auto) label="merge --layout auto" ;;
    iso) label="rewritten, --layout auto" ;;
  esac
  awk -v l="$label" -v m="$med" -v a="$lo" -v b="$hi" -v r="$rss" -v c="$cpu" 'BEGIN {
    printf "   %-26s %8.3f %17s %12.1f %8.2f\n", l, m, sprintf("(%.3f-%.3f)", a, b), r / 1024, c }'
done
awk -v p="${median[plain]}" -v b="${median[base]:-0}" -v a="${median[auto]}" -v s="${median[iso]}" -v n="$runs" 'BEGIN {
  printf "   medians of %d alternating runs each; CPU = user + system over all threads\n", n
  if (b > 0) printf "   merge: %.3f x the base build'"'"'s merge\n", p / b
  printf "   --layout auto, default set: %.3f x the plain merge (target <= 1.1: %s)\n", a / p, a / p <= 1.1 ? "met" : "NOT met"
  printf "   rewritten set:              %.3f x the plain merge (target <= 1.5: %s)\n", s / p, s / p <= 1.5 ? "met" : "NOT met"
}'
