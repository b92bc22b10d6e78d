#!/usr/bin/env bash
# The Debian package, as a user gets it: builds the .deb from a finished build,
# checks its Depends and its file list, unpacks it into a scratch root with
# dpkg -x and runs the installed programs and the bash completion from there.
# Where lintian, appstreamcli and desktop-file-validate are installed, the
# package and its AppStream and desktop files pass them.
#   deb_test.sh CPACK_COMMAND BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3
packaging=$(cd "$(dirname "$0")/../../packaging" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/out/talvorin_"$version"-*_*.deb)
[ -f "${debs[0]}" ] || fail "no talvorin_$version-*.deb in $(ls "$scratch/out")"
deb=${debs[0]}

# Depends: the libraries the binaries link (read by dpkg-shlibdeps) and the
# type face the window asks for by name, and tzdata, whose zones the clocks
# read and whose zone names the bash completion lists.
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-liberation tzdata libtcl8.6 libtk8.6 libicu72 libcctz2 libstdc++6 libc6; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] \
    || fail "Depends lacks $package: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(sort <<'LIST'
./usr/bin/talvorin
./usr/bin/talvorin-merge
./usr/libexec/talvorin/talvorin
./usr/share/applications/talvorin.desktop
./usr/share/bash-completion/completions/talvorin-merge
./usr/share/doc/talvorin/changelog.Debian.gz
./usr/share/doc/talvorin/copyright
./usr/share/icons/hicolor/16x16/apps/talvorin.png
./usr/share/icons/hicolor/32x32/apps/talvorin.png
./usr/share/icons/hicolor/48x48/apps/talvorin.png
./usr/share/icons/hicolor/64x64/apps/talvorin.png
./usr/share/icons/hicolor/128x128/apps/talvorin.png
./usr/share/icons/hicolor/256x256/apps/talvorin.png
./usr/share/man/man1/talvorin-merge.1.gz
./usr/share/man/man1/talvorin.1.gz
./usr/share/metainfo/example.talvorin.talvorin.metainfo.xml
./usr/share/talvorin/talvorin.ico
LIST
)
[ "$files" == "$expected" ] || fail "files in the package differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

root="$scratch/root"
dpkg -x "$deb" "$root"
merge="$root/usr/bin/talvorin-merge"

[ "$(dpkg-deb -f "$deb" Section)" == utils ] || fail "Section: $(dpkg-deb -f "$deb" Section)"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || fail "no long description"

