#!/usr/bin/env bash
# The merge with clocks against the plain merge, in alternating rounds on the
# full set (18 files, 1 GB): an anchor build's plain merge and zones merge
# (another build of the code before a change, given as ANCHOR), this build's
# plain merge, and this build's merge with --zone Europe/Athens --output-zone
# UTC, which reads every row on Athens time and rewrites its date and time in
# UTC. Each command runs after a sync and a settle; the medians and min-max
# of wall time, peak RSS and CPU (user + system) are printed, with the zones
# merge's wall time over this build's plain merge (the target is at most 1.2)
# and each of this build's merges over the anchor's (no slower: about 1).
#
# --set volumes merges instead the full set's twin whose shared rows differ
# in their volumes (generate_candles --volumes-differ, made here once), as two
# sources of one instrument do: every dropped row then differs from the kept.
#
#   ANCHOR=/path/to/other/build-bench bench/zones.sh [--runs N] [--set full|volumes]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVORIN_BENCH_BUILD:-$root/build-bench}
anchor=${ANCHOR:?ANCHOR names the build directory of the code to compare with}
data=$root/bench/data
settle=${TALVORIN_BENCH_SETTLE:-2}
runs=5
set_name=full
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --set) set_name=$2; shift 2 ;;
    *) echo "usage: bench/zones.sh [--runs N] [--set full|volumes]" >&2; exit 2 ;;
  esac
done

case $set_name in
  full) folder=$data/series ;;
  volumes)
    folder=$data/volumes
    args="--files 18 --rows 1000000 --seed 1 --volumes-differ"
    if [ "$(cat "$folder/.args" 2>/dev/null)" != "$args" ]; then
      rm -rf "$folder" && mkdir -p "$folder"
      # shellcheck disable=SC2086
      "${TALVORIN_BENCH_GENERATOR:-$root/build-bench/bench/generate_candles}" --out "$folder" $args
      echo "$args" >"$folder/.args"
    fi ;;
  *) echo "bench/zones.sh: unknown set $set_name" >&2; exit 2 ;;
esac
mapfile -t inputs < <(ls "$folder"/candles_*.csv | head -18)
out=$data/out.csv

source "$root/bench/support/timing.sh"

cat "${inputs[@]}" >/dev/null  # warm the page cache
names=(anchor plain anchor_zones zones)
for name in "${names[@]}"; do : >"$data/$name.times"; done
for ((i = 1; i <= runs; i++)); do
  measure "$anchor/src/cli/talvorin-merge" -q -o "$out" "${inputs[@]}" >>"$data/anchor.times"
  rm -f "$out"
  measure "$build/src/cli/talvorin-merge" -q -o "$out" "${inputs[@]}" >>"$data/plain.times"
  rm -f "$out"
  measure "$anchor/src/cli/talvorin-merge" -q -o "$out" --zone Europe/Athens --output-zone UTC \
    "${inputs[@]}" >>"$data/anchor_zones.times"
  rm -f "$out"
  measure "$build/src/cli/talvorin-merge" -q -o "$out" --zone Europe/Athens --output-zone UTC \
    "${inputs[@]}" >>"$data/zones.times"
  rm -f "$out"
done

echo "$set_name set, ${#inputs[@]} files; $runs alternating rounds; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-); load:$(uptime | sed 's/.*load average//')"
declare -A wall
for name in "${names[@]}"; do
  read -r med lo hi < <(awk '{ print $1 }' "$data/$name.times" | summary)
  read -r rss _ rss_hi < <(awk '{ print $2 / 1024 }' "$data/$name.times" | summary)
  read -r cpu _ _ < <(awk '{ print $3 }' "$data/$name.times" | summary)
  wall[$name]=$med
  printf "%-12s wall %6.2f s (%.2f-%.2f)  RSS %5.1f MiB (max %.1f)  CPU %6.2f s\n" \
    "$name" "$med" "$lo" "$hi" "$rss" "$rss_hi" "$cpu"
done
awk -v z="${wall[zones]}" -v p="${wall[plain]}" -v a="${wall[anchor]}" -v az="${wall[anchor_zones]}" \
  'BEGIN { printf "zones / plain %.2f (target <= 1.2); plain / anchor %.2f; zones / anchor zones %.2f\n", z / p, p / a, z / az }'
