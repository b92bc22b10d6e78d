#!/usr/bin/env bash
# The merge with clocks against the plain merge, in alternating rounds on the
# full set (18 files, 1 GB): an anchor build's plain merge (another build of
# the code before a change, given as ANCHOR), this build's plain merge, and
# this build's merge with --zone Europe/Athens --output-zone UTC, which reads
# every row on Athens time and rewrites its date and time in UTC. Each command
# runs after a sync and a settle; the medians and min-max of wall time, peak
# RSS and CPU (user + system) are printed, with the zones merge's wall time
# over this build's plain merge (the target is at most 1.3) and the plain
# merge's over the anchor's (no slower: about 1).
#
#   ANCHOR=/path/to/other/build-bench bench/zones.sh [--runs N]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVORIN_BENCH_BUILD:-$root/build-bench}
anchor=${ANCHOR:?ANCHOR names the build directory of the code to compare with}
data=$root/bench/data
settle=${TALVORIN_BENCH_SETTLE:-2}
runs=5
[[ ${1:-} == --runs ]] && runs=$2

mapfile -t inputs < <(ls "$data"/series/candles_*.csv | head -18)
out=$data/out.csv

source "$root/bench/support/timing.sh"

cat "${inputs[@]}" >/dev/null  # warm the page cache
names=(anchor plain zones)
for name in "${names[@]}"; do : >"$data/$name.times"; done
for ((i = 1; i <= runs; i++)); do
  measure "$anchor/src/cli/talvorin-merge" -q -o "$out" "${inputs[@]}" >>"$data/anchor.times"
  rm -f "$out"
  measure "$build/src/cli/talvorin-merge" -q -o "$out" "${inputs[@]}" >>"$data/plain.times"
  rm -f "$out"
  measure "$build/src/cli/talvorin-merge" -q -o "$out" --zone Europe/Athens --output-zone UTC \
    "${inputs[@]}" >>"$data/zones.times"
  rm -f "$out"
done

echo "full set, ${#inputs[@]} files; $runs alternating rounds; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-); load:$(uptime | sed 's/.*load average//')"
declare -A wall
for name in "${names[@]}"; do
  read -r med lo hi < <(awk '{ print $1 }' "$data/$name.times" | summary)
  read -r rss _ rss_hi < <(awk '{ print $2 / 1024 }' "$data/$name.times" | summary)
  read -r cpu _ _ < <(awk '{ print $3 }' "$data/$name.times" | summary)
  wall[$name]=$med
  printf "%-7s wall %6.2f s (%.2f-%.2f)  RSS %5.1f MiB (max %.1f)  CPU %6.2f s\n" \
    "$name" "$med" "$lo" "$hi" "$rss" "$rss_hi" "$cpu"
done
awk -v z="${wall[zones]}" -v p="${wall[plain]}" -v a="${wall[anchor]}" \
  'BEGIN { printf "zones / plain %.2f (target <= 1.3); plain / anchor %.2f\n", z / p, p / a }'
