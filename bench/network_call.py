#!/usr/bin/python3
"""network_call.py -- a whole call through ser2net beside one through the simulator's own server.

usage: network_call.py --build DIR [--repeat K] [--json FILE]

Each round is two whole calls of the real `nimborax 1`, headless (its output a pipe), in a
fresh copy of examples/ asking for one set of all four reports: log-in, capture, log-out,
formatting, the outcome stored. One reaches the simulator through its own RFC 2217 server on a
free loopback port (`nimborax-sim --listen rfc2217:127.0.0.1:0`), which answers every COM-PORT
command; the other through Debian's ser2net serving the simulator's pty over RFC 2217, which
answers the speed and framing but never DTR and RTS. The two take turns, so that the machine's
drift falls on both alike. Timed from the start of the program to its exit (wall seconds);
the median of each and their difference, which the set-up keeps within 0.2 s.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from console_run import EXAMPLES, start_ser2net  # noqa: E402

# Every port a channel record can name goes to the call's line, never to a device of the machine.
PORTS = ["1", "2", "3", "4", "1016", "760", "1000", "744"]


def one_call(build, work, through):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(EXAMPLES, work)
    for name in os.listdir(work):
        if name.split(".")[0] in ("LOCAL", "REGION", "ZONE", "REC") or name == "NIMBORAX.DAT":
            os.unlink(os.path.join(work, name))
    with open(os.path.join(work, "NIMBORAX.AIR"), "wb") as f:
        f.write(b"KBOS,Y,Y,Y,Y\r\n")
    sim_argv = [os.path.join(build, "nimborax-sim"), "--speed", "0", "--dial-delay", "0",
                "--max-seconds", "120", "--any-location"]
    if through == "simulator":
        sim_argv += ["--listen", "rfc2217:127.0.0.1:0"]
    sim = subprocess.Popen(sim_argv, cwd=os.path.dirname(work), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = sim.stdout.readline().decode().strip()
    server = None
    try:
        if through == "ser2net":
            server, line = start_ser2net(work, line)
        env = dict(os.environ, NIMBORAX_LOCK_DIR="none", NIMBORAX_SYSLOG="none")
        for p in PORTS:
            env["NIMBORAX_PORT_" + p] = line
        for name in ("NIMBORAX_PHONE", "NIMBORAX_LOG", "NIMBORAX_TRACE"):
            env.pop(name, None)
        t0 = time.perf_counter()
        done = subprocess.run([os.path.join(build, "nimborax"), "1"], cwd=work, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=120)
        wall = time.perf_counter() - t0
        with open(os.path.join(work, "NIMBORAX.DAT"), "rb") as f:
            outcome = f.read(1)
        ok = done.returncode == 0 and outcome == b"\x00"
        return wall, ok, done.stderr.decode(errors="replace").strip()
    finally:
        if server:
            server.terminate()
            server.wait()
        sim.terminate()
        sim.wait()


def main():
    ap = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].replace("usage: ", "", 1))
    ap.add_argument("--build", required=True)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--json")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    if not shutil.which("ser2net"):
        print("network_call: no ser2net (apt-get install ser2net)", file=sys.stderr)
        return 1
    root = tempfile.mkdtemp(prefix="nimborax-netcall.")
    walls = {"simulator": [], "ser2net": []}
    try:
        for i in range(args.repeat):
            for through in walls:
                wall, ok, said = one_call(args.build, os.path.join(root, "run"), through)
                if not ok:
                    print("network_call: the call through %s did not complete: %s" %
                          (through, said), file=sys.stderr)
                    return 1
                walls[through].append(wall)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    sim, s2n = statistics.median(walls["simulator"]), statistics.median(walls["ser2net"])
    print("whole call through the simulator's RFC 2217 server: %.3f s, through ser2net: %.3f s, "
          "ser2net %+.3f s (median of %d)" % (sim, s2n, s2n - sim, args.repeat), file=sys.stderr)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"simulator_s": walls["simulator"], "ser2net_s": walls["ser2net"],
                       "simulator_median_s": sim, "ser2net_median_s": s2n,
                       "difference_s": s2n - sim}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
