#!/usr/bin/env bash
# Runs one test program under an X server of its own: a private Xvfb, started
# on the first free display number it finds itself (-displayfd, so that many
# started at once never pick the same one), named in DISPLAY for the program,
# and stopped when the program ends. Keyboard focus and the selection belong
# to a display, so window tests that ran side by side on one display took
# them from each other. Exits with the program's status.
#   with_display.sh PROGRAM [ARGUMENT...]
set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-display.XXXXXX")
server=
stop() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Xvfb writes the display's number to the pipe once it accepts connections.
mkfifo "$scratch/ready"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/ready" \
  >"$scratch/xvfb.log" 2>&1 </dev/null &
server=$!
number=
read -r -t 60 number <"$scratch/ready" || true
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  echo "with_display: Xvfb gave no display number; its output:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
# The server holds what it needs open: nothing is left behind even when this
# script is killed (ctest's timeout kills the server with it).
rm -rf "$scratch"

# Not exec: the server is stopped once the program has ended.
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
