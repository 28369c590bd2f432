#!/usr/bin/env bash
# Kills the program (SIGKILL) at random moments of its formatting pass, TRIALS times, and
# checks what it leaves: every report whole, in its captured or its display form; at most the
# killed run's own work file ("~<pid>.<report>"), never anything that looks like a report; and
# the next run in the directory removes that work file before it does anything else. Every
# fourth trial stops the run with SIGTERM instead, which must leave no work file at all.
#
# Usage: kill_format_test.sh <nimborax> <nimborax-sim> <examples dir> [TRIALS [AT ONCE]]
# The short form that ctest runs is 8 trials, all at once.
set -euo pipefail

prog=$(realpath "$1")
sim=$(realpath "$2")
examples=$(realpath "$3")
trials=${4:-8}
atOnce=${5:-8}
reportBytes=${KILL_TEST_REPORT_BYTES:-600000}

work=$(mktemp -d "${TMPDIR:-/tmp}/nimborax-kill.XXXXXX")
# The line lock files of these runs stay in the test's own directory, apart from the
# machine's, where a leftover of another program could name a number now in use.
export NIMBORAX_LOCK_DIR="$work/locks"
mkdir -p "$NIMBORAX_LOCK_DIR"
cleanup() {
  local f
  for f in "$work"/*/sim.pid; do
    if [ -f "$f" ]; then kill "$(cat "$f")" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  if [ -z "${NIMBORAX_E2E_KEEP:-}" ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT

reports="LOCAL.1 REGION.1 LOCAL.2 ZONE.2 REC.2 REGION.3 REC.3 LOCAL.4 ZONE.4"

# A working directory of the examples without their reports, channel 1 on the simulator.
makeDir() {
  mkdir -p "$1"
  cp "$examples"/* "$1"/
  (cd "$1" && rm -f $reports)
}

# Starts a simulator for directory $1 and prints its slave path.
startSim() {
  "$sim" --speed 0 --dial-delay 0 --big-report "$reportBytes" --max-seconds 120 \
    --link-file "$1/sim.link" >/dev/null 2>"$1/sim.log" &
  echo $! >"$1/sim.pid"
  local tries=0
  until [ -s "$1/sim.link" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 500 ]; then echo "no simulator for $1" >&2; cat "$1/sim.log" >&2; exit 1; fi
    sleep 0.01
  done
  cat "$1/sim.link"
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# The two forms every report may have: captured (a run whose first header goes missing once
# the run has found it there ends at its first report, before any is rewritten) and display
# (a run that completes).
makeDir "$work/captured"
makeDir "$work/display"
slave=$(startSim "$work/captured")
(cd "$work/captured" && NIMBORAX_PORT_1=$slave "$prog" 1 >out.txt 2>err.txt) &
capturedRun=$!
# The box is drawn once the inputs are checked; the modem's set-up alone takes two seconds.
tries=0
until grep -q "Reading NIMBORAX.CFG" "$work/captured/out.txt" 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -lt 3000 ] || fail "the captured run drew no box: $(cat "$work/captured/err.txt")"
  sleep 0.01
done
rm "$work/captured/HEADER.LOC"
slave=$(startSim "$work/display")
(cd "$work/display" && NIMBORAX_PORT_1=$slave "$prog" 1 >out.txt 2>err.txt)
wait $capturedRun
grep -q "HEADER.LOC" "$work/captured/err.txt" ||
  fail "the captured run ended otherwise: $(cat "$work/captured/err.txt")"
[ "$(od -An -tu1 "$work/display/NIMBORAX.DAT" | tr -d ' ')" = 0 ] ||
  fail "the reference run did not complete"
for r in $reports; do
  cmp -s "$work/captured/$r" "$work/display/$r" && fail "$r: captured and display forms are the same"
done

# One trial in directory $1: run, kill at a random moment of the formatting pass, check.
trial() {
  local dir=$1 signal=$2 slave pid delay tries=0
  makeDir "$dir"
  slave=$(startSim "$dir")
  (cd "$dir" && NIMBORAX_PORT_1=$slave exec "$prog" 1 >out.txt 2>err.txt) &
  pid=$!
  until grep -q "Formatting Weather Report set: 1" "$dir/out.txt" 2>/dev/null; do
    tries=$((tries + 1))
    kill -0 "$pid" 2>/dev/null || fail "$dir: the run ended before formatting: $(cat "$dir/err.txt")"
    [ $tries -lt 6000 ] || fail "$dir: no formatting pass within 60 s"
    sleep 0.01
  done
  delay=$(printf '0.%03d' $((RANDOM % 400)))
  sleep "$delay"
  kill -"$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  local r left formatted=0
  for r in $reports; do
    [ -f "$dir/$r" ] || fail "$dir (killed after $delay s): $r is missing"
    if cmp -s "$dir/$r" "$work/display/$r"; then
      formatted=$((formatted + 1))
    else
      cmp -s "$dir/$r" "$work/captured/$r" ||
        fail "$dir (killed after $delay s): $r is neither captured nor display form"
    fi
  done
  for left in "$dir"/*; do
    case $(basename "$left") in
      \~"$pid".*) ;;  # the killed run's own work file
      HEADER.*|NIMBORAX.*|CHANNELS.DAT|LOCAL.[1-4]|REGION.[1-4]|ZONE.[1-4]|REC.[1-4]) ;;
      sim.link|sim.log|sim.pid|out.txt|err.txt) ;;
      *) fail "$dir (killed after $delay s): $(basename "$left") left behind" ;;
    esac
  done
  [ ! -e "$dir/TEMP.MNU" ] || fail "$dir: TEMP.MNU left behind"
  local workFiles
  workFiles=$(find "$dir" -maxdepth 1 -name '~*' | wc -l)
  [ "$signal" = KILL ] || [ "$workFiles" = 0 ] || fail "$dir: SIG$signal left a work file"

  # The next run removes the killed run's work file, even one that ends at once (channel 65).
  (cd "$dir" && "$prog" 65 >/dev/null 2>&1)
  [ -z "$(find "$dir" -maxdepth 1 -name '~*')" ] || fail "$dir: a work file survived the next run"
  for r in $reports; do
    cmp -s "$dir/$r" "$work/captured/$r" || cmp -s "$dir/$r" "$work/display/$r" ||
      fail "$dir: the next run changed $r"
  done
  echo "SIG$signal ${delay} s into the pass: $formatted of 9 reports formatted, $workFiles work file left"
}

done_=0
failed=0
while [ $done_ -lt "$trials" ]; do
  batch=()
  for ((i = 0; i < atOnce && done_ < trials; i++)); do
    done_=$((done_ + 1))
    signal=KILL
    [ $((done_ % 4)) = 0 ] && signal=TERM
    trial "$work/trial$done_" $signal >"$work/result$done_" 2>&1 &
    batch+=($!)
  done
  for p in "${batch[@]}"; do wait "$p" || failed=$((failed + 1)); done
done
for ((i = 1; i <= trials; i++)); do
  if grep -q FAIL "$work/result$i"; then cat "$work/result$i" >&2; else cat "$work/result$i"; fi
done
[ $failed -eq 0 ] || fail "$failed of $trials trials"
echo "kill test: $trials trials, every report whole, no work file kept by the next run"
