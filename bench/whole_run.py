#!/usr/bin/python3
"""whole_run.py -- one whole run of nimborax against nimborax-sim with one big report.

usage: whole_run.py --build DIR --work DIR [--speed BPS] [--bytes N] [--peer DIR]

Sets up a working directory (the examples, one set asking for its Local report), has the
simulator serve an N-byte report (reportgen.py's text when the peer bench is there) paced at
BPS bit/s, runs `nimborax 1` without a terminal, and checks that the display file holds
every byte of the report, formatted. Prints key=value lines: wall_s, cpu_s, cpu_pct, rss_mb,
outcome, bytes_kept (yes/no) and, on a mismatch, where.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

PROMPT_FREE = re.compile(rb"[?]")


def make_text(n, peer):
    """A report of about n bytes in LF lines (the simulator sends them as CR LF)."""
    gen = os.path.join(peer or "", "reportgen.py")
    if peer and os.path.exists(gen):
        sys.path.insert(0, peer)
        from reportgen import make_report  # noqa: E402
        data = make_report(n)
    else:
        line = b"0000000 AREA FORECAST ISSUED 1200Z VALID UNTIL 0600Z WINDS NW 15 KNOTS\r\n"
        data = (line * (n // len(line) + 1))[:n]
    data = data.replace(b"\r\n", b"\n")
    assert b"\r" not in data and not PROMPT_FREE.search(data)
    return data


def title_case(line):
    out = bytearray()
    start = True
    for b in line:
        letter = 65 <= b <= 90 or 97 <= b <= 122
        if not letter:
            start = True
            out.append(b)
        elif start:
            out.append(b - 32 if 97 <= b <= 122 else b)
            start = False
        else:
            out.append(b)
    return bytes(out)


def display_file(captured, header):
    """The display form: header lines, then each non-empty line lower-cased, trimmed of
    trailing blanks, title-cased, with colour '7' and bullet colour '9'."""
    def lines(data):
        data = data.split(b"\x1a")[0]
        parts = re.split(rb"\r\n?", data)   # LF alone is text; these files have none
        if parts and parts[-1] == b"":
            parts.pop()
        return parts
    out = bytearray()
    for h in lines(header):
        out += h + b"\r\n"
    for ln in lines(captured):
        ln = title_case(ln.lower().rstrip(b" "))
        if ln.startswith(b"."):
            out += b"\x039\xf9\x037" + ln[1:] + b"\r\n"
        elif ln:
            out += b"\x037" + ln + b"\r\n"
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].replace("usage: ", "", 1))
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--speed", type=int, default=115200)
    ap.add_argument("--bytes", type=int, default=2_000_000)
    ap.add_argument("--peer", default=None)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    here = os.path.dirname(os.path.abspath(__file__))
    examples = os.path.join(os.path.dirname(here), "examples")
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(examples, work)
    os.makedirs(os.path.join(work, "reports"))
    with open(os.path.join(work, "NIMBORAX.AIR"), "wb") as f:
        f.write(b"KBIG,Y,N,N,N\r\n")
    text = make_text(args.bytes, args.peer)
    with open(os.path.join(work, "reports", "KBIG.LFP"), "wb") as f:
        f.write(text)

    sim = subprocess.Popen([os.path.join(args.build, "nimborax-sim"), "--speed", str(args.speed),
                            "--dial-delay", "0", "--reports", os.path.join(work, "reports"),
                            "--max-seconds", "3600"],
                           cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    slave = sim.stdout.readline().decode().strip()
    env = dict(os.environ, NIMBORAX_PORT_1=slave)
    env.pop("NIMBORAX_PHONE", None)
    with open(os.path.join(work, "run.log"), "wb") as log:
        t0 = time.perf_counter()
        p = subprocess.Popen([os.path.join(args.build, "nimborax"), "1"], cwd=work, env=env,
                             stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                             start_new_session=True)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
    try:
        sim.wait(10)
    except subprocess.TimeoutExpired:
        sim.terminate()  # our own child
        sim.wait()
    cpu = ru.ru_utime + ru.ru_stime
    with open(os.path.join(work, "NIMBORAX.DAT"), "rb") as f:
        dat = f.read()
    with open(os.path.join(work, "HEADER.LOC"), "rb") as f:
        header = f.read()
    with open(os.path.join(work, "LOCAL.1"), "rb") as f:
        got = f.read()
    want = display_file(text.replace(b"\n", b"\r\n").lower(), header)
    print("wall_s=%.2f cpu_s=%.3f cpu_pct=%.2f rss_mb=%.1f exit=%d outcome=%s" % (
        wall, cpu, 100 * cpu / wall, ru.ru_maxrss / 1024, os.waitstatus_to_exitcode(status),
        dat[0] if dat else "none"))
    if got == want:
        print("bytes_kept=yes")
    else:
        i = next((k for k in range(min(len(got), len(want))) if got[k] != want[k]),
                 min(len(got), len(want)))
        print("bytes_kept=NO display_bytes=%d expected_bytes=%d first_difference=%d" % (
            len(got), len(want), i))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
