#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and runs with.
# Idempotent: installs only what is missing, and touches apt only then.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  tcl8.6-dev tk8.6-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  clang-format-14 clang-tidy-14  # scripts/format.sh and scripts/lint.sh
  xvfb xauth fonts-liberation
  dpkg-dev file  # cpack -G DEB: dpkg-shlibdeps reads the Depends off the binaries
  lintian appstream desktop-file-utils  # the package test checks the .deb with them
  nlohmann-json3-dev  # talvorin-merge --report
  libcctz-dev  # src/clock reads the zones of /usr/share/zoneinfo with CCTZ
  tzdata  # the zones the clocks read; the bash completion lists their names
  libxml2-utils librsvg2-bin  # tests: xmllint checks the coverage SVG, rsvg-convert renders it
  python3-pandas  # tests: the conflicts CSV reads into pandas as it is
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; run this script as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
