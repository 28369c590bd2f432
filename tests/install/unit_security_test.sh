#!/bin/sh
# The units' sandbox, as systemd-analyze security scores it offline: nimborax@.service for a
# local modem at most 1.0, with the network drop-in or the owner-identity drop-in at most 1.5;
# none of the three with a setting systemd does not know (a typo scores nothing and says so
# on stderr); the sysusers.d and tmpfiles.d entries make the user in dialout and its
# directory; the logrotate snippet one that logrotate takes.
# Usage: sh unit_security_test.sh SOURCE_DIR
set -u
src=$1
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"
command -v systemd-analyze >/dev/null 2>&1 || {
  echo "SKIP: systemd-analyze is not installed (Debian package systemd)"; exit 0; }

# A root of its own: the template, a channel per drop-in, and the program the unit starts.
root=$tmp/root
units=$root/etc/systemd/system
mkdir -p "$units/nimborax@5.service.d" "$units/nimborax@7.service.d" "$root/usr/bin"
cp "$src/packaging/systemd/nimborax@.service" "$src/packaging/systemd/nimborax@.timer" "$units/"
cp "$src/packaging/systemd/network-port.conf" "$units/nimborax@5.service.d/"
cp "$src/packaging/systemd/owner-identity.conf" "$units/nimborax@7.service.d/"
printf '#!/bin/sh\n' >"$root/usr/bin/nimborax" && chmod 755 "$root/usr/bin/nimborax"

# unit, the highest exposure it may have, what it is (--threshold counts tenths)
while read -r unit threshold what; do
  tenths=$(echo "$threshold" | tr -d .)
  systemd-analyze security --offline=yes --root="$root" --threshold="$tenths" \
    "$unit" >"$tmp/out" 2>"$tmp/err"
  status=$?
  score=$(sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$tmp/out")
  echo "$what ($unit): exposure $score, at most $threshold"
  [ $status -eq 0 ] || fail "$what: exposure $score is above $threshold:
$(grep '✗' "$tmp/out")"
  grep -i 'unknown\|failed to parse\|invalid' "$tmp/err" && fail "$what: a setting systemd does not take"
done <<'UNITS'
nimborax@3.service 1.0 local modem
nimborax@5.service 1.5 network port
nimborax@7.service 1.5 owner's identity
UNITS

# The sysusers.d and tmpfiles.d entries, applied to a copy of this machine's accounts: the
# user in dialout, its directory its own.
sys=$tmp/sys
mkdir -p "$sys/etc" "$sys/usr/lib/sysusers.d" "$sys/usr/lib/tmpfiles.d"
cp /etc/passwd /etc/group /etc/shadow /etc/gshadow "$sys/etc/" 2>/dev/null
cp "$src/packaging/systemd/sysusers.conf" "$sys/usr/lib/sysusers.d/nimborax.conf"
cp "$src/packaging/systemd/tmpfiles.conf" "$sys/usr/lib/tmpfiles.d/nimborax.conf"
if systemd-sysusers --root="$sys" nimborax.conf >"$tmp/sysusers" 2>&1 &&
   systemd-tmpfiles --root="$sys" --create nimborax.conf >>"$tmp/sysusers" 2>&1; then
  uid=$(awk -F: '$1 == "nimborax" { print $3 }' "$sys/etc/passwd")
  grep -q '^dialout:.*[:,]nimborax\(,\|$\)' "$sys/etc/group" || fail "the user nimborax is not in dialout"
  [ -n "$uid" ] && [ "$(stat -c '%u %a' "$sys/var/lib/nimborax")" = "$uid 755" ] ||
    fail "/var/lib/nimborax is not the user's, mode 755: $(stat -c '%u %a' "$sys/var/lib/nimborax" 2>&1)"
else
  fail "systemd-sysusers or systemd-tmpfiles refused the entries: $(cat "$tmp/sysusers")"
fi

# The logrotate snippet beside them, read by logrotate itself where it is installed.
if command -v logrotate >/dev/null 2>&1; then
  sed "s#/var/log/#$tmp/log/#g" "$src/packaging/logrotate" >"$tmp/logrotate.conf"
  logrotate --debug --state "$tmp/logrotate.state" "$tmp/logrotate.conf" >"$tmp/lr" 2>&1
  grep -i '^error' "$tmp/lr" && fail "logrotate does not take the snippet"
fi

[ "$failed" -eq 0 ] && echo "units: every exposure within its bound"
exit "$failed"
