#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need (cu: the other
# program in the tests of the line's lock files).
# As root it installs what is missing; otherwise it prints the apt-get line to run.
# `install-deps.sh fuzz` adds clang and its fuzzer runtime for `make fuzz`.
set -eu
pkgs="g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev cu"
[ "${1:-}" = fuzz ] && pkgs="$pkgs clang-14 libclang-rt-14-dev"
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
