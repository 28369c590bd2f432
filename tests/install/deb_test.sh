#!/bin/sh
# make deb builds a package that lintian passes without an error, that holds every file
# under /usr as Debian lays it out (man pages and changelog compressed, the copyright file),
# and whose programs run from where it unpacks: nimborax --version, and nimborax --check on
# the installed examples. BUILD_DIR is the build the install tests share (shared_build.sh).
# Usage: sh deb_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"

if ! make -C "$src" --no-print-directory deb DEB_BUILD="$build" JOBS=4 >"$tmp/make.log" 2>&1; then
  cat "$tmp/make.log"
  echo "FAIL: make deb"
  exit 1
fi
set -- "$build"/nimborax_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { cat "$tmp/make.log"; echo "FAIL: no single .deb built: $*"; exit 1; }
deb=$1
echo "built $(basename "$deb")"

docdir=usr/share/doc/nimborax
{
  echo "755 usr/bin/nimborax"
  echo "755 usr/bin/nimborax-sim"
  echo "644 usr/share/man/man1/nimborax.1.gz"
  echo "644 usr/share/man/man1/nimborax-sim.1.gz"
  echo "644 $docdir/README.md"
  echo "644 usr/lib/systemd/system/nimborax@.service"
  echo "644 usr/lib/systemd/system/nimborax@.timer"
  echo "644 usr/lib/sysusers.d/nimborax.conf"
  echo "644 usr/lib/tmpfiles.d/nimborax.conf"
  echo "644 $docdir/systemd/network-port.conf"
  echo "644 $docdir/systemd/owner-identity.conf"
  echo "644 etc/logrotate.d/nimborax"
  echo "644 $docdir/changelog.gz"
  echo "644 $docdir/copyright"
  for f in "$src"/examples/*; do echo "644 $docdir/examples/$(basename "$f")"; done
} | sort >"$tmp/expected"
root=$tmp/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
(cd "$root" && find . -type f -printf '%m %P\n' | sort) >"$tmp/unpacked"
diff "$tmp/expected" "$tmp/unpacked" >"$tmp/diff" ||
  fail "the package's files differ (< expected, > in the package):
$(cat "$tmp/diff")"
# Every entry owned by root, every directory 755.
dpkg-deb -c "$deb" | awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x") { print }' >"$tmp/odd"
[ -s "$tmp/odd" ] && fail "entries not root/root or directories not 755:
$(cat "$tmp/odd")"
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in *libc6*) ;; *) fail "Depends does not name libc6 (shlibdeps): '$depends'" ;; esac
[ "$(dpkg-deb -f "$deb" Suggests)" = dos2unix ] || fail "Suggests is '$(dpkg-deb -f "$deb" Suggests)', not dos2unix"
# The installed README speaks of the installed system: no build, examples where they are.
grep -nE '(^|[^-])\bmake\b|build/|build-' "$root/$docdir/README.md" && fail "the installed README talks of building"
grep -q "/$docdir/examples/" "$root/$docdir/README.md" || fail "the installed README does not say where the examples are"
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)" = /etc/logrotate.d/nimborax ] ||
  fail "the logrotate snippet is not the package's conffile"
for page in nimborax nimborax-sim; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null || fail "$page.1.gz is not gzip"
done

# lintian: no error; its warnings and notes are printed for the log.
lintian --display-info --pedantic "$deb" >"$tmp/lintian" 2>&1
lintian_status=$?
grep -v 'running with root privileges' "$tmp/lintian"
grep -q '^E: ' "$tmp/lintian" && fail "lintian reports errors"
[ $lintian_status -le 1 ] || fail "lintian itself failed ($lintian_status)"

# The unpacked programs, in a copy of the installed examples (the package's own files stay
# untouched).
prog=$root/usr/bin/nimborax
"$root/usr/bin/nimborax-sim" --help >/dev/null || fail "the packaged nimborax-sim does not run"
cp -R "$root/$docdir/examples" "$tmp/work"
version=$(cd "$tmp/work" && timeout 10 "$prog" --version 2>&1 </dev/null | head -n 1)
[ "$version" = "nimborax $(dpkg-deb -f "$deb" Version)" ] ||
  fail "the packaged nimborax --version says '$version'"
# Port 1 on the packaged simulator's pty: --check looks the device up and never opens it.
"$root/usr/bin/nimborax-sim" --max-seconds 60 --link-file "$tmp/sim.link" >/dev/null 2>&1 &
sim=$!
for _ in $(seq 100); do [ -s "$tmp/sim.link" ] && break; sleep 0.1; done
out=$(cd "$tmp/work" && NIMBORAX_PORT_1=$(cat "$tmp/sim.link") NIMBORAX_LOCK_DIR=none \
  timeout 10 "$prog" --check 1 2>&1 </dev/null)
status=$?
kill "$sim" 2>/dev/null
wait "$sim" 2>/dev/null
printf '%s\n' "$out"
[ $status -eq 0 ] || fail "nimborax --check 1 on the installed examples: exit status $status"
diff -r "$root/$docdir/examples" "$tmp/work" >/dev/null || fail "nimborax --check changed the working directory"

[ "$failed" -eq 0 ] || exit 1
echo "debian package: builds, passes lintian, runs"
