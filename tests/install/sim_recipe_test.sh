#!/bin/sh
# The README's recipe for trying a working directory against the simulator, as written
# there: set up once, then one call twice in a row (each completes and stores outcome 0),
# then a call whose simulator refuses a bad flag, which must end at once without running
# the program instead of waiting for the link file for ever.
# Usage: sh sim_recipe_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"

# The shell block that follows the marker line "<!-- simulator recipe: NAME -->".
recipe() {
  awk -v mark="<!-- simulator recipe: $1 -->" '
    $0 == mark { found = 1; next }
    found && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' "$src/README.md"
}
setup=$(recipe set-up)
call=$(recipe call)
[ -n "$setup" ] && [ -n "$call" ] || { echo "FAIL: the README has no simulator recipe"; exit 1; }
bad_call=$(printf '%s\n' "$call" | sed 's#nimborax-sim --link-file#nimborax-sim --no-such-flag --link-file#')
[ "$bad_call" != "$call" ] || { echo "FAIL: the recipe's simulator line has changed"; exit 1; }

# A stand-in for the repository after make: examples/ and build/.
repo=$tmp/repo
mkdir "$repo"
cp -R "$src/examples" "$repo/examples"
ln -s "$build" "$repo/build"
try=$tmp/try
# The working directory is there already (a second set-up, or one made by hand): the copy
# goes into it, not into an examples/ below it.
mkdir "$try"

outcome() { od -An -tu1 -N1 "$try/NIMBORAX.DAT" 2>/dev/null | tr -d ' \n'; }

# One shell runs it all, as a user's would; each step leaves its output in a log.
{
  echo "cd '$repo'"
  printf '%s\n' "$setup" | sed "s#/tmp/try#$try#g"
  for n in 1 2; do
    echo "rm -f NIMBORAX.DAT"
    echo "{"; printf '%s\n' "$call"; echo "} >'$tmp/call$n.log' 2>&1"
    echo "cp NIMBORAX.DAT '$tmp/outcome$n' 2>/dev/null; cp sent.bin '$tmp/sent$n' 2>/dev/null"
  done
  echo "rm -f NIMBORAX.DAT"
  echo "{"; printf '%s\n' "$bad_call"; echo "} >'$tmp/bad.log' 2>&1"
  echo "echo done >'$tmp/done'"
} >"$tmp/user.sh"
timeout 150 sh "$tmp/user.sh" >"$tmp/user.log" 2>&1
[ -f "$tmp/done" ] || fail "the recipe did not finish within 150 s: $(cat "$tmp/user.log")"

for n in 1 2; do
  code=$(od -An -tu1 -N1 "$tmp/outcome$n" 2>/dev/null | tr -d ' \n')
  [ "$code" = 0 ] || fail "call $n: outcome '$code', not 0 (completed):
$(cat "$tmp/call$n.log")"
  [ -s "$tmp/sent$n" ] || fail "call $n: sent.bin is empty"
  grep -q 'ATM3DT' "$tmp/sent$n" 2>/dev/null || fail "call $n: sent.bin holds no dial"
done
[ -f "$try/NIMBORAX.DAT" ] && fail "with a bad simulator flag the program ran anyway"
[ -e "$try/examples" ] && fail "the set-up copied examples/ into $try/examples"
# The copy is a working directory and nothing else.
for f in README.md .gitattributes; do
  [ -e "$try/$f" ] && fail "the set-up copied $f into the working directory"
done
grep -q '^channel  byte  outcome' "$tmp/call1.log" ||
  fail "the recipe's last line does not show the outcome: $(cat "$tmp/call1.log")"
grep -q "unknown argument '--no-such-flag'" "$tmp/bad.log" ||
  fail "the simulator's reason for a bad flag was not shown: $(cat "$tmp/bad.log")"

[ "$failed" -eq 0 ] && echo "simulator recipe: two calls completed, a bad flag ends at once"
exit "$failed"
