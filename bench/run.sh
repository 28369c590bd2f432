#!/bin/sh
# Benchmarks of nimborax beside the peer tools, measured in the same run (this machine's
# speed drifts from minute to minute: only the ratios of one run mean something).
#
# usage: sh bench/run.sh BUILDDIR
#
# The peer harnesses and tools (pty_flood.py, idle_wait.py, capture.exp, format.awk,
# reportgen.py) live in the peer bench directory: PEER_BENCH, default /tmp/peer-bench, with
# its helpers built (`make` there). Without it only nimborax's own figures are measured.
# Needs python3, expect, mawk and hyperfine for the peer columns.
#
#   a  a 10 s reply wait with nothing arriving: CPU % of wall        (goal: under 1%)
#   b  capture of 10 MB at full speed through a pty: MB/s and CPU s/MB; and paced at
#      115200 bit/s: CPU % of wall                                    (peer: capture.exp)
#   c  reply wait with 1 MB before its prompt against 100 KB: time ratio (goal: about 10)
#   d  formatting a 50 MB report: MB/s                                (peer: mawk format.awk)
#   e  the whole program against the simulator at 115200 bit/s with a 2 MB report: every
#      byte kept, and its CPU time
set -eu

build=${1:?usage: sh bench/run.sh BUILDDIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
peer=${PEER_BENCH:-/tmp/peer-bench}
py=/usr/bin/python3
[ -x "$py" ] || py=python3
repeat=${BENCH_REPEAT:-3}
client="$build/capture_client"
work=$(mktemp -d "${TMPDIR:-/tmp}/nimborax-bench.XXXXXX")
results="$work/results"
mkdir -p "$results"
trap 'rm -rf "$work"' EXIT INT TERM

say() { printf '%s\n' "$*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

[ -x "$client" ] || { say "no $client: build first (make build)"; exit 1; }
peer_ok=no
if [ -x "$peer/bin/rusage_exec" ] && [ -f "$peer/pty_flood.py" ]; then
  peer_ok=yes
else
  say "peer bench not found in $peer (set PEER_BENCH; run make there): peer columns left empty"
fi

# a: the idle reply wait.
if [ "$peer_ok" = yes ]; then
  say "== a: a 10 s reply wait on a silent line"
  "$py" "$peer/idle_wait/idle_wait.py" --repeat "$repeat" --label nimborax \
    --json "$results/a_nimborax.json" -- "$client" wait '{dev}' 10 >&2
  if have expect; then
    "$py" "$peer/idle_wait/idle_wait.py" --repeat "$repeat" --label expect \
      --json "$results/a_peer.json" -- "$peer/idle_wait/idle.exp" '{dev}' 10 >&2
  fi

  # b: capture at full speed, then paced like a 115200 bit/s line.
  say "== b: capture 10 MB through a pty"
  "$py" "$peer/pty_flood.py" --mb 10 --repeat "$repeat" --label nimborax \
    --json "$results/b_nimborax.json" -- "$client" capture '{dev}' '{out}' >&2 || true
  if have expect; then
    "$py" "$peer/pty_flood.py" --mb 10 --repeat "$repeat" --label expect \
      --json "$results/b_peer.json" -- "$peer/capture.exp" '{dev}' '{out}' >&2 || true
  fi
  say "== b: capture paced at 115200 bit/s"
  "$py" "$peer/pty_flood.py" --rate 11520 --seconds 5 --repeat "$repeat" --label nimborax \
    --json "$results/bp_nimborax.json" -- "$client" capture '{dev}' '{out}' >&2 || true
  if have expect; then
    "$py" "$peer/pty_flood.py" --rate 11520 --seconds 5 --repeat "$repeat" --label expect \
      --json "$results/bp_peer.json" -- "$peer/capture.exp" '{dev}' '{out}' >&2 || true
  fi
fi

# c: the reply wait's cost per byte does not grow with what it has received.
if [ -x "$build/reply_wait_bench" ]; then
  say "== c: reply wait after 100 KB and after 1 MB"
  "$build/reply_wait_bench" --benchmark_format=json --benchmark_out="$results/c.json" \
    --benchmark_out_format=json --benchmark_repetitions="$repeat" \
    --benchmark_report_aggregates_only=true >/dev/null
fi

# d: formatting a 50 MB report, checked against the peer's output byte for byte.
if [ "$peer_ok" = yes ] && have hyperfine; then
  say "== d: formatting a 50 MB report"
  "$py" "$peer/reportgen.py" --mb 50 "$work/r50.txt"
  # The sample header's last line ends in LF alone, which the program's text rules read as
  # text inside the line (awk as a line end): give both tools the header with CR LF ends.
  header="$work/header.txt"
  sed 's/\r*$/\r/' "$peer/format_sample/header.txt" >"$header"
  mkdir -p "$work/fmt"
  cp "$header" "$work/fmt/HEADER.LOC"
  cp "$work/r50.txt" "$work/fmt/LOCAL.1"
  "$client" format "$work/fmt" >/dev/null
  if have mawk; then
    LC_ALL=C mawk -v header="$header" -f "$peer/format.awk" "$work/r50.txt" >"$work/r50.awk"
    if cmp -s "$work/fmt/LOCAL.1" "$work/r50.awk"; then
      echo same >"$results/d_same"
    else
      echo differ >"$results/d_same"
      say "d: nimborax's display file differs from format.awk's: $(cmp "$work/fmt/LOCAL.1" "$work/r50.awk" 2>&1 | head -1)"
    fi
    LC_ALL=C hyperfine --style basic --runs "$repeat" --warmup 1 \
      --export-json "$results/d_peer.json" \
      "mawk -v header=$header -f $peer/format.awk $work/r50.txt > $work/r50.out" >&2
  fi
  hyperfine --style basic --runs "$repeat" --warmup 1 --export-json "$results/d_nimborax.json" \
    --prepare "cp $work/r50.txt $work/fmt/LOCAL.1" \
    "$client format $work/fmt > /dev/null" >&2
fi

# e: the whole program against the simulator, paced like the real line.
if [ -x "$build/nimborax-sim" ] && [ -x "$build/nimborax" ]; then
  say "== e: a whole run at 115200 bit/s with a 2 MB report"
  "$py" "$here/whole_run.py" --build "$build" --work "$work/whole" --speed 115200 \
    --bytes 2000000 --peer "$peer" >"$results/e.txt" || true
fi

"$py" "$here/summarize.py" "$results"
