#!/usr/bin/python3
"""console_run.py -- the real nimborax binary on a real terminal, timed in one phase of a run.

usage: console_run.py --build DIR --mode capture|wait|flood|replywait [--mb N | --seconds S] [--speed BPS]
                      [--write-size B] [--wait-seconds S] [--repeat K] [--label L]
                      [--json FILE] [--peer DIR] [--through ser2net]

Each run sets up a working directory (a copy of examples/ asking for one Local report of
location KBIG), starts nimborax-sim on a line pty and `nimborax 1` with its console on a pty of
80x25 (TERM=xterm-256color, the program's controlling terminal, so the terminal keyboard is
live; what it draws is read and dropped), and times one phase of the run by the simulator's
own account of the dialogue (its --verbose notes, read as they come):

  capture  from the report command arriving ("report LFP for KBIG") to the answer after the
           report's closing question ("further reports: N"), by which time the report file
           has been written. The simulator sends N bytes of report text (reportgen.py's, as
           pty_flood.py sends) at full speed (--speed 0) or paced at --speed bit/s in writes of
           --write-size bytes. The report file is then compared byte for byte with what the
           program must keep (the text, A-Z lower-cased), and the run is ended with SIGTERM
           (the program's own safe end) rather than spending time on log-out and formatting.
  wait     the simulator falls silent once the log-in is complete ("falling silent at
           reports"); the program waits, Online, for the main menu until its reply time-out
           (set to --wait-seconds in NIMBORAX.CFG) ends the run. Timed from the note to the
           program's exit.
  flood    as wait, but the simulator sends text without end and no question at full speed
           ("flooding at reports"); the reply time-out (--wait-seconds) ends the run. Peak
           memory is the program's VmHWM, read as the run goes.
  replywait  the simulator sends --mb of text with no question in it, then the main menu
           ("flooding at reports"); timed to the program's answer ("answer after the flood"):
           a reply wait through that much text, to set beside a capture of as much.

With --through ser2net the program reaches the simulator's pty through Debian's ser2net,
serving it over RFC 2217 on a free loopback port (its own configuration, no lock files, reads
from the pty of up to 64 KB: its default buffer of a few hundred bytes caps it near 11 MB/s), as
a channel whose modem hangs on a terminal server: the program's port is rfc2217://127.0.0.1:P.

CPU is the program's time on a processor (/proc/PID/schedstat, nanoseconds) within the phase;
peak memory its VmHWM at the end of the capture. Figures as pty_flood.py prints them:
MB/s (1 MB = 1,000,000 bytes), CPU s per MB, CPU % of the phase's wall time, MB rss (2^20).
"""
import argparse
import fcntl
import json
import os
import queue
import socket
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(os.path.dirname(HERE), "examples")
LOCATION = "KBIG"


def report_library(prefix, text=None):
    """A temporary directory with the simulator's reports in reports/: `text` (CR LF lines) as
    the report of LOCATION, kept with LF line ends, which the simulator sends as CR LF; a report
    of one short line when there is no text. Returns the directory and its reports folder."""
    work = tempfile.mkdtemp(prefix=prefix)
    reports = os.path.join(work, "reports")
    os.makedirs(reports)
    with open(os.path.join(reports, LOCATION + ".LFP"), "wb") as f:
        f.write(text.replace(b"\r\n", b"\n") if text is not None else b"NOTHING TODAY\n")
    return work, reports


