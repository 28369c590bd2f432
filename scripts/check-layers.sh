#!/bin/sh
# Prints which source folder includes which, and fails when a folder includes one above it.
# The folders are layers, lowest first; a folder may include itself and any folder below it.
#   platform  the operating system behind the seams, in rooms (below)
#   core      what every step shares: context, files, settings, screen, abort watch, outcome
#   line format   the steps on the line and the formatter
#   service   the service dialogue (uses line)
#   run       the driver
#   check     the operator's commands beside a run (--help, --version, --check)
#   main.cpp  the process entry
# Inside platform, the top holds the seams and platform.cpp, which assembles the real platform
# from every room. system/ (the small shared pieces: failure, text, clocks, signals, the
# environment, full writes) includes only the top; files/ the top and system/; serial/ and
# terminal/ the top, system/ and files/, never each other.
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

# The rooms of platform: "<file's room> <included room>", the top being "top".
rooms=$(grep -rHo '^#include "platform/[a-z_]*[/.]' --include='*.h' --include='*.cpp' platform |
  sed -E 's#^platform/(([a-z_]+)/)?([a-z_]+)\.(h|cpp):\#include "platform/([a-z_]+)([/.])#\2 \3 \5 \6#' |
  awk '{ if (NF == 4) { from = $1; file = $2; to = ($4 == "/") ? $3 : "top" }
         else { from = "top"; file = $1; to = ($3 == "/") ? $2 : "top" }
         print from, file, to }' | sort -u)
echo "$rooms" | awk '$1 != $3 { print "  platform/" $1 " -> platform/" $3 }' | sort -u
echo "$rooms" | while read -r from file to; do
  [ "$from" = "$to" ] && continue
  [ "$to" = top ] && continue
  case "$from/$to" in
    serial/files|terminal/files|serial/system|terminal/system|files/system) continue ;;
    top/*) case "$file" in platform) continue ;; esac ;;
  esac
  echo "include between rooms of platform: $from ($file) -> $to" >&2
  exit 1
done || status=1
exit $status
