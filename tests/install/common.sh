# shellcheck shell=sh disable=SC2034
# Sourced by each script of tests/install, first thing: a temporary directory of the script's
# own ($tmp), removed at exit, that also holds the line's lock files apart from the machine's,
# where a leftover of another program could name a number now in use; a make that a script
# starts is a run of its own, not a part of the calling make's job server; and fail, which
# records a failure ($failed) and lets the script go on to its next check.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export NIMBORAX_LOCK_DIR="$tmp/locks"
mkdir -p "$NIMBORAX_LOCK_DIR"
unset MAKEFLAGS MFLAGS MAKELEVEL
failed=0
fail() { echo "FAIL: $*"; failed=1; }
