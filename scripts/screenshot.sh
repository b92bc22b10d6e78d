#!/usr/bin/env bash
# Takes docs/screenshot.png: the window after a finished merge of four queued
# files, on a private Xvfb display. The built program (scripts/build.sh) is
# driven through Tk's send from wish: the open and save dialogs and the closing
# message box are replaced in the program's interpreter by procs with canned
# answers, and the buttons are pressed with event generate, as the window tests
# do. The shot is cropped to the window (Xvfb has no window manager, so there
# is no title bar). Needs wish (tk8.6) and ImageMagick's import; neither is
# needed to build or test.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
[ -x build/src/app/talvorin ] && [ -x build/bench/generate_candles ] || bash scripts/build.sh
command -v wish >/dev/null && command -v import >/dev/null || {
  echo "screenshot: needs wish (apt-get install tk8.6) and import (apt-get install imagemagick)" >&2
  exit 1
}

if [ -z "${TALVORIN_SCREENSHOT_DISPLAY:-}" ]; then
  exec env TALVORIN_SCREENSHOT_DISPLAY=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "${app_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# Four monthly exports that overlap, as downloads of one symbol do.
build/bench/generate_candles --out "$work/gen" --files 4 --rows 30000 --overlap 0.2 --header --seed 7 >/dev/null
files=()
for i in 0 1 2 3; do
  files+=("$work/EURUSD_M1_2024-0$((i + 1)).csv")
  mv "$work/gen/candles_0$i.csv" "${files[i]}"
done

build/src/app/talvorin &
app_pid=$!

# Runs a Tcl script in the program's interpreter; prints its result.
in_app() { printf 'puts [send talvorin {%s}]\nexit\n' "$1" | wish; }

for _ in $(seq 50); do in_app 'winfo exists .status' 2>/dev/null | grep -qx 1 && break; sleep 0.2; done

in_app "
  proc tk_getOpenFile args { return [list ${files[*]}] }
  proc tk_getSaveFile args { return $work/EURUSD_M1_2024-Q1.csv }
  proc tk_messageBox args { return ok }
  proc press caption {
    foreach b [pack slaves .actions] {
      if {[\$b itemcget [lindex [\$b find withtag all] end] -text] eq \$caption} {
        event generate \$b <Button-1>
      }
    }
  }
  press \"\u2295  ADD FILES\"
  update
  press \"\u2699  MERGE & SAVE\"
" >/dev/null

for _ in $(seq 100); do
  in_app '.progress.caption cget -text' 2>/dev/null | grep -q '^Complete' && break
  sleep 0.2
done

geometry=$(in_app 'format %dx%d+%d+%d [winfo width .] [winfo height .] [winfo rootx .] [winfo rooty .]')
mkdir -p docs
import -window root -crop "$geometry" +repage -strip "$root/docs/screenshot.png"
echo "screenshot: docs/screenshot.png ($geometry)"
