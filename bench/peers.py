#!/usr/bin/env python3
"""This program beside the peer converters on the pages they publish their speed on: MB/s per page, and ratios.

    bench/peers.py --peers DIR [--runs 7] [--warm-runs 20] [--binary build/vellumry]
                   [--warm build/bench/vellumry_warm] [--page NAME ...]

DIR is where the peers were installed with npm (its node_modules), as ../shared/tools/README.md shows;
the peers run through ../shared/tools/peer.js (when npm leaves out mdream's native engine, an optional
dependency, install it by name too: `npm install @mdream/rust-linux-x64-gnu`). The pages are read from ../shared/corpus (web/ and the Rust
book in html/), never copied.

Whole process: `vellumry -i PAGE -o FILE` against `node peer.js PEER PAGE`, runs alternating after one
warm-up each; the median wall time of each.
Warm: ours from vellumry_warm (the page converted again and again with one kept workspace, median);
a peer's from its directory mode over a folder of K links to the page against one of 1 link:
(time(K) - time(1)) / (K - 1), which leaves out node's start and the module's loading.
Ratios are ours over each peer's rate (above 1: we are faster).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(os.path.dirname(ROOT), "shared")
PEERS = ["mdream", "kreuzberg"]
PAGES = [
    "web/wikipedia-largest.html",
    "web/wikipedia-medium_python.html",
    "web/wikipedia-small.html",
    "web/wikipedia-large_rust.html",
    "web/wikipedia-lists_timeline.html",
    "web/wikipedia-small_html.html",
    "web/wikipedia-tables_countries.html",
    "web/github-markdown-complete.html",
    "html/rust-book-print.html",
]


def wall(argv, env=None, stdout=subprocess.DEVNULL):
    start = time.monotonic()
    subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL, env=env, check=True)
    return time.monotonic() - start


def median_alternating(commands, runs):
    """Median wall time of each command, their runs interleaved after one warm-up each."""
    for argv, env in commands:
        wall(argv, env)
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, (argv, env) in enumerate(commands):
            times[i].append(wall(argv, env))
    return [statistics.median(t) for t in times]


def links_folder(base, page, count):
    folder = tempfile.mkdtemp(dir=base)
    for i in range(count):
        os.symlink(page, os.path.join(folder, f"p{i}.html"))
    return folder


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--peers", required=True, help="the folder the peers were installed in (holding node_modules)")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--warm-runs", type=int, default=20, help="conversions of a page in one process")
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "vellumry"))
    ap.add_argument("--warm", default=os.path.join(ROOT, "build", "bench", "vellumry_warm"))
    ap.add_argument("--page", action="append", help="a page under ../shared/corpus (repeatable); all by default")
    args = ap.parse_args()
    peer_js = os.path.join(SHARED, "tools", "peer.js")
    env = dict(os.environ, NODE_PATH=os.path.join(os.path.abspath(args.peers), "node_modules"))
    pages = args.page or PAGES
    rows = []
    with tempfile.TemporaryDirectory(prefix="vellumry-peers-") as work:
        for name in pages:
            page = os.path.join(SHARED, "corpus", name)
            if not os.path.isfile(page):
                sys.exit(f"{page}: not found (the corpus is read from ../shared beside the project)")
            size = os.path.getsize(page)
            mb = size / 1e6
            # Whole processes.
            commands = [([args.binary, "-q", "-i", page, "-o", os.path.join(work, "ours.md")], None)]
            commands += [(["node", peer_js, peer, page], env) for peer in PEERS]
            whole = median_alternating(commands, args.runs)
            # Warm.
            out = subprocess.run([args.warm, "--runs", str(args.warm_runs), page], capture_output=True, text=True,
                                 check=True).stdout.split()
            warm = [float(out[2])]
            one = links_folder(work, page, 1)
            many = links_folder(work, page, args.warm_runs + 1)
            for peer in PEERS:
                outdir = tempfile.mkdtemp(dir=work)
                t_one, t_many = median_alternating(
                    [(["node", peer_js, peer, one, outdir], env), (["node", peer_js, peer, many, outdir], env)],
                    max(3, args.runs // 2))
                warm.append(max(t_many - t_one, 1e-9) / args.warm_runs)
            rows.append((os.path.basename(name), size, [mb / t for t in whole], [mb / t for t in warm]))
            r = rows[-1]
            print(f"{r[0]:38} {size / 1024:7.0f} KiB  whole MB/s: ours {r[2][0]:6.1f} "
                  + " ".join(f"{p} {v:6.1f} ({r[2][0] / v:4.2f}x)" for p, v in zip(PEERS, r[2][1:]))
                  + f"  warm MB/s: ours {r[3][0]:6.1f} "
                  + " ".join(f"{p} {v:6.1f} ({r[3][0] / v:4.2f}x)" for p, v in zip(PEERS, r[3][1:])), flush=True)
    print("(ratios: our rate over the peer's; medians of", args.runs, "whole runs and", args.warm_runs,
          "warm conversions)")


if __name__ == "__main__":
    main()
