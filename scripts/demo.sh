#!/bin/sh
# make demo: one whole run of nimborax against the simulator, in a fresh working directory
# laid out from examples/ and removed at the end. Needs no modem and no network; on a terminal
# it waits for Enter only to keep the finished status box in view.
# Usage: sh scripts/demo.sh <builddir>   (the Makefile has built nimborax and nimborax-sim)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
prog=$build/nimborax
sim=$build/nimborax-sim
for f in "$prog" "$sim"; do
  [ -x "$f" ] || { echo "demo: $f is not built (run 'make demo')" >&2; exit 1; }
done
[ -f "$root/examples/NIMBORAX.CFG" ] || { echo "demo: $root/examples is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nimborax-demo.XXXXXX")
simpid=
cleanup() {
  if [ -n "$simpid" ]; then kill "$simpid" 2>/dev/null || true; fi
  cd /
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The example directory, without the reports and outcomes of earlier runs, so that what is
# shown afterwards is what this run fetched.
cp -R "$root/examples/." "$work/"
rm -f "$work"/LOCAL.* "$work"/REGION.* "$work"/ZONE.* "$work"/REC.* "$work/NIMBORAX.DAT"

# The simulator paced like a 9600 bit/s line, so the status screen fills step by step.
"$sim" --speed 9600 --dial-delay 2 --max-seconds 300 --link-file "$work/sim.link" \
  --transcript "$work/line-received.bin" >/dev/null 2>"$work/sim.log" &
simpid=$!
tries=0
while [ ! -s "$work/sim.link" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$simpid" 2>/dev/null; then
    echo "demo: the simulator did not start:" >&2
    cat "$work/sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
slave=$(cat "$work/sim.link")

if [ -t 1 ]; then
  bold=$(printf '\033[1m') plain=$(printf '\033[0m')
else
  bold='' plain=''
fi
# On a terminal the finished status box stays in view until Enter is pressed.
interactive=false
if [ -t 0 ] && [ -t 1 ]; then interactive=true; fi

echo "${bold}nimborax demo${plain}: channel 1 on $slave, the simulator playing modem and service"
echo "working directory: $work (removed at the end)"
if $interactive; then sleep 2; fi

status=0
(cd "$work" && NIMBORAX_PORT_1=$slave "$prog" 1) || status=$?

simstatus=0
wait "$simpid" || simstatus=$?
simpid=

cd "$work"
if [ -f NIMBORAX.DAT ] && [ "$(wc -c <NIMBORAX.DAT)" -ge 1 ]; then
  code=$(od -An -tu1 -N1 NIMBORAX.DAT | tr -d ' \n')
  case $code in
    0) words="completed" ;;
    1) words="busy" ;;
    2) words="user abort" ;;
    3) words="carrier lost" ;;
    *) words="unknown code" ;;
  esac
  echo "${bold}Outcome of channel 1${plain} (byte 1 of NIMBORAX.DAT): $code, $words"
else
  echo "${bold}Outcome of channel 1${plain}: missing, no outcome stored"
fi
case $simstatus in
  0) echo "The simulator saw the call end properly (log-out and hang-up)." ;;
  1) echo "The simulator saw the program close the line before log-out ended." ;;
  *) echo "The simulator ended with status $simstatus; its log:"; cat sim.log ;;
esac
[ "$status" -eq 0 ] || echo "nimborax exited with status $status"

sets=$(ls LOCAL.* REGION.* ZONE.* REC.* 2>/dev/null | sed 's/.*\.//' | sort -un || true)
if [ -z "$sets" ]; then
  echo "No display files were written."
  exit 0
fi
files=
for n in $sets; do
  for stem in LOCAL REGION ZONE REC; do
    [ -f "$stem.$n" ] && files="$files $stem.$n"
  done
done
if ! $interactive; then
  echo
  echo "${bold}The display files${plain}"
  for f in $files; do
    echo
    echo "${bold}-- $f --${plain}"
    "$prog" --show "$f"
  done
  exit 0
fi

# On a terminal one file at a time, so that none scrolls past before it is read.
printf '%s' "Press Enter to see the display files (q and Enter to leave): "
read -r answer || answer=q
case $answer in q*|Q*) exit 0 ;; esac
if command -v less >/dev/null 2>&1; then
  mkdir shown
  for f in $files; do "$prog" --show --color always "$f" >"shown/$f"; done
  echo "In less: Space pages on, :n shows the next file, :p the one before, q leaves."
  sleep 1
  # shellcheck disable=SC2086
  (cd shown && less -R $files) || true
else
  set -- $files
  echo
  echo "${bold}-- $1 --${plain}"
  "$prog" --show "$1"
  shift
  if [ $# -gt 0 ]; then
    echo
    echo "The other display files: $*"
    echo "(less is not installed; install it, apt install less, to page through them all)"
  fi
fi
