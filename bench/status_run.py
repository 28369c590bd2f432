#!/usr/bin/python3
"""status_run.py -- what `nimborax --status` costs on a large run log.

usage: status_run.py --build DIR [--repeat K] [--json FILE]

Two logs beside a NIMBORAX.DAT of 64 bytes: a sparse file of 3 GiB with no line end at all
(anyone who may write the log can make one), and a log of 200,000 run lines in which channel 64
never appears, so that the whole log is read. Each is shown K times by the real binary; wall
seconds and its peak resident memory (as /usr/bin/time, package time, gives it) per log.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"
PORTS = ("1", "2", "3", "4", "1016", "760", "1000", "744")


def one(build, work, log):
    """Wall seconds, exit status, peak resident MB, stdout and stderr of one --status."""
    env = dict(os.environ, NIMBORAX_LOG=log, NIMBORAX_SYSLOG="none")
    # No port reaches a device of the machine's, though --status opens none.
    for p in PORTS:
        env["NIMBORAX_PORT_" + p] = "tcp://127.0.0.1:1"
    # GNU time gives the program's own peak: a child of this Python would count the Python's.
    start = time.monotonic()
    child = subprocess.run([TIME, "-f", "%M", "-o", os.path.join(work, "peak"),
                            os.path.join(build, "nimborax"), "--status"], cwd=work, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    with open(os.path.join(work, "peak")) as f:
        peak = int(f.read().split()[-1]) / 1024
    out = child.stdout
    return wall, child.returncode, peak, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--json")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    record = {"logs": {}}
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "NIMBORAX.DAT"), "wb") as f:
            f.write(bytes(64))
        sparse = os.path.join(work, "sparse.log")
        with open(sparse, "wb") as f:
            f.truncate(3 << 30)
        lines = os.path.join(work, "lines.log")
        with open(lines, "w") as f:
            for i in range(200000):
                f.write("2026-12-23T16:%02d:00+0000 channel %d: completed (byte 0), after 80.0 s,"
                        " 4 sets fetched\n" % (i % 60, i % 63 + 1))
        all_ok = True
        for name, log in (("sparse_3g", sparse), ("lines_200k", lines)):
            walls, peaks = [], []
            for _ in range(a.repeat):
                wall, status, peak, out = one(a.build, work, log)
                walls.append(wall)
                peaks.append(peak)
                ok = status == 0 and b"holds the bytes of channels 1 to 64" in out
                all_ok = all_ok and ok
                if not ok:
                    sys.stderr.write("status_run: %s: exit status %s\n" % (name, status))
            record["logs"][name] = {"wall_s": statistics.median(walls),
                                    "rss_mb": statistics.median(peaks)}
            sys.stderr.write("--status, %s: %.3f s, %.1f MB\n" % (name, statistics.median(walls),
                                                                 statistics.median(peaks)))
    record["all_ok"] = all_ok
    if a.json:
        with open(a.json, "a") as f:
            f.write(json.dumps(record) + "\n")


if __name__ == "__main__":
    main()
