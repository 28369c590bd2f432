#!/usr/bin/python3
"""sim_raw_run.py -- the capture's ceiling fed the way the program is: the peer bench's bare
read() loop (bin/rawcap) capturing the report from nimborax-sim, on the same kind of line pty,
with the same report sent the same way.

usage: sim_raw_run.py --build DIR --peer DIR [--mb N] [--repeat K] [--label L] [--json FILE]

A small dialogue player takes the simulator through the modem's set-up, the dial and the
log-in to the report question (each answer once the service has stopped sending for a moment),
then runs rawcap on the line: it sends "LFP" CR LF and reads in 64 KiB reads until
"(Y/N)...?", writing every chunk to its file. Timed from the simulator's note that the
command arrived to rawcap's exit; CPU is rawcap's own (wait4, its start-up included), as
pty_flood.py counts it. The file is checked against the report byte for byte. Prints and
records the figures as console_run.py does.
"""
import argparse
import os
import queue
import select
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_run import (KEYS, LOCATION, make_text, notes, repeat_and_summarize,  # noqa: E402
                         report_library)

# The program's side of the dialogue up to the report question, one line each.
ANSWERS = ["ATZ", "ATDT18005550199", None, "ANSI", "", "80", "0", "1", "BENCH", "E", "4", LOCATION,
           "1200"]


def settle(fd, quiet=0.05, limit=10.0):
    """Reads what the service sends until it has been quiet for `quiet` seconds."""
    got = bytearray()
    deadline = time.perf_counter() + limit
    while time.perf_counter() < deadline:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            if got:
                return bytes(got)
            continue
        got += os.read(fd, 65536)
    raise RuntimeError("the service said nothing: %r" % bytes(got[-80:]))


def one_run(args, work, reports_dir, text, idx):
    sim = subprocess.Popen([os.path.join(args.build, "nimborax-sim"), "--speed", "0",
                            "--dial-delay", "0", "--reports", reports_dir, "--max-seconds",
                            "600", "--verbose"], cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    dev = sim.stdout.readline().decode().strip()
    q = queue.Queue()
    threading.Thread(target=notes, args=(sim.stderr, q), daemon=True).start()
    out = os.path.join(work, "raw%d.out" % idx)
    res = {"run": idx, "ok": False, "verify": ""}
    fd = os.open(dev, os.O_RDWR | os.O_NOCTTY)
    try:
        subprocess.run(["stty", "-F", dev, "raw", "-echo"], check=True)
        said = b""
        for answer in ANSWERS:
            if answer is None:  # the greeting and its enquiry byte
                while b"\x05" not in said:
                    said = settle(fd)
                continue
            os.write(fd, answer.encode() + b"\r\n")
            said = settle(fd)
        raw = subprocess.Popen([os.path.join(args.peer, "bin", "rawcap"), dev, out])
        t0 = None
        while t0 is None:
            t, note = q.get(timeout=60)
            if note is None:
                raise RuntimeError("the simulator ended")
            if note.endswith("report LFP for " + LOCATION):
                t0 = t
        _, status, ru = os.wait4(raw.pid, 0)
        t1 = time.perf_counter()
        cpu = ru.ru_utime + ru.ru_stime
        with open(out, "rb") as f:
            got = f.read()
        want = text + b"ANY OTHER REPORT TYPE(S) (Y/N)...?"
        ok = os.waitstatus_to_exitcode(status) == 0 and got.endswith(want)
        res.update(xfer_s=t1 - t0, wall_s=t1 - t0, mb_per_s=len(text) / 1e6 / (t1 - t0),
                   cpu_s=cpu, cpu_s_per_mb=cpu / (len(text) / 1e6),
                   cpu_pct_of_wall=100.0 * cpu / (t1 - t0),
                   ok=ok, verify="exact (prompt kept)" if ok else "MISMATCH: %d bytes" % len(got))
    finally:
        os.close(fd)
        sim.kill()
        sim.wait()
    return res


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--peer", required=True)
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--label", default="raw read() loop, fed by nimborax-sim")
    ap.add_argument("--json")
    args = ap.parse_args()
    args.build, args.peer = os.path.abspath(args.build), os.path.abspath(args.peer)
    text = make_text(int(args.mb * 1_000_000), args.peer)
    work, reports = report_library("sim_raw_run.", text)
    print("# %s | capture of %d bytes, full speed" % (args.label, len(text)), flush=True)
    repeat_and_summarize(args, lambda i: one_run(args, work, reports, text, i), work)


if __name__ == "__main__":
    main()
