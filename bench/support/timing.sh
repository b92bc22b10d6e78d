# The timing helpers of the bench scripts, sourced by them; `settle` is the
# caller's (seconds to wait before each command).

# Runs a command under /usr/bin/time; prints "seconds max_rss_kb cpu_seconds".
# It starts with no dirty pages of the command before (sync, not timed):
# otherwise whichever runs second pays for writing back the first one's
# output, and that swings both figures on a 2-core machine. The settle after
# it lets the host take back the pages of the output deleted before.
measure() {
  local stats
  sync
  sleep "$settle"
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
