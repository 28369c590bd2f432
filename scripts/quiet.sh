#!/bin/sh
# Runs a build command with its output appended to a log, and shows the log only when the
# command fails, so that make demo and make deb print what matters and no build chatter.
# Usage: sh scripts/quiet.sh LOG COMMAND [ARG...]
set -u
log=$1
shift
mkdir -p "$(dirname "$log")"
status=0
"$@" >>"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "failed: $* (log: $log)" >&2
  exit "$status"
fi
