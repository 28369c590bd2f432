#!/bin/sh
# Benchmarks of nimborax as users run it, beside expect measured in the same run (this
# machine's speed drifts from minute to minute: only the ratios of one run mean something).
#
# usage: sh bench/run.sh BUILDDIR
#
# Ours is the real `nimborax` binary with its console on a pty of 80x25 (TERM=xterm-256color,
# the terminal keyboard live) and nimborax-sim on its line pty (bench/console_run.py). The
# peers are the harnesses of the peer bench (pty_flood.py, idle_wait.py, capture.exp,
# idle.exp, rawcap, format.awk): PEER_BENCH names a built copy; by default the folder
# ../shared/bench beside the repository (or its main checkout) is copied to a temporary folder and built there.
# Run as root, missing tools (expect, gawk, mawk, hyperfine) are installed first.
#
#   capture 10 MB at full speed        MB/s and CPU s per MB; a raw read() loop as the ceiling,
#                                      fed by the simulator as the program is, in pairs
#                                      beside the program's runs (capture_pairs.py;
#                                      BENCH_PAIRS rounds, default 15)
#   capture 10 MB through ser2net     MB/s and CPU s per MB against the same capture on a pty
#                                      (RFC 2217 on loopback: a modem on a terminal server)
#   capture paced at 11,520 B/s        CPU % of the capture's wall time (16-byte writes, a FIFO)
#   both again with NIMBORAX_TRACE on  what the line trace costs (traced against untraced)
#   10 s reply wait, nothing arriving  CPU seconds of the wait
#   capture of 50 MB                   peak resident memory
#   formatting a 50 MB report          MB/s, the formatter alone (no line, no terminal), against
#                                      mawk running format.awk on the same report
#   formatting one 200 MB line         peak resident memory of the formatter alone
#   reply wait through 1 MB            the real binary's wait for a prompt behind 1 MB of text,
#                                      beside its capture of 1 MB
#   30 s flood with no prompt          peak resident memory of a reply wait that never ends
#   reply wait, 1 MB against 100 KB    the library's reply wait on a fake line (no terminal)
#   --status on a large run log        peak resident memory and wall seconds of --status on a
#                                      sparse 3 GiB log with no line end and on 200,000 lines
#                                      (bench/status_run.py)
#   whole call, a user's directory     wall and CPU seconds of a whole call in a directory of
#                                      a user (the owner's rights) against one of root's
#   whole call through ser2net         wall seconds of a whole call through ser2net against
#                                      one through the simulator's RFC 2217 server (at most
#                                      0.2 s longer)
set -eu

