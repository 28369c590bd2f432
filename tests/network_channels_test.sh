#!/usr/bin/env bash
# 64 channels at once through one ser2net serving 64 ports over RFC 2217 on loopback, each
# port a simulated modem and service on a pty: every run completes, every channel's outcome
# byte is 0, every report is formatted, and no lock file is taken.
#
# Usage: network_channels_test.sh <nimborax> <nimborax-sim> <examples dir> [CHANNELS]
set -euo pipefail

prog=$(realpath "$1")
sim=$(realpath "$2")
examples=$(realpath "$3")
channels=${4:-64}
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
[ -x "$ser2net" ] || { echo "ser2net is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nimborax-network.XXXXXX")
export NIMBORAX_LOCK_DIR="$work/locks"
mkdir -p "$NIMBORAX_LOCK_DIR" "$work/sims"
serverPid=
cleanup() {
  local f
  if [ -n "$serverPid" ]; then kill "$serverPid" 2>/dev/null || true; fi
  for f in "$work"/sims/*.pid; do
    if [ -f "$f" ]; then kill "$(cat "$f")" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  if [ -z "${NIMBORAX_E2E_KEEP:-}" ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

record() { head -c 48 /dev/zero; printf '\001\000'; head -c 14 /dev/zero; }
for ((c = 1; c <= 64; c++)); do record; done >"$work/CHANNELS.DAT"
for ((c = 1; c <= 64; c++)); do printf '\011'; done >"$work/NIMBORAX.DAT"

for ((c = 1; c <= channels; c++)); do
  "$sim" --speed 0 --dial-delay 0 --max-seconds 120 --link-file "$work/sims/$c.link" \
    >/dev/null 2>"$work/sims/$c.log" &
  echo $! >"$work/sims/$c.pid"
done
slaves=()
for ((c = 1; c <= channels; c++)); do
  tries=0
  until [ -s "$work/sims/$c.link" ]; do
    tries=$((tries + 1))
    [ $tries -lt 1000 ] || fail "simulator $c did not start: $(cat "$work/sims/$c.log")"
    sleep 0.01
  done
  slaves+=("$(cat "$work/sims/$c.link")")
done

# The TCP ports in use on this machine, in decimal, one a line.
hexToDecimal='function dec(s, i, n) { n = 0; for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1; return n }'
portsInUse() { awk "$hexToDecimal"' FNR > 1 { n = split($2, a, ":"); print dec(a[n]) }' /proc/net/tcp /proc/net/tcp6 2>/dev/null | sort -u; }
# The ports the process $1 listens on.
listeningOf() {
  local inodes
  inodes=$(ls -l /proc/"$1"/fd 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\].*/\1/p' | sort -u)
  [ -n "$inodes" ] || return 0
  awk -v list="$inodes" "$hexToDecimal"' BEGIN { n = split(list, l, "\n"); for (i = 1; i <= n; i++) want[l[i]] = 1 }
    FNR > 1 && $4 == "0A" && ($10 in want) { n = split($2, a, ":"); print dec(a[n]) }' \
    /proc/net/tcp /proc/net/tcp6 | sort -u
}

# Ports picked at random among the free ones; should another process take one before
# ser2net does, it starts again with fresh ones.
for attempt in 1 2 3 4 5; do
  used=$(portsInUse)
  ports=()
  while [ ${#ports[@]} -lt "$channels" ]; do
    p=$((20000 + RANDOM % 30000))
    grep -qx "$p" <<<"$used" && continue
    [[ " ${ports[*]} " == *" $p "* ]] && continue
    ports+=("$p")
  done
  : >"$work/ser2net.yaml"
  for ((c = 1; c <= channels; c++)); do
    printf 'connection: &ch%d\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n  connector: serialdev,%s,115200n81,local\n' \
      "$c" "${ports[c - 1]}" "${slaves[c - 1]}" >>"$work/ser2net.yaml"
  done
  "$ser2net" -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
  serverPid=$!
  want=$(printf '%s\n' "${ports[@]}" | sort -u)
  up=
  for ((i = 0; i < 500; i++)); do
    if [ "$(listeningOf "$serverPid")" = "$want" ]; then up=1; break; fi
    kill -0 "$serverPid" 2>/dev/null || break
    sleep 0.02
  done
  [ -n "$up" ] && break
  kill "$serverPid" 2>/dev/null || true
  wait "$serverPid" 2>/dev/null || true
  serverPid=
done
[ -n "$serverPid" ] || fail "ser2net did not listen on its ports: $(cat "$work/ser2net.log")"

pids=()
for ((c = 1; c <= channels; c++)); do
  d="$work/ch$c"
  mkdir -p "$d"
  cp "$examples"/NIMBORAX.CFG "$examples"/HEADER.* "$work/CHANNELS.DAT" "$d"/
  printf 'BOS,Y,N,N,N\r\n' >"$d/NIMBORAX.AIR"
  ln -s "$work/NIMBORAX.DAT" "$d/NIMBORAX.DAT"
  (cd "$d" && NIMBORAX_PORT_1="rfc2217://127.0.0.1:${ports[c - 1]}" exec "$prog" "$c" >out.txt 2>err.txt) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
byteOf() { od -An -tu1 -j $(($2 - 1)) -N 1 "$1" | tr -d ' '; }
for ((c = 1; c <= 64; c++)); do
  want=9
  [ $c -le "$channels" ] && want=0
  got=$(byteOf "$work/NIMBORAX.DAT" $c)
  [ "$got" = $want ] || fail "channel $c stored $got, not $want: $(cat "$work/ch$c/err.txt" 2>/dev/null)"
done
for ((c = 1; c <= channels; c++)); do
  cmp -s "$work/ch$c/LOCAL.1" "$work/ch1/LOCAL.1" || fail "channel $c's LOCAL.1 differs"
done
head -c 1 "$work/ch1/LOCAL.1" | cmp -s - <(head -c 1 "$work/ch1/HEADER.LOC") || fail "LOCAL.1 is not in its display form"
[ -z "$(ls -A "$NIMBORAX_LOCK_DIR")" ] || fail "a network port took a lock file: $(ls "$NIMBORAX_LOCK_DIR")"
echo "network channels: $channels runs through one ser2net completed"
