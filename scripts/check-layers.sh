#!/bin/sh
# Prints which source folder includes which, and fails when a folder includes one above it.
# The folders are layers, lowest first; a folder may include itself and any folder below it.
#   platform  the operating system behind the seams
#   core      what every step shares: context, files, settings, screen, abort watch, outcome
#   line format   the steps on the line and the formatter
#   service   the service dialogue (uses line)
#   run       the driver
#   check     the operator's commands beside a run (--help, --version, --check)
#   main.cpp  the process entry
set -eu
cd "$(dirname "$0")/../src"
level() {
  case "$1" in
    platform) echo 0 ;; core) echo 1 ;; line|format) echo 2 ;; service) echo 3 ;;
    run|check) echo 4 ;; main.cpp) echo 5 ;; *) echo "" ;;
  esac
}
status=0
edges=$(grep -rHo '^#include "[a-z_]*/' --include='*.h' --include='*.cpp' . |
  sed -E 's#^\./([^/:]+)(/[^:]*)?:\#include "([a-z_]+)/#\1 \3#' | sort -u)
echo "$edges" | awk '$1 != $2 { print "  " $1 " -> " $2 }'
echo "$edges" | while read -r from to; do
  [ "$from" = "$to" ] && continue
  lf=$(level "$from"); lt=$(level "$to")
  if [ -z "$lf" ] || [ -z "$lt" ]; then
    echo "unknown folder in: $from -> $to" >&2; exit 1
  fi
  if [ "$lt" -ge "$lf" ]; then
    echo "upward or sideways include: $from -> $to" >&2
    grep -rn "#include \"$to/" "$from" >&2 || true
    exit 1
  fi
done || status=1
exit $status
