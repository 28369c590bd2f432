#!/bin/sh
# Installs the Debian packages that a make target needs.
# As root it installs what is missing; otherwise it prints the apt-get line to run.
# Usage: sh scripts/install-deps.sh [build|deb|all]   (default all: build, tests, benchmarks)
set -eu
build="g++ cmake make"
case ${1:-all} in
  build) pkgs=$build ;;
  # dpkg-shlibdeps (dpkg-dev) finds the package's Depends.
  deb) pkgs="$build dpkg-dev" ;;
  # The tests also lint the man pages (mandoc, man-db) and the package (lintian).
  all) pkgs="$build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev dpkg-dev mandoc man-db lintian" ;;
  *) echo "install-deps.sh: unknown set '$1' (build, deb or all)" >&2; exit 64 ;;
esac
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing
else
  echo "missing packages:$missing" >&2
  echo "run as root:  apt-get install -y$missing" >&2
  exit 1
fi
