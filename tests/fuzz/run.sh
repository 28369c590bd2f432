#!/bin/sh
# Runs every fuzz harness of a fuzz build at once, each for the given seconds, from its seed
# corpus in tests/fuzz/corpus/<name> (new inputs go to <build>/fuzz-corpus/<name>, never into
# the repository) with the tokens of tests/fuzz/<name>.dict where there is one, inputs of up to
# 200,000 bytes for the capture and the formatter. Fails when any harness reports a finding; its input is kept under
# <build>/fuzz-findings/ and its log is shown.
set -eu
build=${1:?usage: run.sh BUILD_DIR SECONDS}
seconds=${2:?usage: run.sh BUILD_DIR SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
# The harnesses work in a temporary directory of their own: every path given them is absolute.
mkdir -p "$build"
build=$(cd "$build" && pwd)
mkdir -p "$build/fuzz-corpus" "$build/fuzz-findings" "$build/fuzz-logs"

names=""
for exe in "$build"/*_fuzz; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe" _fuzz)
  names="$names $name"
  mkdir -p "$build/fuzz-corpus/$name"
  dict=""
  [ -f "$here/$name.dict" ] && dict="-dict=$here/$name.dict"
  # The capture and the formatter write in blocks of 64 KiB: their inputs may grow past that
  # (libFuzzer's own limit would keep them to a few KiB).
  maxlen=""
  case $name in capture|formatter) maxlen="-max_len=200000" ;; esac
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 $dict $maxlen \
    -artifact_prefix="$build/fuzz-findings/$name-" \
    "$build/fuzz-corpus/$name" "$here/corpus/$name" >"$build/fuzz-logs/$name.log" 2>&1 &
  echo $! >"$build/fuzz-logs/$name.pid"
done
[ -n "$names" ] || { echo "no fuzz harnesses in $build" >&2; exit 1; }

failed=""
for name in $names; do
  if wait "$(cat "$build/fuzz-logs/$name.pid")"; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$build/fuzz-logs/$name.log")
    echo "fuzz $name: ${runs:-?} runs in ${seconds} s, no finding"
  else
    failed="$failed $name"
    echo "fuzz $name: FINDING (log: $build/fuzz-logs/$name.log)"
    tail -n 40 "$build/fuzz-logs/$name.log"
  fi
done
[ -z "$failed" ] || { echo "fuzz findings:$failed" >&2; exit 1; }
