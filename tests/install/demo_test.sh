#!/bin/sh
# make demo as a first look, not on a terminal: it configures and builds with none of the
# test libraries to be found, prints no build chatter, runs one completed call, shows the
# display files, and leaves no temporary directory behind. BUILD_DIR is the build the install
# tests share (shared_build.sh): the demo configures it as its own again.
# Usage: sh demo_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"

mkdir "$tmp/t"
# The test libraries made unfindable: a find_package of one that the two programs needed
# would fail the configuration.
no_test_libs="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
TMPDIR=$tmp/t timeout 240 make -C "$src" -s --no-print-directory demo DEMO_BUILD="$build" \
  JOBS=4 CMAKE_FLAGS="$no_test_libs" </dev/null >"$tmp/out" 2>&1
status=$?
[ $status -eq 0 ] || fail "make demo: exit status $status"

first=$(head -n 1 "$tmp/out")
[ "$first" = "building nimborax and nimborax-sim in $build/" ] || fail "first line: '$first'"
grep -E '^make|Entering directory|Building CXX|Linking|^\[ *[0-9]+%\]|^-- [A-Z][a-z]' "$tmp/out" >"$tmp/noise"
[ -s "$tmp/noise" ] && fail "build chatter in the demo's output:
$(head -5 "$tmp/noise")"
grep -qx 'Outcome of channel 1 (byte 1 of NIMBORAX.DAT): 0, completed' "$tmp/out" ||
  fail "no completed outcome"
grep -q 'The simulator saw the call end properly' "$tmp/out" || fail "the simulator did not see a proper end"
# The program's own words, after the plain lines of its headless run.
grep -qE '^nimborax: channel 1 completed: 4 sets, 9 reports fetched, [0-9]+\.[0-9] s$' "$tmp/out" ||
  fail "the run did not say that it completed"
grep -qx -- '-- LOCAL.1 --' "$tmp/out" || fail "the display files were not shown"
[ -z "$(ls -A "$tmp/t")" ] || fail "left behind in TMPDIR: $(ls -A "$tmp/t")"
[ -e "$build/nimborax_tests" ] && fail "the demo built the unit tests"

[ "$failed" -eq 0 ] && echo "make demo: quiet, completed, cleaned up" || cat "$tmp/out"
exit "$failed"
