#!/usr/bin/env bash
# 64 channels at once, each with its own simulated modem and service, sharing one NIMBORAX.DAT:
#  1. from 64 working directories whose NIMBORAX.DAT is a symbolic link to one file: every run
#     completes, every channel's byte is 0, every report is formatted;
#  2. all in one working directory: exactly one run proceeds and completes; the 63 others end
#     at once naming it, never open their line and store no outcome.
#
# Usage: many_channels_test.sh <nimborax> <nimborax-sim> <examples dir> [CHANNELS]
set -euo pipefail

prog=$(realpath "$1")
sim=$(realpath "$2")
examples=$(realpath "$3")
channels=${4:-64}

work=$(mktemp -d "${TMPDIR:-/tmp}/nimborax-many.XXXXXX")
# The line lock files of these runs stay in the test's own directory, apart from the
# machine's, where a leftover of another program could name a number now in use.
export NIMBORAX_LOCK_DIR="$work/locks"
mkdir -p "$NIMBORAX_LOCK_DIR"
cleanup() {
  local f
  for f in "$work"/sims/*.pid; do
    if [ -f "$f" ]; then kill "$(cat "$f")" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  if [ -z "${NIMBORAX_E2E_KEEP:-}" ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/sims"

# Every channel's record names port 1; each run finds its own modem through NIMBORAX_PORT_1.
record() { head -c 48 /dev/zero; printf '\001\000'; head -c 14 /dev/zero; }
for ((c = 1; c <= 64; c++)); do record; done >"$work/CHANNELS.DAT"
nines() { for ((c = 1; c <= 64; c++)); do printf '\011'; done; }

makeDir() {
  mkdir -p "$1"
  cp "$examples"/NIMBORAX.CFG "$examples"/HEADER.* "$1"/
  cp "$work/CHANNELS.DAT" "$1"/
  printf 'BOS,Y,N,N,N\r\n' >"$1/NIMBORAX.AIR"
}

# Starts simulator $1 and prints its slave path once it is up.
startSim() {
  local name=$1
  shift
  "$sim" --speed 0 --dial-delay 0 --max-seconds 120 "$@" --link-file "$work/sims/$name.link" \
    --transcript "$work/sims/$name.bin" >/dev/null 2>"$work/sims/$name.log" &
  echo $! >"$work/sims/$name.pid"
}
slaveOf() {
  local tries=0
  until [ -s "$work/sims/$1.link" ]; do
    tries=$((tries + 1))
    [ $tries -lt 1000 ] || fail "simulator $1 did not start: $(cat "$work/sims/$1.log")"
    sleep 0.01
  done
  cat "$work/sims/$1.link"
}
byteOf() { od -An -tu1 -j $(($2 - 1)) -N 1 "$1" | tr -d ' '; }

# --- 1. 64 directories, one NIMBORAX.DAT through symbolic links ---
mkdir -p "$work/shared"
nines >"$work/shared/NIMBORAX.DAT"
for ((c = 1; c <= channels; c++)); do
  makeDir "$work/linked/$c"
  ln -s "$work/shared/NIMBORAX.DAT" "$work/linked/$c/NIMBORAX.DAT"
  startSim "linked$c"
done
pids=()
for ((c = 1; c <= channels; c++)); do
  slave=$(slaveOf "linked$c")
  (cd "$work/linked/$c" && NIMBORAX_PORT_1=$slave exec "$prog" "$c" >out.txt 2>err.txt) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
[ "$(stat -c %s "$work/shared/NIMBORAX.DAT")" = 64 ] || fail "linked: NIMBORAX.DAT changed length"
for ((c = 1; c <= 64; c++)); do
  want=9
  [ $c -le "$channels" ] && want=0
  got=$(byteOf "$work/shared/NIMBORAX.DAT" $c)
  [ "$got" = $want ] || fail "linked: channel $c stored $got, not $want: $(cat "$work/linked/$c/err.txt" 2>/dev/null)"
done
for ((c = 1; c <= channels; c++)); do
  [ -L "$work/linked/$c/NIMBORAX.DAT" ] || fail "linked: channel $c replaced the link"
  cmp -s "$work/linked/$c/LOCAL.1" "$work/linked/1/LOCAL.1" || fail "linked: channel $c's LOCAL.1 differs"
done
head -c 1 "$work/linked/1/LOCAL.1" | cmp -s - <(head -c 1 "$work/linked/1/HEADER.LOC") ||
  fail "linked: LOCAL.1 is not in its display form"

# --- 2. 64 channels in one directory: one proceeds, the others are refused ---
one="$work/one"
makeDir "$one"
nines >"$one/NIMBORAX.DAT"
# A slow service holds the one call that proceeds until every other run has met its lock,
# however long the 64 starts take.
for ((c = 1; c <= channels; c++)); do startSim "one$c" --prompt-delay 0.5; done
slaves=()
for ((c = 1; c <= channels; c++)); do slaves+=("$(slaveOf "one$c")"); done
pids=()
for ((c = 1; c <= channels; c++)); do
  (cd "$one" && NIMBORAX_PORT_1=${slaves[c - 1]} exec "$prog" "$c" >"$work/out$c" 2>"$work/err$c") &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
ran=0
for ((c = 1; c <= channels; c++)); do
  if [ -s "$work/err$c" ]; then
    grep -Eq "^nimborax: another run is under way in this directory: channel [0-9]+, PID [0-9]+$" "$work/err$c" ||
      fail "one: channel $c ended otherwise: $(cat "$work/err$c")"
    [ "$(cat "$work/out$c")" = "A Fatal error has occured!" ] || fail "one: channel $c printed $(cat "$work/out$c")"
    [ ! -s "$work/sims/one$c.bin" ] || fail "one: refused channel $c wrote to its line"
    [ "$(byteOf "$one/NIMBORAX.DAT" "$c")" = 9 ] || fail "one: refused channel $c stored an outcome"
  else
    ran=$((ran + 1))
    [ "$(byteOf "$one/NIMBORAX.DAT" "$c")" = 0 ] || fail "one: channel $c did not complete"
    winner=$c
  fi
done
[ $ran = 1 ] || fail "one: $ran runs proceeded, not 1"
grep -q "channel $winner, PID" "$work/err$((winner == 1 ? 2 : 1))" || fail "one: the refusal does not name channel $winner"
cmp -s "$one/LOCAL.1" "$work/linked/1/LOCAL.1" || fail "one: LOCAL.1 is not whole"
[ -z "$(find "$one" -maxdepth 1 -name '~*' -o -maxdepth 1 -name TEMP.MNU)" ] || fail "one: a work file was left"
echo "many channels: $channels runs through linked directories completed; in one directory channel $winner ran and $((channels - 1)) were refused"
