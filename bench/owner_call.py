#!/usr/bin/python3
"""owner_call.py -- what acting with the directory owner's rights costs a whole call.

usage: owner_call.py --build DIR [--sets N] [--repeat K] [--json-root FILE] [--json-user FILE]

Each run is a whole call of the real `nimborax 1`, its console a pty of 80x25 that is its
controlling terminal (TERM=xterm-256color, the terminal keyboard live; what it draws is read and
dropped) and nimborax-sim on its line pty at full speed: log-in, N sets of all four reports
captured, log-out, every report formatted, the outcome stored. The working directory belongs to
root in one run and to a user made for the bench (useradd, removed at the end) in the next,
turn about, so that the machine's drift falls on both alike; in the user's directory every file
operation of the run switches the thread's file-system identity. Timed from the start to the
program's exit: wall seconds and the program's CPU seconds (its rusage). Needs root.
"""
import argparse
import fcntl
import json
import os
import pwd
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from console_run import EXAMPLES, drain  # noqa: E402

USER = "nxbench%d" % os.getpid()


def one_call(build, work, sets, uid, gid):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(EXAMPLES, work)
    with open(os.path.join(work, "NIMBORAX.AIR"), "wb") as f:
        for i in range(sets):
            f.write(b"K%03d,Y,Y,Y,Y\r\n" % i)
    for root, dirs, files in os.walk(work):
        for name in dirs + files:
            os.lchown(os.path.join(root, name), uid, gid)
    os.chown(work, uid, gid)

    sim = subprocess.Popen([os.path.join(build, "nimborax-sim"), "--speed", "0", "--dial-delay",
                            "0", "--max-seconds", "600"], cwd=os.path.dirname(work),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    line_dev = sim.stdout.readline().decode().strip()
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", NIMBORAX_LOCK_DIR="none",
               NIMBORAX_SYSLOG="none")
    # Every port a channel record can name on the simulator's line: no run reaches a device
    # of the machine's.
    for port in ("1", "2", "3", "4", "1016", "760", "1000", "744"):
        env["NIMBORAX_PORT_" + port] = line_dev
    for name in ("LC_ALL", "NIMBORAX_PHONE", "NIMBORAX_LOG", "NIMBORAX_TRACE"):
        env.pop(name, None)

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    t0 = time.perf_counter()
    prog = subprocess.Popen([os.path.join(build, "nimborax"), "1"], cwd=work, env=env,
                            stdin=slave, stdout=slave, stderr=slave,
                            preexec_fn=controlling_terminal)
    os.close(slave)
    stop = threading.Event()
    threading.Thread(target=drain, args=(master, stop), daemon=True).start()
    _, status, ru = os.wait4(prog.pid, 0)
    wall = time.perf_counter() - t0
    prog.returncode = os.waitstatus_to_exitcode(status)
    stop.set()
    os.close(master)
    sim.terminate()
    sim.wait()
    with open(os.path.join(work, "NIMBORAX.DAT"), "rb") as f:
        dat = f.read()
    made = [n for n in os.listdir(work) if n.startswith("LOCAL.")]
    owners = {os.lstat(os.path.join(work, n)).st_uid for n in made}
    ok = len(dat) >= 1 and dat[0] == 0 and len(made) == sets and owners == {uid}
    return {"wall_s": wall, "cpu_s": ru.ru_utime + ru.ru_stime, "ok": ok,
            "verify": "completed, reports the directory owner's" if ok else
            "FAILED: outcome %r, %d reports, owners %r" % (dat[:1], len(made), owners)}


def record(label, runs):
    summary = {}
    for key in ("wall_s", "cpu_s"):
        values = [r[key] for r in runs]
        summary[key] = {"median": statistics.median(values), "min": min(values),
                        "max": max(values)}
    return {"label": label, "runs": runs, "summary": summary,
            "all_ok": all(r["ok"] for r in runs)}


def main():
    ap = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].replace("usage: ", "", 1),
                                 description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--sets", type=int, default=10)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--json-root")
    ap.add_argument("--json-user")
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("owner_call.py: skipped: a directory of another user needs root", file=sys.stderr)
        return 0
    build = os.path.abspath(args.build)
    top = tempfile.mkdtemp(prefix="owner_call.")
    os.chmod(top, 0o755)
    subprocess.run(["useradd", "-M", "-N", "-s", "/usr/sbin/nologin", USER], check=True)
    try:
        user = pwd.getpwnam(USER)
        runs = {"root": [], "user": []}
        for i in range(args.repeat):
            for who, uid, gid in (("root", 0, 0), ("user", user.pw_uid, user.pw_gid)):
                r = one_call(build, os.path.join(top, "work"), args.sets, uid, gid)
                runs[who].append(r)
                print("  %s's directory, call %d: %.3f s wall, %.4f s CPU, %s" % (
                    who, i + 1, r["wall_s"], r["cpu_s"], r["verify"]), file=sys.stderr)
    finally:
        subprocess.run(["userdel", USER], check=False)
        shutil.rmtree(top, ignore_errors=True)
    root = record("directory of root's own", runs["root"])
    owned = record("directory of a user", runs["user"])
    for path, rec in ((args.json_root, root), (args.json_user, owned)):
        if path:
            with open(path, "a") as f:
                f.write(json.dumps(rec) + "\n")
    for key in ("wall_s", "cpu_s"):
        a, b = owned["summary"][key]["median"], root["summary"][key]["median"]
        low, high = root["summary"][key]["min"], root["summary"][key]["max"]
        print("whole call, %d sets of four reports: %s user's %.4f, root's %.4f, ratio %.3f "
              "(the noise: root's own calls spread %.3fx)" % (
                  args.sets, key, a, b, a / b if b else float("nan"),
                  high / low if low else float("nan")), file=sys.stderr)
    return 0 if root["all_ok"] and owned["all_ok"] else 1


if __name__ == "__main__":
    sys.exit(main())
