#!/usr/bin/python3
"""Prints the tables of bench/run.sh from the result files it left in one directory: first the
three goals (formatting beside mawk, the capture's speed beside a raw read() loop fed as the
program is, its CPU per MB beside expect's), each with our figure, the peer's from the same
run, the ratio, the goal and whether it is met, and which fall short; then every other figure
beside expect's or ours."""
import json
import os
import sys


def last_json(path):
    """The last JSON record of a file (the harnesses append one per call)."""
    try:
        with open(path) as f:
            lines = [ln for ln in f.read().splitlines() if ln.strip()]
    except OSError:
        return None
    if not lines:
        return None
    try:
        return json.loads(lines[-1])
    except ValueError:
        with open(path) as f:
            return json.load(f)


def median(rec, key):
    if not rec:
        return None
    v = rec.get("summary", {}).get(key)
    return None if v is None else v["median"]


def fmt(v, style):
    return "-" if v is None else format(v, style)


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def verdict(r, goal, at_least):
    if r is None:
        return "-"
    met = r >= goal if at_least else r <= goal
    return ("%s %gx: " % (">=" if at_least else "<=", goal)) + ("met" if met else "NOT MET")


def verified(*recs):
    if any(r is None for r in recs):
        return ""
    return "" if all(r.get("all_ok") for r in recs) else "  (NOT VERIFIED)"