def make_text(n, peer):
    """n bytes of report text in CR LF lines: reportgen.py's when the peer bench is there."""
    gen = os.path.join(peer or "", "reportgen.py")
    if peer and os.path.exists(gen):
        sys.path.insert(0, peer)
        from reportgen import make_report  # noqa: E402
        return make_report(n)
    line = b"0000000 AREA FORECAST ISSUED 1200Z VALID UNTIL 0600Z WINDS NW 15 KNOTS\r\n"
    return (line * (n // len(line) + 1))[:n - 2] + b"\r\n"


def cpu_seconds(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for ln in f:
            if ln.startswith("VmHWM:"):
                return int(ln.split()[1]) / 1024.0
    return None


def set_config_item(path, item, value):
    """Replaces configuration item `item` (counted from 1; one item a line) with `value`."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[item - 1] = value.encode()
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines))


def drain(fd, stop):
    """Reads and drops what the program draws, so its console never blocks."""
    while not stop.is_set():
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


def notes(stream, q):
    for raw in iter(stream.readline, b""):
        q.put((time.perf_counter(), raw.decode("latin-1").strip()))
    q.put((time.perf_counter(), None))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on the port, read from /proc (looking takes no connection)."""
    local = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for ln in f.readlines()[1:]:
                    fields = ln.split()
                    if fields[3] == "0A" and fields[1].endswith(local):
                        return True
        except OSError:
            pass
    return False


def start_ser2net(work, line_dev):
    """ser2net serving line_dev over RFC 2217; returns (process, port name)."""
    for _ in range(5):
        port = free_port()
        conf = os.path.join(work, "ser2net.yaml")
        with open(conf, "w") as f:
            f.write("connection: &line\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,115200n81,local\n"
                    "  options:\n    dev-to-net-bufsize: 65536\n" % (port, line_dev))
        server = subprocess.Popen(["ser2net", "-n", "-u", "-c", conf, "-P",
                                   os.path.join(work, "ser2net.pid")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        deadline = time.perf_counter() + 10
        while time.perf_counter() < deadline and server.poll() is None:
            if listening(port):
                return server, "rfc2217://127.0.0.1:%d" % port
            time.sleep(0.01)
        server.kill()
        server.wait()
    raise RuntimeError("ser2net did not listen")


def one_run(args, work_root, reports_dir, text, idx):
    work = os.path.join(work_root, "run%d" % idx)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(EXAMPLES, work)
    with open(os.path.join(work, "NIMBORAX.AIR"), "wb") as f:
        f.write(LOCATION.encode() + b",Y,N,N,N\r\n")
    if args.mode in ("wait", "flood"):
        set_config_item(os.path.join(work, "NIMBORAX.CFG"), 7, "%g" % args.wait_seconds)
    snapshot = os.path.join(work_root, "captured%d" % idx)

    sim_argv = [os.path.join(args.build, "nimborax-sim"), "--speed", str(args.speed),
                "--dial-delay", "0", "--reports", reports_dir, "--max-seconds", "600",
                "--verbose"]
    if args.write_size:
        sim_argv += ["--write-size", str(args.write_size)]
    if args.mode == "wait":
        sim_argv += ["--silent-at", "reports"]
    elif args.mode == "flood":
        sim_argv += ["--flood-at", "reports"]
    elif args.mode == "replywait":
        sim_argv += ["--flood-at", "reports", "--flood-bytes", str(len(text))]
    sim = subprocess.Popen(sim_argv, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    line_dev = sim.stdout.readline().decode().strip()
    server = None
    if args.through == "ser2net":
        server, line_dev = start_ser2net(work, line_dev)
    q = queue.Queue()
    threading.Thread(target=notes, args=(sim.stderr, q), daemon=True).start()

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    # Every port a channel record can name on the simulator's line: no run reaches a device
    # of the machine's.
    for port in ("1", "2", "3", "4", "1016", "760", "1000", "744"):
        env["NIMBORAX_PORT_" + port] = line_dev
    env.pop("LC_ALL", None)
    env.pop("NIMBORAX_PHONE", None)
    # A report larger than the default ceiling of 16 MiB (the 50 MB capture) is let through.
    env["NIMBORAX_REPORT_MAX_BYTES"] = str(max(16 << 20, 2 * len(text or b"")))

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    t_start = time.perf_counter()
    prog = subprocess.Popen([os.path.join(args.build, "nimborax"), "1"], cwd=work, env=env,
                            stdin=slave, stdout=slave, stderr=slave,
                            preexec_fn=controlling_terminal)
    os.close(slave)
    stop = threading.Event()
    threading.Thread(target=drain, args=(master, stop), daemon=True).start()

    res = {"run": idx, "ok": False, "verify": "", "bytes_total": len(text) if text else 0}
    begin_note = {"capture": "report LFP for " + LOCATION, "wait": "falling silent at reports",
                  "flood": "flooding at reports", "replywait": "flooding at reports"}[args.mode]
    end_note = "answer after the flood: 1" if args.mode == "replywait" else "further reports: N"
    t0 = cpu0 = None
    deadline = time.perf_counter() + args.timeout
    try:
        while True:
            try:
                t, note = q.get(timeout=max(0.0, deadline - time.perf_counter()))
            except queue.Empty:
                res["verify"] = "FAILED: no end within %.0f s" % args.timeout
                break
            if note is None:
                res["verify"] = "FAILED: the simulator ended (%s) before the phase did" % (
                    sim.poll())
                break
            if note.endswith(begin_note):
                cpu0, t0 = cpu_seconds(prog.pid), t
                if args.mode == "flood":
                    # VmHWM as the run goes (ru_maxrss would count the fork before the exec).
                    hwm, cpu1 = None, cpu0
                    while prog.poll() is None:
                        try:
                            hwm = peak_rss_mb(prog.pid) or hwm
                            cpu1 = cpu_seconds(prog.pid)
                        except OSError:
                            pass
                        time.sleep(0.1)
                    t1 = time.perf_counter()
                    res.update(wall_s=t1 - t0, cpu_s=cpu1 - cpu0, startup_s=t0 - t_start,
                               rss_mb=hwm, ok=hwm is not None, verify="timed out as set")
                    break
                if args.mode == "wait":
                    _, status, ru = os.wait4(prog.pid, 0)
                    t1 = time.perf_counter()
                    prog.returncode = os.waitstatus_to_exitcode(status)
                    res.update(wall_s=t1 - t0, cpu_s=ru.ru_utime + ru.ru_stime - cpu0,
                               startup_s=t0 - t_start, ok=True, verify="timed out as set")
                    break
            elif note.endswith(end_note) and t0 is not None and args.mode == "replywait":
                cpu1, t1 = cpu_seconds(prog.pid), t
                res["rss_mb"] = peak_rss_mb(prog.pid)
                res.update(wall_s=t1 - t0, xfer_s=t1 - t0, cpu_s=cpu1 - cpu0,
                           startup_s=t0 - t_start, mb_per_s=len(text) / 1e6 / (t1 - t0),
                           ok=True, verify="answered after the text")
                break
            elif note.endswith(end_note) and t0 is not None:
                cpu1, t1 = cpu_seconds(prog.pid), t
                res["rss_mb"] = peak_rss_mb(prog.pid)
                name = os.path.join(work, "LOCAL.1")
                os.link(name, snapshot)  # the formatter replaces the name, not this file
                xfer = t1 - t0
                res.update(wall_s=xfer, xfer_s=xfer, cpu_s=cpu1 - cpu0, startup_s=t0 - t_start,
                           mb_per_s=len(text) / 1e6 / xfer)
                break
    finally:
        if prog.returncode is None:
            prog.send_signal(signal.SIGTERM)
            try:
                prog.wait(20)
            except subprocess.TimeoutExpired:
                prog.kill()
                prog.wait()
        stop.set()
        os.close(master)
        if server:
            server.terminate()
            server.wait()
        try:
            sim.wait(10)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()

    if "cpu_s" in res:
        res["cpu_pct_of_wall"] = 100.0 * res["cpu_s"] / res["wall_s"]
        if text:
            res["cpu_s_per_mb"] = res["cpu_s"] / (len(text) / 1e6)
    if args.mode == "capture" and "xfer_s" in res:
        with open(snapshot, "rb") as f:
            got = f.read()
        os.unlink(snapshot)
        want = text.lower()
        if got == want:
            res.update(ok=True, verify="exact")
        else:
            n = min(len(got), len(want))
            i = next((k for k in range(n) if got[k] != want[k]), n)
            res["verify"] = "MISMATCH: file %d bytes, report %d, first difference at %d" % (
                len(got), len(want), i)
    shutil.rmtree(work, ignore_errors=True)
    return res


KEYS = ["mb_per_s", "xfer_s", "wall_s", "startup_s", "cpu_s", "cpu_s_per_mb",
        "cpu_pct_of_wall", "rss_mb"]


def main():
    ap = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].replace("usage: ", "", 1),
                                 description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--mode", choices=["capture", "wait", "flood", "replywait"], required=True)
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--seconds", type=float, help="capture: report size = speed / 10 * seconds")
    ap.add_argument("--speed", type=int, default=0, help="line speed in bit/s, 0 = full speed")
    ap.add_argument("--write-size", type=int, default=0)
    ap.add_argument("--wait-seconds", type=float, default=10)
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--label", default="nimborax")
    ap.add_argument("--json")
    ap.add_argument("--peer")
    ap.add_argument("--through", choices=["pty", "ser2net"], default="pty")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    text = None
    if args.mode == "replywait":
        text = b"x" * int(args.mb * 1_000_000)  # only its length is used: the simulator's text
    elif args.mode == "capture":
        n = int(args.speed / 10 * args.seconds) if args.seconds else int(args.mb * 1_000_000)
        text = make_text(n, args.peer)
    work_root, reports = report_library("console_run.", text if args.mode == "capture" else None)
    if args.mode == "replywait":
        what = "a reply wait through %d bytes with no prompt, full speed" % len(text)
    elif args.mode == "flood":
        what = "a %g s reply wait, Online, through text without end at full speed" % args.wait_seconds
    else:
        what = ("capture of %d bytes, %s" % (len(text), "full speed" if not args.speed else
                                              "paced at %d bit/s in %s-byte writes" % (
                                                  args.speed, args.write_size or "10 ms"))
                if text else "a %g s reply wait on a silent line, Online" % args.wait_seconds)
    if args.through == "ser2net":
        what += ", the line through ser2net (RFC 2217 on loopback)"
    print("# %s | real binary, console a pty 80x25 | %s" % (args.label, what), flush=True)
    repeat_and_summarize(args, lambda i: one_run(args, work_root, reports, text, i), work_root)


def repeat_and_summarize(args, one, work):
    """Runs `one(i)` for each round, prints each round and the medians, appends them to
    args.json, removes `work`, and exits 0 when every round's output was verified."""
    runs = []
    try:
        for i in range(1, args.repeat + 1):
            r = one(i)
            runs.append(r)
            print("  run %d: " % i + "  ".join(
                "%s %.4g" % (k, r[k]) for k in KEYS if r.get(k) is not None) +
                "  " + r["verify"], flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    summ = {}
    for k in KEYS:
        vals = [r[k] for r in runs if r.get(k) is not None]
        if vals:
            summ[k] = {"median": statistics.median(vals), "min": min(vals), "max": max(vals),
                       "n": len(vals)}
    okall = bool(runs) and all(r["ok"] for r in runs)
    print("  summary (median of %d): " % len(runs) + "  ".join(
        "%s %.4g" % (k, v["median"]) for k, v in summ.items()) +
        "  | all verified: %s" % ("yes" if okall else "NO"), flush=True)
    if args.json:
        with open(args.json, "a") as f:
            f.write(json.dumps({"label": args.label, "runs": runs, "summary": summ,
                                "all_ok": okall}) + "\n")
    sys.exit(0 if okall else 1)


if __name__ == "__main__":
    main()
