#!/bin/sh
# The man pages are clean for both of Debian's man page checkers, and each names every
# option that the program's own usage names. The pages of the source tree are the pages
# themselves, readable before any build, and name the project's version.
# Usage: sh man_pages_test.sh MANDIR NIMBORAX NIMBORAX-SIM TREE_MANDIR VERSION
set -u
mandir=$1 prog=$2 sim=$3 tree=$4 version=$5
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"

for page in "$mandir/nimborax.1" "$mandir/nimborax-sim.1"; do
  [ -f "$page" ] || { fail "$page is missing"; continue; }
  out=$(mandoc -T lint -W style "$page" 2>&1) && [ -z "$out" ] || fail "mandoc -T lint $page: $out"
  # What lintian runs: groff's warnings while man formats the page.
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "man --warnings $page says: $out"
  grep -q '@[A-Z_]*@' "$page" && fail "$page has a placeholder left: $(grep -o '@[A-Z_]*@' "$page" | head -1)"
done

for name in nimborax nimborax-sim; do
  page=$tree/$name.1
  [ -f "$page" ] || { fail "$page is not in the tree"; continue; }
  upper=$(printf '%s' "$name" | tr a-z A-Z)
  head -n 1 "$page" | grep -q "^\.TH $upper 1 [0-9-]* \"nimborax $version\" " ||
    fail "$page does not name version $version: $(head -n 1 "$page")"
  grep -q '@[A-Z_]*@' "$page" && fail "$page has a placeholder: $(grep -o '@[A-Z_]*@' "$page" | head -1)"
  # As an operator reads it in a fresh clone.
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1 </dev/null | head -n 3) ||
    fail "man -l $page: $out"
  printf '%s\n' "$out" | grep -q "$upper" || fail "man -l $page shows: $out"
done
grep -q "nimborax $version" "$tree/nimborax.1" ||
  fail "nimborax.1 does not give --version's first line, nimborax $version"
[ "$("$sim" --version)" = "nimborax-sim $version" ] || fail "nimborax-sim --version says: $("$sim" --version)"
grep -q "nimborax-sim $version" "$tree/nimborax-sim.1" ||
  fail "nimborax-sim.1 does not give --version's line, nimborax-sim $version"

# Every --option and NIMBORAX_ variable in a usage text has its entry in the page (rendered,
# so that roff escapes such as \- do not hide it).
options_covered() {
  usage=$1 page=$2
  rendered=$(mandoc -T ascii -O width=200 "$page" | sed 's/.\x08//g')
  for opt in $(printf '%s\n' "$usage" | grep -o -e '--[a-z][a-z-]*' -e 'NIMBORAX_[A-Z_]*' | sort -u); do
    printf '%s\n' "$rendered" | grep -q -- "$opt" || fail "$page does not describe $opt"
  done
}
options_covered "$("$sim" --help)" "$mandir/nimborax-sim.1"
# In an empty directory, so that the program reads nothing of anyone's.
empty=$tmp/empty
mkdir "$empty"
case $prog in /*) ;; *) prog=$(pwd)/$prog ;; esac
if help=$(cd "$empty" && "$prog" --help 2>&1 </dev/null); then
  options_covered "$help" "$mandir/nimborax.1"
else
  fail "nimborax --help failed: $help"
fi

[ "$failed" -eq 0 ] && echo "man pages: clean"
exit "$failed"
