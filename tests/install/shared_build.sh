#!/bin/sh
# The build that make deb, make install and make demo share: make deb's own, made once.
# Usage: sh shared_build.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
unset MAKEFLAGS MFLAGS MAKELEVEL
rm -rf "$build"
if ! make -C "$src" --no-print-directory deb DEB_BUILD="$build" JOBS=4 >"$build.log" 2>&1; then
  cat "$build.log"
  echo "FAIL: make deb"
  exit 1
fi
echo "built the programs once in $build"