# Compressed files: gzip -9 without the name and time stamp (-n) in the header,
# whose flags byte (the fourth) and time (the next four) are then all zero.
doc="$root/usr/share/doc/talvorin"
for gz in "$root"/usr/share/man/man1/*.gz "$doc/changelog.Debian.gz"; do
  gzip -t "$gz" || fail "not gzip: $gz"
  [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' ')" == 0000000000 ] || fail "name or time stamp in $gz"
done
zcat "$root/usr/share/man/man1/talvorin-merge.1.gz" | cmp - "$packaging/talvorin-merge.1" \
  || fail "talvorin-merge.1.gz is not talvorin-merge.1"
[[ "$(zcat "$doc/changelog.Debian.gz" | head -1)" == "talvorin ($version-1) "* ]] \
  || fail "changelog: $(zcat "$doc/changelog.Debian.gz" | head -1)"
[ "$(head -1 "$doc/copyright")" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
  || fail "copyright is not machine-readable: $(head -1 "$doc/copyright")"
grep -q '^License: MIT$' "$doc/copyright" || fail "copyright names no MIT licence"

[ "$("$merge" --version)" == "talvorin-merge $version" ] || fail "--version: $("$merge" --version)"

# A small merge, run from another folder: a header and a short record are
# skipped, 09:00 is kept from the first file, fields are carried over as read.
mkdir "$scratch/data"
printf '\xef\xbb\xbfDate,Time,Open,High,Low,Close,Volume\r\n2024.01.02,09:01,1.1,1.2,1.0,1.15,100\r\n2024.01.02,9:00,1.0,1.1,0.9,1.05,50\r\n' \
  >"$scratch/data/a.csv"
printf '2024.01.02,09:00,9,9,9,9,9\nshort,record\n2024.01.02,09:02,"1,5",2,1,2,"say ""hi"""\n' \
  >"$scratch/data/b.csv"
printf '2024.01.02,9:00,1.0,1.1,0.9,1.05,50\r\n2024.01.02,09:01,1.1,1.2,1.0,1.15,100\r\n2024.01.02,09:02,"1,5",2,1,2,"say ""hi"""\r\n' \
  >"$scratch/expected.csv"
summary=$(cd / && "$merge" -o "$scratch/data/out.csv" "$scratch/data/a.csv" "$scratch/data/b.csv" 2>"$scratch/err") \
  || fail "merge exited with $?: $(cat "$scratch/err")"
[ "$summary" == $'Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3' ] || fail "summary: $summary"
# No progress without a terminal; only the warning that b.csv lost a record in three.
warning="talvorin-merge: warning: $scratch/data/b.csv: 1 of 3 records skipped (line 2: 2 fields, fewer than 7)"
[ "$(cat "$scratch/err")" == "$warning" ] || fail "stderr without a terminal: $(cat "$scratch/err")"
cmp "$scratch/expected.csv" "$scratch/data/out.csv" || fail "merged bytes differ"

# The window launcher hands over to the installed program with the package's
# data directory as the resource directory. A stand-in for the program reports
# what it was given, so no display is needed.
program="$root/usr/libexec/talvorin/talvorin"
[ -x "$program" ] || fail "no window program at $program"
printf '#!/bin/sh\necho "$TALVORIN_BUNDLE_DIR"\n' >"$program"
bundle=$(cd / && "$root/usr/bin/talvorin")
[ "$bundle" == "$(readlink -f "$root/usr/share/talvorin")" ] || fail "launcher set TALVORIN_BUNDLE_DIR=$bundle"
[ -f "$bundle/talvorin.ico" ] || fail "no talvorin.ico in $bundle"
# Bash completion of talvorin-merge's options and their values, in a bash
# that has read only the installed completion file.
mkdir "$scratch/files" "$scratch/files/sub"
touch "$scratch/files/a.csv" "$scratch/files/b c.csv" "$scratch/files/map.svg" "$scratch/files/-x.csv"
completions=$(cd "$scratch/files" && bash --norc --noprofile -c '
  source "$1"
  complete_words() {
    COMP_WORDS=(talvorin-merge "$@"); COMP_CWORD=$#
    _talvorin_merge
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " " -
  }
  complete_words -
  complete_words --c
  complete_words --calendar ""
  complete_words --calendar = w
  complete_words --coverage ""
  complete_words --report ""
  complete_words -o ""
  complete_words --utc-offset ""
  complete_words --memory ""
  complete_words --layout MM
  complete_words --layout = YYYYMM
  complete_words -- -
  complete_words -q ""
  complete_words --zone Europe/Ath
  complete_words --output-zone = America/New_Y
  complete_words --zone-of a.csv = Asia/Kolk
  complete_words --zone-of = a.csv = Asia/Kolk
  complete_words --zone-of m
  complete_words --layout-of a.csv = YYYY.MM
  complete_words --layout-of = a.csv = DD.MM.YYYY\;
  complete_words --files0-from ""
  complete_words --columns-of a.csv = datet
' bash "$root/usr/share/bash-completion/completions/talvorin-merge")
expected_completions='--calendar --check --columns --columns-of --complete-bars --conflicts --coverage --encoding --encoding-of --files-from --files0-from --header --help --holidays --layout --layout-of --line-end --memory --no-progress --output --output-layout --output-zone --price-tolerance --progress --quiet --report --session-start --stamped-at --stamped-at-of --strict --timeframe --utc-offset --version --zone --zone-of -V -h -o -q
--calendar --check --columns --columns-of --complete-bars --conflicts --coverage
24x7 fx weekdays
weekdays
map.svg sub
- -x.csv a.csv b c.csv map.svg sub
-x.csv a.csv b c.csv map.svg sub


MM/DD/YYYY\,HH:MM
YYYYMMDD\;HHMMSS
-x.csv
-x.csv a.csv b c.csv map.svg sub
Europe/Athens
America/New_York
Asia/Kolkata
Asia/Kolkata
map.svg
YYYY.MM.DD\,HH:MM YYYY.MM.DD\\tHH:MM
DD.MM.YYYY\;HH:MM+decimal-comma
- -x.csv a.csv b c.csv map.svg sub
datetime,open,high,low,close,volume'
[ "$completions" == "$expected_completions" ] \
  || fail "bash completion:"$'\n'"$(diff <(echo "$expected_completions") <(echo "$completions"))"

# The packaging tools, where installed. lintian's warnings that stay are the
# ones packaging/README.md names with their reason.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/talvorin.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/example.talvorin.talvorin.metainfo.xml" \
    >"$scratch/appstream.log" 2>&1 || { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate"; }
fi
if command -v lintian >/dev/null; then
  named=$(sed -n '/^Warnings that stay/,/^Informational/s/^- `\([a-z0-9-]*\)`.*/\1/p' "$packaging/README.md" | paste -sd, -)
  lintian --fail-on error,warning --suppress-tags "$named" "$deb" >"$scratch/lintian.log" 2>&1 \
    || { cat "$scratch/lintian.log" >&2; fail "lintian"; }
fi

echo "ok: $(basename "$deb"), Depends: $depends"
