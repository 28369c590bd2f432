#!/bin/sh
# Installs the Debian packages that a make target needs.
# As root it installs what is missing; otherwise it prints the apt-get line to run.
# Usage: sh scripts/install-deps.sh [build|deb|all|fuzz]   (default all: build, tests, benchmarks)
set -eu
build="g++ cmake make"
# The tests also use cu (the other program in the tests of the line's lock files) and ser2net
# (the terminal server of the network-port tests), lint the
# man pages (mandoc, man-db) and the package (lintian), score the systemd units
# (systemd-analyze, in systemd) and collect the system calls of a call as the unit runs it
# (strace).
all="$build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev cu dpkg-dev mandoc man-db lintian ser2net systemd strace"
case ${1:-all} in
  build) pkgs=$build ;;
  # dpkg-shlibdeps (dpkg-dev) finds the package's Depends.
  deb) pkgs="$build dpkg-dev" ;;
  all) pkgs=$all ;;
  # make fuzz: clang and its fuzzer runtime.
  fuzz) pkgs="$all clang-14 libclang-rt-14-dev" ;;
  *) echo "install-deps.sh: unknown set '$1' (build, deb, all or fuzz)" >&2; exit 64 ;;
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