def main():
    d = sys.argv[1]
    p = lambda name: last_json(os.path.join(d, name))  # noqa: E731
    rows = []

    ours, exp, raw = p("full_ours.json"), p("full_expect.json"), p("full_raw.json")
    a, b = median(ours, "mb_per_s"), median(exp, "mb_per_s")
    rows.append(("capture 10 MB, full speed: MB/s", fmt(a, ".1f"), fmt(b, ".1f"),
                 fmt(ratio(a, b), ".2f") + "x", "ours / expect" + verified(ours, exp)))
    c, cc = median(raw, "mb_per_s"), median(raw, "cpu_s_per_mb")
    rows.append(("  raw read() loop fed by pty_flood.py, MB/s | CPU s/MB", fmt(c, ".1f"),
                 fmt(cc, ".4f"), fmt(ratio(a, c), ".2f") + "x", "ours / this loop's MB/s"))
    pairs = p("full_pairs.json")
    o, c = median(pairs, "ours_mb_per_s"), median(pairs, "raw_mb_per_s")
    rows.append(("  raw read() loop fed by nimborax-sim, in pairs, MB/s", fmt(o, ".1f"),
                 fmt(c, ".1f"), fmt(median(pairs, "ratio"), ".2f") + "x",
                 "the capture goal's ceiling: median of the pairs' ratios"))

    # A modem on a terminal server: the same capture through ser2net, against ours on a pty.
    net, pty = p("full_ser2net.json"), p("full_ours.json")
    a, b = median(net, "mb_per_s"), median(pty, "mb_per_s")
    rows.append(("capture 10 MB through ser2net: MB/s", fmt(a, ".1f"), fmt(b, ".1f") + " pty",
                 fmt(ratio(a, b), ".2f") + "x", verdict(ratio(a, b), 0.8, True) + verified(net)))
    a, b = median(net, "cpu_s_per_mb"), median(pty, "cpu_s_per_mb")
    rows.append(("capture 10 MB through ser2net: CPU s/MB", fmt(a, ".4f"), fmt(b, ".4f") + " pty",
                 fmt(ratio(a, b), ".2f") + "x", verdict(ratio(a, b), 1.5, False)))

    ours, exp, raw = p("paced_ours.json"), p("paced_expect.json"), p("paced_raw.json")
    a, b = median(ours, "cpu_pct_of_wall"), median(exp, "cpu_pct_of_wall")
    rows.append(("capture paced 11,520 B/s: CPU % of wall", fmt(a, ".2f"), fmt(b, ".2f"),
                 fmt(ratio(a, b), ".2f") + "x", verdict(ratio(a, b), 0.25, False) +
                 verified(ours, exp)))
    c = median(raw, "cpu_pct_of_wall")
    rows.append(("  raw read() loop, paced: CPU % of wall", fmt(c, ".2f"), "-",
                 fmt(ratio(c, b), ".2f") + "x", "raw / expect"))

    # The line trace: the same captures traced, against ours untraced (not against expect).
    for name, plain, key, label, style in (
            ("full_traced.json", "full_ours.json", "mb_per_s",
             "capture 10 MB, full speed, traced: MB/s", ".1f"),
            ("paced_traced.json", "paced_ours.json", "cpu_pct_of_wall",
             "capture paced, traced: CPU % of wall", ".2f")):
        a, b = median(p(name), key), median(p(plain), key)
        rows.append((label, fmt(a, style), fmt(b, style) + " untraced",
                     fmt(ratio(a, b), ".2f") + "x", "trace on / off" + verified(p(name))))

    ours, exp, exp0 = p("wait_ours.json"), p("wait_expect.json"), p("wait_expect0.json")
    a, b = median(ours, "cpu_s"), median(exp, "cpu_s")
    rows.append(("10 s reply wait, silent line: CPU s", fmt(a, ".4f"), fmt(b, ".4f"),
                 fmt(ratio(a, b), ".2f") + "x", verdict(ratio(a, b), 3, False)))
    rows.append(("  of which expect's start-up (a 0 s wait)", "-", fmt(median(exp0, "cpu_s"), ".4f"),
                 "-", "expect's whole 10 s run is compared"))

    ours, exp = p("big_ours.json"), p("big_expect.json")
    a, b = median(ours, "rss_mb"), median(exp, "rss_mb")
    rows.append(("capture 50 MB: peak memory MB", fmt(a, ".1f"), fmt(b, ".1f"),
                 fmt(ratio(a, b), ".2f") + "x", verdict(ratio(a, b), 2, False) +
                 verified(ours, exp)))

    # The reply wait against the capture, both ours: as fast through harmless text, and flat in
    # memory however long a flood with no prompt runs.
    wait1, cap1 = p("replywait_1mb.json"), p("capture_1mb.json")
    a, b = median(wait1, "xfer_s"), median(cap1, "xfer_s")
    rows.append(("reply wait through 1 MB | capture 1 MB: s", fmt(a, ".4f"),
                 fmt(b, ".4f") + " capture", fmt(ratio(a, b), ".2f") + "x",
                 verdict(ratio(a, b), 1.5, False) + verified(wait1, cap1)))
    flood = p("flood_ours.json")
    a = median(flood, "rss_mb")
    rows.append(("30 s flood with no prompt: peak memory MB", fmt(a, ".1f"), "-", "-",
                 "-" if a is None else "< 16 MB: " + ("met" if a < 16 else "NOT MET") +
                 verified(flood)))

    # The formatter's memory on one line larger than any bound: its speed is a goal, above.
    kb = None
    try:
        with open(os.path.join(d, "fmt_long_line.txt")) as f:
            fields = dict(x.split("=", 1) for x in f.read().split())
        if fields.get("status") == "0":
            kb = int(fields["maxrss_kb"])
    except (OSError, ValueError, KeyError):
        pass
    a = None if kb is None else kb / 1024
    rows.append(("format one 200 MB line: peak memory MB", fmt(a, ".1f"), "-", "-",
                 "-" if a is None else "< 16 MB: " + ("met" if a < 16 else "NOT MET")))

    s = p("scale.json")
    t100 = t1m = None
    if s:
        for bm in s.get("benchmarks", []):
            if bm.get("aggregate_name", "median") != "median":
                continue
            name = bm.get("run_name", bm["name"])
            if name.endswith("/100000"):
                t100 = bm["real_time"]
            elif name.endswith("/1000000"):
                t1m = bm["real_time"]
    r = ratio(t1m, t100)
    rows.append(("reply wait 1 MB | 100 KB (library, fake line)", fmt(t1m, ".1f") + " ms",
                 fmt(t100, ".1f") + " ms", fmt(r, ".1f") + "x",
                 "about 10x: " + ("-" if r is None else ("yes" if r < 20 else "NO"))))

    # The directory owner's rights: the same whole call in a user's directory and in root's.
    owned, rooted = p("owner_user.json"), p("owner_root.json")
    for key, label in (("wall_s", "whole call, a user's directory: wall s"),
                       ("cpu_s", "whole call, a user's directory: CPU s")):
        a, b = median(owned, key), median(rooted, key)
        spread = None
        if rooted and rooted["summary"][key]["min"]:
            spread = rooted["summary"][key]["max"] / rooted["summary"][key]["min"]
        rows.append((label, fmt(a, ".4f"), fmt(b, ".4f") + " root's", fmt(ratio(a, b), ".3f") +
                     "x", "within noise (root's own calls spread " + fmt(spread, ".2f") + "x)" +
                     verified(owned, rooted)))

    # A terminal server that never answers DTR and RTS (ser2net) costs the call no wait.
    net = p("network_call.json")
    if net:
        diff = net["difference_s"]
        rows.append(("whole call through ser2net | the simulator's server: wall s",
                     fmt(net["ser2net_median_s"], ".3f"),
                     fmt(net["simulator_median_s"], ".3f") + " sim's", "%+.3f s" % diff,
                     "at most +0.2 s: " + ("yes" if diff <= 0.2 else "NO")))

    # --status on run logs of any size: its memory stays that of a piece of the log.
    status = p("status.json")
    for name, label in (("sparse_3g", "--status, 3 GiB sparse log, no line end: MB | s"),
                        ("lines_200k", "--status, log of 200,000 lines: MB | s")):
        log = (status or {}).get("logs", {}).get(name)
        a = None if log is None else log["rss_mb"]
        rows.append((label, fmt(a, ".1f"), "-" if log is None else fmt(log["wall_s"], ".3f") + " s",
                     "-", "-" if a is None else "< 16 MB: " + ("met" if a < 16 else "NOT MET") +
                     verified(status)))

    goals, short = goal_rows(d, p)
    print_table(("goal", "nimborax", "peer", "peer's figure", "ratio", "goal", "verdict"), goals)
    print()
    print("short of its goal: " + ", ".join(short) if short else "every goal met")
    print()
    print_table(("benchmark", "nimborax", "expect", "ratio", "goal"), rows)


