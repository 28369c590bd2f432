# shellcheck shell=sh disable=SC2034
# Sourced by each script of tests/install, first thing: a temporary directory of the script's
# own ($tmp), removed at exit, that also holds the line's lock files apart from the machine's,
# where a leftover of another program could name a number now in use; a make that a script
# starts is a run of its own, not a part of the calling make's job server; every port a
# channel record can name on a loopback port where nothing listens, unless a run maps it
# itself, so that no run reaches a device of the machine's; and fail, which records a failure
# ($failed) and lets the script go on to its next check.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export NIMBORAX_LOCK_DIR="$tmp/locks"
mkdir -p "$NIMBORAX_LOCK_DIR"
unset MAKEFLAGS MFLAGS MAKELEVEL
for port in 1 2 3 4 1016 760 1000 744; do export "NIMBORAX_PORT_$port=tcp://127.0.0.1:1"; done
failed=0
fail() { echo "FAIL: $*"; failed=1; }
