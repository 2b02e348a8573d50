#!/usr/bin/env python3
"""Whole-process CPU, wall time and peak memory: this program against another command doing the same work.

    bench/whole_process.py --peer 'COMMAND ...' [--runs 7] [--binary build/vellumry]

Cases from ../shared/corpus: the big page (html/rust-book-print.html, Markdown written
to a file) and the batch (tree/fpc-sysutils, converted in a copy of the tree), the batch
twice: replacing the outputs of the run before (a re-run) and into a tree whose outputs
were removed before each run, untimed (a first run). The peer command is run as
`COMMAND PAGE` (Markdown on standard output, sent to a file) and as `COMMAND TREE OUTDIR`.
Give --case to run only some cases (big, batch, fresh). Runs alternate (ours, peer, ours, ...) after one warm-up each, so
that drift of a shared machine touches both; the figures are medians, with the spread.
Without --peer only this program is measured. --against BINARY measures another build
of this program too, with the same arguments, its runs alternating with ours: a change
measured against the build before it. --jobs 1,15 runs the batches once per number of
workers given, alternating, and prints each one's wall time against the first's (how a
fresh batch scales with the cores); a number given as 1@0 runs on processor 0 alone
(under taskset), so that the run loop and its one worker share one core.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(os.path.dirname(ROOT), "shared")


def clear_outputs(directory, suffix):
    for base, _, names in os.walk(directory):
        for name in names:
            if name.endswith(suffix):
                os.unlink(os.path.join(base, name))
    os.sync()


def measure(argv, stdout_path=None, cwd=None):
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
    finally:
        if stdout_path:
            out.close()
    code = os.waitstatus_to_exitcode(status)
    return {"cpu": usage.ru_utime + usage.ru_stime, "wall": wall, "peak": usage.ru_maxrss / 1024, "status": code}


def summary(runs, key):
    values = sorted(r[key] for r in runs)
    return statistics.median(values), values[0], values[-1]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--peer", default="", help="the other command, without the input arguments")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "vellumry"))
    ap.add_argument("--against", default="", help="another build of this program, run like ours")
    ap.add_argument("--case", action="append", choices=["big", "batch", "fresh"],
                    help="a case to run (repeatable); all by default")
    ap.add_argument("--jobs", default="", help="numbers of workers for the batches, comma-separated (N or N@CPUS)")
    args = ap.parse_args()
    jobs = [j for j in args.jobs.split(",") if j]
    peer = shlex.split(args.peer)
    page = os.path.join(SHARED, "corpus", "html", "rust-book-print.html")
    tree = os.path.join(SHARED, "corpus", "tree", "fpc-sysutils")
    work = tempfile.mkdtemp(prefix="vellumry-whole-")
    try:
        ours_tree = os.path.join(work, "tree")
        shutil.copytree(tree, ours_tree)
        peer_out = os.path.join(work, "peer-out")
        os.makedirs(peer_out)
        # name: (ours, our stdout, peer, peer stdout, before each run)
        cases = {
            "big": ([args.binary, "-i", page, "-o", os.path.join(work, "ours.md")], None,
                    peer + [page], os.path.join(work, "peer.md"), lambda: None),
            "batch": ([args.binary, "-d", ours_tree], None, peer + [tree, peer_out], None, lambda: None),
            "fresh": ([args.binary, "-d", ours_tree], None, peer + [tree, peer_out], None,
                      lambda: (clear_outputs(ours_tree, ".md"), clear_outputs(peer_out, ".md"))),
        }
        chosen = args.case or list(cases)
        print(f"{'case':10} {'who':5} {'cpu s (min-max)':>22} {'wall s (min-max)':>22} {'peak MiB':>9} status")
        for name, (ours, ours_out, theirs, theirs_out, prepare) in cases.items():
            if name not in chosen:
                continue
            commands = [("ours", ours, ours_out)] + ([("peer", theirs, theirs_out)] if peer else [])
            if args.against:
                commands.append(("other", [args.against] + ours[1:], ours_out))
            if jobs and name != "big":
                commands = []
                for j in jobs:
                    count, _, cpus = j.partition("@")
                    pinned = ["taskset", "-c", cpus] if cpus else []
                    commands.append((f"j{j}", pinned + ours + ["--jobs", count], ours_out))
            results = {who: [] for who, _, _ in commands}
            for i in range(args.runs + 1):
                for who, argv, out in commands:
                    prepare()
                    r = measure(argv, out)
                    if i > 0:  # the first round warms the caches
                        results[who].append(r)
            for who, _, _ in commands:
                runs = results[who]
                cpu, cpu_lo, cpu_hi = summary(runs, "cpu")
                wall, wall_lo, wall_hi = summary(runs, "wall")
                peak = statistics.median(r["peak"] for r in runs)
                statuses = sorted({r["status"] for r in runs})
                print(f"{name:10} {who:5} {cpu:8.3f} ({cpu_lo:.3f}-{cpu_hi:.3f}) {wall:8.3f} ({wall_lo:.3f}-{wall_hi:.3f}) "
                      f"{peak:9.1f} {statuses}", flush=True)
            if jobs and name != "big":
                first = commands[0][0]
                for who, _, _ in commands[1:]:
                    ratio = summary(results[first], "wall")[0] / summary(results[who], "wall")[0]
                    print(f"{name:10} {first} wall / {who} wall {ratio:.2f}x", flush=True)
                continue
            ours_cpu = summary(results["ours"], "cpu")[0]
            for who in ("peer", "other"):
                if who in results:
                    other_cpu = summary(results[who], "cpu")[0]
                    print(f"{name:10} {who}/ours cpu {other_cpu / ours_cpu:.2f}x", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