def goal_rows(d, p):
    """The three goals, each measured in this run beside its peer: the formatter against mawk,
    the capture's speed against a raw read() loop fed the same way, its CPU against expect's.
    Returns the rows and the names of the goals not met (or not measured)."""
    rows, short = [], []

    def add(name, ours, peer, peer_name, style, goal, at_least, note="", r=None):
        r = ratio(ours, peer) if r is None else r
        met = r is not None and (r >= goal if at_least else r <= goal)
        if not met:
            short.append(name)
        rows.append((name, fmt(ours, style), peer_name, fmt(peer, style),
                     fmt(r, ".2f") + "x", ("%s %gx" % (">=" if at_least else "<=", goal)),
                     ("met" if met else "NOT MET" if r is not None else "not measured") + note))

    # The formatter against mawk running format.awk on the same report, in the same run.
    f_ours, f_peer = p("fmt_ours.json"), p("fmt_peer.json")
    mid = lambda rec: None if not rec else rec["results"][0]["median"]  # noqa: E731
    a = None if mid(f_ours) is None else 50 / mid(f_ours)
    b = None if mid(f_peer) is None else 50 / mid(f_peer)
    same = ""
    if os.path.exists(os.path.join(d, "fmt_same")):
        with open(os.path.join(d, "fmt_same")) as f:
            same = ", output same as awk's" if f.read().strip() == "same" else ", OUTPUT DIFFERS"
    add("format 50 MB, MB/s", a, b, "mawk", ".1f", 5, True, same)

    # The capture against the read() loop, each pair run side by side: the ratio is the median
    # of the pairs' ratios, the MB/s the medians of each side.
    pairs, ours, exp = p("full_pairs.json"), p("full_ours.json"), p("full_expect.json")
    r = median(pairs, "ratio")
    add("capture 10 MB, full speed, MB/s", median(pairs, "ours_mb_per_s"),
        median(pairs, "raw_mb_per_s"), "raw read() loop", ".1f", 0.95, True,
        verified(pairs), r)
    # The program's CPU from its runs in the pairs (more of them than the block of three), when
    # they were made.
    cpu = median(pairs, "ours_cpu_s_per_mb") if pairs else median(ours, "cpu_s_per_mb")
    add("capture 10 MB, CPU s per MB", cpu, median(exp, "cpu_s_per_mb"), "expect", ".4f", 0.25,
        False, verified(pairs or ours, exp))
    return rows, short


def print_table(head, rows):
    widths = [max(len(str(row[i])) for row in rows + [head]) for i in range(len(head))]
    line = lambda row: "  ".join(str(x).ljust(w) for x, w in zip(row, widths)).rstrip()  # noqa: E731
    print(line(head))
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print(line(row))


if __name__ == "__main__":
    main()
