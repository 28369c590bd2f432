#!/bin/sh
# make install DESTDIR=... builds the two programs alone, with no test library to be found,
# and puts every file where GNUInstallDirs says under the default prefix, and nothing else:
# both programs (mode 755, stripped), both man pages, the systemd units with their sysusers.d
# and tmpfiles.d entries, and under share/doc/nimborax the README, the example working
# directory and the units' drop-ins (mode 644). BUILD_DIR is the build the install tests share
# (shared_build.sh): make install lays it out as its own again.
# Usage: sh install_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"

# The test libraries made unfindable: make install must need none of them.
no_test_libs="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
if ! make -C "$src" --no-print-directory install BUILD="$build" JOBS=4 \
     CMAKE_FLAGS="$no_test_libs -DNIMBORAX_DEBIAN=OFF" DESTDIR="$tmp/root" >"$tmp/make.log" 2>&1; then
  cat "$tmp/make.log"
  echo "FAIL: make install"
  exit 1
fi

prefix=usr/local
docdir=$prefix/share/doc/nimborax
{
  echo "755 $prefix/bin/nimborax"
  echo "755 $prefix/bin/nimborax-sim"
  echo "644 $prefix/share/man/man1/nimborax.1"
  echo "644 $prefix/share/man/man1/nimborax-sim.1"
  echo "644 $docdir/README.md"
  echo "644 $prefix/lib/systemd/system/nimborax@.service"
  echo "644 $prefix/lib/systemd/system/nimborax@.timer"
  echo "644 $prefix/lib/sysusers.d/nimborax.conf"
  echo "644 $prefix/lib/tmpfiles.d/nimborax.conf"
  echo "644 $docdir/systemd/network-port.conf"
  echo "644 $docdir/systemd/owner-identity.conf"
  echo "644 $docdir/systemd/logrotate.conf"
  for f in "$src"/examples/*; do echo "644 $docdir/examples/$(basename "$f")"; done
} | sort >"$tmp/expected"
(cd "$tmp/root" && find . -type f -printf '%m %P\n' | sort) >"$tmp/installed"
diff "$tmp/expected" "$tmp/installed" >"$tmp/diff" ||
  fail "installed files differ from what GNUInstallDirs says (< expected, > installed):
$(cat "$tmp/diff")"
cmp -s "$src/packaging/README.md" "$tmp/root/$docdir/README.md" ||
  fail "the installed README is not the one for an installed system"
grep -nE '(^|[^-])\bmake\b|build/|build-' "$tmp/root/$docdir/README.md" && fail "the installed README talks of building"
for f in "$src"/examples/*; do
  cmp -s "$f" "$tmp/root/$docdir/examples/$(basename "$f")" || fail "examples/$(basename "$f") changed on the way"
done
# The units start the program where this install put it.
grep -qx "ExecStart=/$prefix/bin/nimborax --exit-status %i" "$tmp/root/$prefix/lib/systemd/system/nimborax@.service" ||
  fail "nimborax@.service does not start /$prefix/bin/nimborax"
# The man page sends the reader to the examples where they were installed.
grep -q "/$docdir/examples/" "$tmp/root/$prefix/share/man/man1/nimborax.1" ||
  fail "nimborax.1 does not name /$docdir/examples/"
"$tmp/root/$prefix/bin/nimborax-sim" --help >/dev/null || fail "the installed nimborax-sim does not run"
# The installed programs carry no symbol table (the build's own copies keep theirs).
for p in nimborax nimborax-sim; do
  readelf -S "$tmp/root/$prefix/bin/$p" | grep -q '\.symtab' && fail "the installed $p is not stripped"
done
# Only the two programs were built: no test, fuzz seed runner or benchmark.
built=$(cd "$build" && find . -maxdepth 1 -type f -perm -u+x ! -name '*.sh' -printf '%P\n' | sort | tr '\n' ' ')
[ "$built" = "nimborax nimborax-sim " ] || fail "make install built more than the two programs: $built"
grep -q 'Entering directory' "$tmp/make.log" && fail "make install talks of the directories it enters"

[ "$failed" -eq 0 ] && echo "make install: every file in place"
exit "$failed"
