#!/usr/bin/python3
"""Prints the table of bench/run.sh from the result files it left in one directory."""
import json
import os
import sys


def last_json(path):
    """The last JSON record of a file (the peer harnesses append one per call)."""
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


def main():
    d = sys.argv[1]
    p = lambda name: os.path.join(d, name)  # noqa: E731
    rows = []

    a_nx, a_peer = last_json(p("a_nimborax.json")), last_json(p("a_peer.json"))
    cpu_nx, cpu_peer = median(a_nx, "cpu_pct"), median(a_peer, "cpu_pct")
    rows.append(("a  10 s wait, CPU % of wall", fmt(cpu_nx, ".3f"), fmt(cpu_peer, ".3f"),
                 fmt(None if cpu_nx is None or cpu_peer is None else cpu_nx - cpu_peer, "+.3f")
                 + " pts",
                 "under 1%: " + ("-" if cpu_nx is None else ("yes" if cpu_nx < 1 else "NO"))))

    b_nx, b_peer = last_json(p("b_nimborax.json")), last_json(p("b_peer.json"))
    ok = lambda rec: "-" if not rec else ("verified" if rec.get("all_ok") else "NOT VERIFIED")  # noqa: E731
    mbs_nx, mbs_peer = median(b_nx, "mb_per_s"), median(b_peer, "mb_per_s")
    rows.append(("b  capture 10 MB, MB/s", fmt(mbs_nx, ".1f"), fmt(mbs_peer, ".1f"),
                 fmt(ratio(mbs_nx, mbs_peer), ".2f") + "x", ok(b_nx)))
    cpm_nx, cpm_peer = median(b_nx, "cpu_s_per_mb"), median(b_peer, "cpu_s_per_mb")
    rows.append(("b  capture 10 MB, CPU s/MB", fmt(cpm_nx, ".4f"), fmt(cpm_peer, ".4f"),
                 fmt(ratio(cpm_nx, cpm_peer), ".2f") + "x", "lower is better"))
    bp_nx, bp_peer = last_json(p("bp_nimborax.json")), last_json(p("bp_peer.json"))
    pct_nx, pct_peer = median(bp_nx, "cpu_pct_of_wall"), median(bp_peer, "cpu_pct_of_wall")
    rows.append(("b  paced 115200 bit/s, CPU % of wall", fmt(pct_nx, ".2f"), fmt(pct_peer, ".2f"),
                 fmt(ratio(pct_nx, pct_peer), ".2f") + "x", ok(bp_nx)))

    c = last_json(p("c.json"))
    t100 = t1m = None
    if c:
        for b in c.get("benchmarks", []):
            if b.get("aggregate_name", "median") != "median":
                continue
            name = b.get("run_name", b["name"])
            if name.endswith("/100000"):
                t100 = b["real_time"]
            elif name.endswith("/1000000"):
                t1m = b["real_time"]
    r = ratio(t1m, t100)
    rows.append(("c  reply wait: 1 MB before the prompt | 100 KB", fmt(t1m, ".1f") + " ms",
                 fmt(t100, ".1f") + " ms", fmt(r, ".1f") + "x",
                 "about 10x: " + ("-" if r is None else ("yes" if r < 20 else "NO"))))

    d_nx, d_peer = last_json(p("d_nimborax.json")), last_json(p("d_peer.json"))
    mean = lambda rec: None if not rec else rec["results"][0]["mean"]  # noqa: E731
    f_nx = None if mean(d_nx) is None else 50 / mean(d_nx)
    f_peer = None if mean(d_peer) is None else 50 / mean(d_peer)
    same = "-"
    if os.path.exists(p("d_same")):
        with open(p("d_same")) as f:
            same = "output same as awk's" if f.read().strip() == "same" else "OUTPUT DIFFERS"
    rows.append(("d  format 50 MB, MB/s", fmt(f_nx, ".1f"), fmt(f_peer, ".1f"),
                 fmt(ratio(f_nx, f_peer), ".2f") + "x", same))

    e = {}
    try:
        with open(p("e.txt")) as f:
            e = dict(ln.split("=", 1) for ln in f.read().split() if "=" in ln)
    except OSError:
        pass
    if e:
        rows.append(("e  whole run, 2 MB at 115200 bit/s, CPU s", e.get("cpu_s", "-"), "-",
                     e.get("cpu_pct", "-") + "% of wall",
                     "every byte kept: " + e.get("bytes_kept", "-")))
    else:
        rows.append(("e  whole run, 2 MB at 115200 bit/s", "-", "-", "-", "not run"))

    head = ("benchmark", "nimborax", "peer", "ratio", "check")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(5)]
    line = lambda r: "  ".join(str(x).ljust(w) for x, w in zip(r, widths)).rstrip()  # noqa: E731
    print(line(head))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main()