build=${1:?usage: sh bench/run.sh BUILDDIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
py=/usr/bin/python3
[ -x "$py" ] || py=python3
repeat=${BENCH_REPEAT:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/nimborax-bench.XXXXXX")
results="$work/results"
mkdir -p "$results"
trap 'rm -rf "$work"' EXIT INT TERM

say() { printf '%s\n' "$*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

for bin in nimborax nimborax-sim format_client; do
  [ -x "$build/$bin" ] || { say "no $build/$bin: build first (make build)"; exit 1; }
done

missing=""
for p in expect gawk mawk hyperfine ser2net; do have "$p" || missing="$missing $p"; done
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    say "installing for the bench:$missing"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing >/dev/null 2>&1 ||
      { apt-get update -qq && apt-get install -y -qq $missing >/dev/null; }
  else
    say "missing:$missing (apt-get install -y$missing): their columns stay empty"
  fi
fi

peer=${PEER_BENCH:-}
# Beside the repository, or beside its main checkout when this is a linked worktree.
shared="$repo/../shared/bench"
if [ ! -d "$shared" ]; then
  common=$(git -C "$repo" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  [ -n "$common" ] && shared="$(dirname "$(dirname "$common")")/shared/bench"
fi
if [ -z "$peer" ] && [ -d "$shared" ]; then
  peer="$work/peer"
  cp -r "$shared" "$peer"
  chmod -R u+w "$peer"
  make -s -C "$peer" >/dev/null
fi
peer_ok=no
if [ -n "$peer" ] && [ -x "$peer/bin/rusage_exec" ] && [ -f "$peer/pty_flood.py" ]; then
  peer_ok=yes
else
  say "no peer bench (set PEER_BENCH to a built copy): peer columns left empty"
fi
peer_run() { [ "$peer_ok" = yes ] && have expect; }
ours="$py $here/console_run.py --build $build --repeat $repeat"
[ "$peer_ok" = yes ] && ours="$ours --peer $peer"

say "== capture of 10 MB at full speed"
$ours --mode capture --mb 10 --json "$results/full_ours.json" >&2 || true
if peer_run; then
  "$py" "$peer/pty_flood.py" --mb 10 --repeat "$repeat" --label expect \
    --json "$results/full_expect.json" -- "$peer/capture.exp" '{dev}' '{out}' >&2 || true
  "$py" "$peer/pty_flood.py" --mb 10 --repeat "$repeat" --label "raw read() loop" \
    --json "$results/full_raw.json" -- "$peer/bin/rawcap" '{dev}' '{out}' >&2 || true
  # The ceiling of the goal: the same raw read() loop fed as the program is, by the simulator,
  # each of its runs beside one of the program's.
  "$py" "$here/capture_pairs.py" --build "$build" --peer "$peer" --mb 10 \
    --rounds "${BENCH_PAIRS:-15}" --json "$results/full_pairs.json" >&2 || true
fi

say "== capture of 10 MB at full speed through ser2net on loopback (RFC 2217)"
$ours --mode capture --mb 10 --through ser2net --label "nimborax, through ser2net" \
  --json "$results/full_ser2net.json" >&2 || true

say "== capture paced at 11,520 B/s (115200 bit/s) in 16-byte writes"
$ours --mode capture --speed 115200 --write-size 16 --seconds 5 \
  --json "$results/paced_ours.json" >&2 || true
if peer_run; then
  "$py" "$peer/pty_flood.py" --rate 11520 --chunk 16 --seconds 5 --repeat "$repeat" \
    --label expect --json "$results/paced_expect.json" -- "$peer/capture.exp" '{dev}' '{out}' >&2 || true
  "$py" "$peer/pty_flood.py" --rate 11520 --chunk 16 --seconds 5 --repeat "$repeat" \
    --label "raw read() loop" --json "$results/paced_raw.json" -- "$peer/bin/rawcap" '{dev}' '{out}' >&2 || true
fi

say "== the same two captures with NIMBORAX_TRACE on (the trace on this machine's temp dir)"
NIMBORAX_TRACE="$work/trace.txt" $ours --mode capture --mb 10 --label "nimborax, traced" \
  --json "$results/full_traced.json" >&2 || true
rm -f "$work/trace.txt"
NIMBORAX_TRACE="$work/trace.txt" $ours --mode capture --speed 115200 --write-size 16 \
  --seconds 5 --label "nimborax, traced" --json "$results/paced_traced.json" >&2 || true
rm -f "$work/trace.txt"

say "== a 10 s reply wait with nothing arriving"
$ours --mode wait --wait-seconds 10 --json "$results/wait_ours.json" >&2 || true
if peer_run; then
  "$py" "$peer/idle_wait/idle_wait.py" --repeat "$repeat" --label expect \
    --json "$results/wait_expect.json" -- "$peer/idle_wait/idle.exp" '{dev}' 10 >&2 || true
  "$py" "$peer/idle_wait/idle_wait.py" --repeat "$repeat" --label "expect, start-up alone" \
    --json "$results/wait_expect0.json" -- "$peer/idle_wait/idle.exp" '{dev}' 0 >&2 || true
fi

say "== peak memory of a 50 MB capture"
$py "$here/console_run.py" --build "$build" --repeat 1 ${peer:+--peer "$peer"} --mode capture \
  --mb 50 --json "$results/big_ours.json" >&2 || true
if peer_run; then
  "$py" "$peer/pty_flood.py" --mb 50 --repeat 1 --label expect \
    --json "$results/big_expect.json" -- "$peer/capture.exp" '{dev}' '{out}' >&2 || true
fi

say "== a reply wait through 1 MB of text, beside a capture of 1 MB"
$ours --mode replywait --mb 1 --json "$results/replywait_1mb.json" >&2 || true
$ours --mode capture --mb 1 --json "$results/capture_1mb.json" >&2 || true

say "== a 30 s flood at full speed with no prompt: peak memory"
$py "$here/console_run.py" --build "$build" --repeat 1 --mode flood --wait-seconds 30 \
  --json "$results/flood_ours.json" >&2 || true

# The formatter alone, checked against the peer's output byte for byte.
if [ "$peer_ok" = yes ] && have hyperfine; then
  say "== formatting a 50 MB report (the formatter alone)"
  "$py" "$peer/reportgen.py" --mb 50 "$work/r50.txt"
  # The sample header's last line ends in LF alone, which the program's text rules read as
  # text inside the line (awk as a line end): give both tools the header with CR LF ends.
  header="$work/header.txt"
  sed 's/\r*$/\r/' "$peer/format_sample/header.txt" >"$header"
  mkdir -p "$work/fmt"
  cp "$header" "$work/fmt/HEADER.LOC"
  cp "$work/r50.txt" "$work/fmt/LOCAL.1"
  "$build/format_client" "$work/fmt" >/dev/null
  if have mawk; then
    LC_ALL=C mawk -v header="$header" -f "$peer/format.awk" "$work/r50.txt" >"$work/r50.awk"
    if cmp -s "$work/fmt/LOCAL.1" "$work/r50.awk"; then
      echo same >"$results/fmt_same"
    else
      echo differ >"$results/fmt_same"
      say "nimborax's display file differs from format.awk's: $(cmp "$work/fmt/LOCAL.1" "$work/r50.awk" 2>&1 | head -1)"
    fi
    LC_ALL=C hyperfine --style basic --runs "$repeat" --warmup 1 \
      --export-json "$results/fmt_peer.json" \
      "mawk -v header=$header -f $peer/format.awk $work/r50.txt > $work/r50.out" >&2
  fi
  hyperfine --style basic --runs "$repeat" --warmup 1 --export-json "$results/fmt_ours.json" \
    --prepare "cp $work/r50.txt $work/fmt/LOCAL.1" \
    "$build/format_client $work/fmt > /dev/null" >&2
  rm -f "$work/r50.txt" "$work/r50.awk" "$work/r50.out" "$work/fmt/LOCAL.1"
  # One line of 200 MB: the formatter's peak memory (a piece of the line, not the line).
  head -c 200000000 /dev/zero | tr '\0' 'w' >"$work/fmt/LOCAL.1"
  printf '\r\n' >>"$work/fmt/LOCAL.1"
  "$peer/bin/rusage_exec" "$results/fmt_long_line.txt" "$build/format_client" "$work/fmt" \
    >/dev/null || say "format_client failed on the 200 MB line"
  rm -f "$work/fmt/LOCAL.1"
fi

if [ -x "$build/reply_wait_bench" ]; then
  say "== reply wait after 100 KB and after 1 MB (library, fake line)"
  "$build/reply_wait_bench" --benchmark_format=json --benchmark_out="$results/scale.json" \
    --benchmark_out_format=json --benchmark_repetitions="$repeat" \
    --benchmark_report_aggregates_only=true >/dev/null
fi

say "== a whole call in a directory of a user against one of root's (the owner's rights)"
$py "$here/owner_call.py" --build "$build" --repeat "$((repeat + 2))" \
  --json-root "$results/owner_root.json" --json-user "$results/owner_user.json" >&2 || true

say "== a whole call through ser2net beside one through the simulator's RFC 2217 server"
$py "$here/network_call.py" --build "$build" --repeat "$((repeat + 2))" \
  --json "$results/network_call.json" >&2 || true

say "== --status on a sparse 3 GiB run log with no line end, and on one of 200,000 lines"
$py "$here/status_run.py" --build "$build" --repeat "$repeat" --json "$results/status.json" \
  >&2 || true

"$py" "$here/summarize.py" "$results"
