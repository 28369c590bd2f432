#!/bin/sh
# Whole calls as nimborax@.service makes them: the unit's own command line, environment and
# working directory (its paths moved into a temporary tree), headless, as a system user of
# the test's own in group dialout with no capability and no new privileges (setpriv), the
# simulator on the far end of a pty or of an RFC 2217 port. Each call ends with the exit
# status the unit reads and the run-log line in the unit's log file; where strace is
# installed, every system call that the program made must be one that the unit's
# SystemCallFilter= lets through (as systemd-analyze expands its sets).
# Usage: sh service_call_test.sh SOURCE_DIR PROGRAM_DIR
set -u
src=$1 bindir=$2
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to make the service's user"; exit 0; }
for tool in setpriv useradd; do
  command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 0; }
done
unit=$src/packaging/systemd/nimborax@.service
channel=1   # the examples' channel 1 names port 1

# The service's user, removed again at the end.
user=nxsvc$$
useradd --system --gid dialout --no-create-home --home-dir /nonexistent \
  --shell /usr/sbin/nologin "$user" || { echo "FAIL: useradd $user"; exit 1; }
trap 'userdel "$user" 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
chmod 1777 "$NIMBORAX_LOCK_DIR"
mkdir "$tmp/bin" "$tmp/traces" && cp "$bindir/nimborax" "$bindir/nimborax-sim" "$tmp/bin/"
chown "$user" "$tmp/traces"

# The unit's settings, its paths under $tmp.
relocate() {
  sed -e "s#/usr/bin/nimborax#$tmp/bin/nimborax#g" -e "s#/var/lib/nimborax#$tmp/lib#g" \
      -e "s#/var/log/nimborax#$tmp/log#g" -e "s#%i#$channel#g"
}
setting() { sed -n "s/^$1=//p" "$unit" | relocate; }
exec_start=$(setting ExecStart)
workdir=$(setting WorkingDirectory)
unit_env=$(setting Environment)
[ -n "$exec_start" ] && [ -n "$workdir" ] || { echo "FAIL: the unit has no ExecStart or WorkingDirectory"; exit 1; }
case $exec_start in *--exit-status*) ;; *) fail "the unit does not ask for the exit status: $exec_start" ;; esac
log_file=$(printf '%s\n' "$unit_env" | sed -n 's/^NIMBORAX_LOG=//p')
[ -n "$log_file" ] || fail "the unit sets no NIMBORAX_LOG"

# The system calls the unit lets through: its SystemCallFilter= lines in order, each set
# expanded as systemd-analyze lists it (a set names other sets).
expand() {
  case $1 in
    @*) systemd-analyze syscall-filter "$1" 2>/dev/null | sed -n 's/^    \([@a-z0-9_-]*\)$/\1/p' |
          while read -r name; do expand "$name"; done ;;
    *) echo "$1" ;;
  esac
}
filter=""
if command -v strace >/dev/null 2>&1 && command -v systemd-analyze >/dev/null 2>&1; then
  : >"$tmp/allowed"
  sed -n 's/^SystemCallFilter=//p' "$unit" >"$tmp/filter-lines"
  while read -r line; do
    case $line in
      "~"*) for set in ${line#\~}; do expand "$set"; done | sort -u >"$tmp/deny"
            sort -u "$tmp/allowed" | comm -23 - "$tmp/deny" >"$tmp/kept" && mv "$tmp/kept" "$tmp/allowed" ;;
      *) for set in $line; do expand "$set"; done >>"$tmp/allowed" ;;
    esac
  done <"$tmp/filter-lines"
  sort -u "$tmp/allowed" -o "$tmp/allowed"
  [ -s "$tmp/allowed" ] && filter=yes
else
  echo "NOTE: strace or systemd-analyze is missing: the calls run without their system calls collected"
fi

# One call: a fresh working directory, the simulator as the same user, then the program.
# Usage: call NAME EXPECTED_STATUS SIMULATOR_ARGS...   (the port is the simulator's first line)
confine() { setpriv --reuid="$user" --regid=dialout --init-groups --bounding-set=-all \
  --inh-caps=-all --no-new-privs "$@"; }
call() {
  name=$1 expected=$2; shift 2
  rm -rf "$tmp/lib" "$tmp/log" "$tmp/sim.out"
  mkdir -p "$workdir" "$tmp/log"
  cp -R "$src/examples/." "$workdir/"
  chown -R "$user:dialout" "$tmp/lib" "$tmp/log"
  confine "$tmp/bin/nimborax-sim" --speed 0 --dial-delay 0 --max-seconds 60 "$@" \
    >"$tmp/sim.out" 2>"$tmp/sim.err" &
  sim=$!
  n=0; while [ ! -s "$tmp/sim.out" ] && [ $n -lt 50 ]; do sleep 0.1; n=$((n+1)); done
  port=$(head -n 1 "$tmp/sim.out")
  case $port in /dev/*) ;; *) port=$(printf '%s' "$port" | sed -n 's#.*\(rfc2217://[^ ]*\).*#\1#p') ;; esac
  [ -n "$port" ] || { fail "$name: the simulator gave no port: $(cat "$tmp/sim.err")"; kill "$sim"; return; }
  trace=""
  [ -n "$filter" ] && trace="strace -f -qq -o $tmp/traces/$name -e trace=all"
  start=$(date +%s.%N)
  # As systemd starts it: a clean environment of the user's, the unit's variables, no terminal.
  # shellcheck disable=SC2086
  (cd "$workdir" && env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
     HOME=/nonexistent USER="$user" LOGNAME="$user" SHELL=/usr/sbin/nologin \
     LOGS_DIRECTORY="$tmp/log" NIMBORAX_LOCK_DIR="$NIMBORAX_LOCK_DIR" NIMBORAX_SYSLOG=none \
     $unit_env NIMBORAX_PORT_1="$port" \
     timeout 120 $(command -v setpriv) --reuid="$user" --regid=dialout --init-groups \
       --bounding-set=-all --inh-caps=-all --no-new-privs $trace $exec_start \
     </dev/null >"$tmp/out.$name" 2>"$tmp/err.$name")
  status=$?
  end=$(date +%s.%N)
  wait "$sim" 2>/dev/null
  echo "$name: exit status $status after $(awk "BEGIN { printf \"%.2f\", $end - $start }") s"
  [ "$status" = "$expected" ] || fail "$name: exit status $status, not $expected:
$(cat "$tmp/out.$name" "$tmp/err.$name")"
  grep -q "channel $channel: " "$log_file" 2>/dev/null || fail "$name: no run-log line in $log_file"
  if [ -n "$trace" ]; then
    sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$tmp/traces/$name" | sort -u >"$tmp/seen.$name"
    comm -23 "$tmp/seen.$name" "$tmp/allowed" >"$tmp/outside.$name"
    echo "$name: $(wc -l <"$tmp/seen.$name") distinct system calls, $(wc -l <"$tmp/outside.$name") outside the unit's filter of $(wc -l <"$tmp/allowed")"
    [ -s "$tmp/outside.$name" ] && fail "$name: system calls outside the unit's filter: $(tr '\n' ' ' <"$tmp/outside.$name")"
  fi
}

call pty-completed 0
call pty-busy 10 --dial busy
call rfc2217-completed 0 --listen rfc2217:127.0.0.1:0
od -An -tu1 -N1 "$workdir/NIMBORAX.DAT" | grep -qx ' *0' || fail "the last call stored no outcome 0"

[ "$failed" -eq 0 ] && echo "service calls: each as the unit starts it, its system calls within the filter"
exit "$failed"
