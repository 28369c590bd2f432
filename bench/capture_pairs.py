#!/usr/bin/python3
"""capture_pairs.py -- the capture at full speed beside its ceiling, in pairs.

usage: capture_pairs.py --build DIR --peer DIR [--mb N] [--rounds K] [--json FILE]

Each round runs the real program's capture of an N MB report (console_run.py's capture: its
console a pty 80x25 with the keyboard live, the line a pty of nimborax-sim) and the bare read()
loop fed the same report the same way (sim_raw_run.py), one right after the other, the order
swapped every round. A round's ratio is the program's MB/s over the loop's in that round; the
goal's figure is the median of those ratios. Two runs side by side share the machine's state of
the moment (its load, where the scheduler puts the reader and the pty's worker), which moves a
single run by a third either way; a block of the program's runs followed by a block of the
loop's would put that drift into the ratio. Both reports are checked byte for byte. The
program's CPU per MB in these runs (median) is the figure set beside expect's.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_run  # noqa: E402
import sim_raw_run  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--peer", required=True)
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--json")
    args = ap.parse_args()
    build, peer = os.path.abspath(args.build), os.path.abspath(args.peer)
    text = console_run.make_text(int(args.mb * 1_000_000), peer)
    work, reports = console_run.report_library("capture_pairs.", text)
    ours_args = types.SimpleNamespace(build=build, peer=peer, mode="capture", speed=0,
                                      write_size=0, wait_seconds=10, timeout=300, through="pty")
    raw_args = types.SimpleNamespace(build=build, peer=peer)
    runs = {
        "ours": lambda i: console_run.one_run(ours_args, work, reports, text, i),
        "raw": lambda i: sim_raw_run.one_run(raw_args, work, reports, text, i),
    }
    print("# nimborax beside the raw read() loop, in pairs | capture of %d bytes, full speed"
          % len(text), flush=True)
    rounds = []
    try:
        for i in range(1, args.rounds + 1):
            order = ("ours", "raw") if i % 2 else ("raw", "ours")
            pair = {name: runs[name](i) for name in order}
            ok = pair["ours"].get("ok") and pair["raw"].get("ok")
            ratio = pair["ours"]["mb_per_s"] / pair["raw"]["mb_per_s"] if ok else None
            rounds.append({"ours": pair["ours"], "raw": pair["raw"], "ratio": ratio, "ok": bool(ok)})
            print("  round %d: nimborax %.1f MB/s  raw read() loop %.1f MB/s  ratio %s  %s / %s" % (
                i, pair["ours"].get("mb_per_s", 0), pair["raw"].get("mb_per_s", 0),
                "%.3f" % ratio if ratio is not None else "-", pair["ours"]["verify"],
                pair["raw"]["verify"]), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ratios = [r["ratio"] for r in rounds if r["ratio"] is not None]
    all_ok = bool(rounds) and all(r["ok"] for r in rounds)
    summary = {}
    if ratios:
        summary = {
            "ratio": {"median": statistics.median(ratios), "min": min(ratios),
                      "max": max(ratios), "n": len(ratios)},
            "ours_mb_per_s": {"median": statistics.median(
                r["ours"]["mb_per_s"] for r in rounds if r["ok"])},
            "raw_mb_per_s": {"median": statistics.median(
                r["raw"]["mb_per_s"] for r in rounds if r["ok"])},
            "ours_cpu_s_per_mb": {"median": statistics.median(
                r["ours"]["cpu_s_per_mb"] for r in rounds if r["ok"])},
        }
        print("  summary (median of %d pairs): ratio %.3f (from %.3f to %.3f)  nimborax %.1f MB/s"
              "  raw read() loop %.1f MB/s  | all verified: %s" % (
                  len(ratios), summary["ratio"]["median"], summary["ratio"]["min"],
                  summary["ratio"]["max"], summary["ours_mb_per_s"]["median"],
                  summary["raw_mb_per_s"]["median"], "yes" if all_ok else "NO"), flush=True)
    if args.json:
        with open(args.json, "a") as f:
            f.write(json.dumps({"label": "capture pairs", "rounds": rounds, "summary": summary,
                                "all_ok": all_ok}) + "\n")
    sys.exit(0 if all_ok else 1)


if __name__ == "__main__":
    main()
