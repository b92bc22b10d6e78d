#!/usr/bin/env bash
# Checks that every #include "folder/…" in src/ and tests/ points at the
# file's own folder or one below it; prints each that points up and exits 1.
# The table is the layers' one place: a new folder gets a row here, in
# CMakeLists.txt and in HACKING.md.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A below=(
  [io]=""
  [merge]="io"
  [clock]="merge io"
  [engine]="clock merge io"
  [text]=""
  [report]="engine clock merge io text"
  [timeframe]="report engine clock merge io text"
  [cli]="timeframe report engine clock merge io text"
  [tk]=""
  [widgets]="tk"
  [app]="widgets tk engine clock merge io text"
)

status=0
check() {  # file, its folder
  local file=$1 layer=$2 target
  while IFS= read -r target; do
    [ "$target" = "$layer" ] && continue
    case " ${below[$layer]} " in *" $target "*) continue ;; esac
    echo "$file: includes \"$target/…\", which is not below $layer" >&2
    status=1
  done < <(grep -v '^#include "\([a-z_]*/\)\?support/' "$file" | sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' | sort -u)
}

for layer in "${!below[@]}"; do
  [ -d "src/$layer" ] || { echo "src/$layer: in the table but not in src/" >&2; status=1; continue; }
  for file in "src/$layer"/*.h "src/$layer"/*.cpp; do
    [ -e "$file" ] && check "$file" "$layer"
  done
  # A test may include its own layer, what is below it, and test support.
  for file in $(find "tests/$layer" -name '*.cpp' -o -name '*.h' 2>/dev/null); do
    check "$file" "$layer"
  done
done
for dir in src/*/; do
  dir=${dir%/}; dir=${dir#src/}
  [ -n "${below[$dir]+set}" ] || { echo "src/$dir: a folder the layer table does not know" >&2; status=1; }
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
