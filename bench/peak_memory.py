#!/usr/bin/env python3
"""Peak resident memory of whole runs on each corpus page, on ten copies of the big page in one
file, on the big page with CR LF line ends (once and ten times), on attribute values full of
character references (strings the tree copies), on dense inline markup (many small elements
and texts per byte) at 10 and 100 MB, and on pages made to blow up their Markdown (lists a million
levels deep, thousands of small tables spanning 1000 columns, thousands of links to one long heading).

    bench/peak_memory.py [--binary build/vellumry] [--runs 3] [--no-dense]

Each page is converted with `-i page.html -o page.md` under /usr/bin/time, whose small
process starts the program (a child forked straight from this script would count the
script's own memory in its peak); the least of a few runs counts. The program's own
footprint, a run on a one-line page, is subtracted: what the document costs is compared
with the target of three times the input plus the Markdown (not for the hostile pages, whose
trees hold a node every four bytes). The Markdown itself is held to ten times the input and a
megabyte.

Then the batch, where memory is kept from one page to the next: each worker's workspace keeps
the capacity of the buffers a page is held in up to 64 MiB, and of the steps' working buffers up
to 64 KiB, and gives back what a bigger page grew (src/util/kept.hpp).
The fpc-sysutils tree (many small pages) shows what the kept buffers cost; ten copies of the
big page as ten files, run as a directory, must cost no more than ten single runs (the buffers
kept are reused, never added up), and the same ten after the dense 100 MB page, whose buffers
outgrow the policy, no more than that plus the dense page's own run (what it grew is given back).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SHARED = os.path.join(os.path.dirname(ROOT), "shared")
MIB = 1024 * 1024


def least_peak(binary, page, runs, directory=None):
    out = os.path.join(os.path.dirname(page), "page.md")
    report = os.path.join(os.path.dirname(page), "peak.txt")
    where = ["-d", directory] if directory else ["-i", page, "-o", out]
    peaks = []
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, binary, *where],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=600)
        if done.returncode != 0:
            sys.exit(f"the run on {page} failed")
        with open(report) as f:
            peaks.append(int(f.read().split()[-1]) * 1024)
    return min(peaks)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "vellumry"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--no-dense", action="store_true", help="leave out the dense pages (the slowest)")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    corpus = os.path.join(SHARED, "corpus", "html")
    def read(name):
        with open(os.path.join(corpus, name), "rb") as f:
            return f.read()
    pages = [(name[:-5], [read(name)]) for name in sorted(os.listdir(corpus)) if name.endswith(".html")]
    pages.append(("rust book x10", [read("rust-book-print.html")] * 10))
    # Windows line ends: the parser reads CR LF as LF, rewriting the input where it may.
    crlf = read("rust-book-print.html").replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    pages.append(("rust book CRLF", [crlf]))
    pages.append(("rust book x10 CRLF", [crlf] * 10))
    # Attribute values with character references: strings the tree's arena holds, with
    # little Markdown after them (the converter drops the titles).
    titled = b'<span title="' + b"x &amp; y " * 20 + b'">.</span>\n'
    pages.append(("references 20 MB", [b"<body>", titled * (20 * 10**6 // len(titled))]))
    # Hostile pages: each level, table or link asked for far more Markdown than it holds.
    hostile = [
        ("ordered lists 10^6 deep", [b"<ol><li>" * 10**6]),
        ("24,000 spanning tables", [b"<table><tr><td colspan=1000>x<tr><td>y</table>" * 24000]),
        ("links to a long heading", [b"<h1 id=x>" + b"w" * 20000 + b"</h1>", b"<a href=#x>l</a>" * 20000]),
    ]
    pages += hostile
    if not args.no_dense:
        # Nine nodes in 59 bytes: the tree, not the text, decides the peak.
        line = b"<p>Some <b>bold</b> and <a href='/x'>linked</a> words.</p>\n"
        for mb in (10, 100):
            pages.append((f"dense {mb} MB", [b"<body>", line * (mb * 10**6 // len(line))]))
    work = tempfile.mkdtemp(prefix="vellumry-peak-")
    try:
        tiny = os.path.join(work, "tiny", "page.html")
        os.makedirs(os.path.dirname(tiny))
        with open(tiny, "w") as f:
            f.write("<p>x</p>\n")
        base = least_peak(binary, tiny, args.runs)
        print(f"program alone: {base / MIB:.1f} MiB")
        print(f"{'page':24} {'input MiB':>9} {'md MiB':>7} {'peak MiB':>9} {'doc MiB':>8} {'doc/in':>7} "
              f"{'target MiB':>10}  verdict  markdown")
        for number, (name, parts) in enumerate(pages):
            page = os.path.join(work, str(number), "page.html")
            os.makedirs(os.path.dirname(page))
            with open(page, "wb") as f:
                for part in parts:
                    f.write(part)
            peak = least_peak(binary, page, args.runs)
            size = os.path.getsize(page)
            markdown = os.path.getsize(os.path.join(os.path.dirname(page), "page.md"))
            doc = peak - base
            target = 3 * size + markdown
            verdict = "-" if (name, parts) in hostile else "within" if doc <= target else "over"
            bounded = "within" if markdown <= 10 * size + MIB else "over"
            print(f"{name:24} {size / MIB:9.1f} {markdown / MIB:7.1f} {peak / MIB:9.1f} {doc / MIB:8.1f} "
                  f"{doc / size:7.2f} {target / MIB:10.1f}  {verdict:7}  {bounded}", flush=True)
        batch(binary, args, work, base, read("rust-book-print.html"), not args.no_dense)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


def batch(binary, args, work, base, big, dense):
    print(f"{'batch':40} {'peak MiB':>9} {'doc MiB':>8} {'bound MiB':>9}  verdict")
    tree = os.path.join(SHARED, "corpus", "tree", "fpc-sysutils")
    if os.path.isdir(tree):
        copy = os.path.join(work, "batch-tree")
        shutil.copytree(tree, copy)
        peak = least_peak(binary, os.path.join(copy, "x"), args.runs, copy)
        print(f"{'fpc-sysutils tree':40} {peak / MIB:9.1f} {(peak - base) / MIB:8.1f} {'-':>9}  -", flush=True)

    def directory(name, parts_list):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        for number, parts in enumerate(parts_list):
            with open(os.path.join(folder, f"{number:02}.html"), "wb") as f:
                for part in parts:
                    f.write(part)
        return folder

    single = directory("single-big", [[big]])
    one = least_peak(binary, os.path.join(single, "x"), args.runs, single) - base
    folder = directory("ten-big", [[big]] * 10)
    doc = least_peak(binary, os.path.join(folder, "x"), args.runs, folder) - base
    print(f"{'rust book as ten files':40} {(doc + base) / MIB:9.1f} {doc / MIB:8.1f} {10 * one / MIB:9.1f}  "
          f"{'within' if doc <= 10 * one else 'over'}", flush=True)
    if dense:
        line = b"<p>Some <b>bold</b> and <a href='/x'>linked</a> words.</p>\n"
        parts = [b"<body>", line * (100 * 10**6 // len(line))]
        alone = directory("dense-alone", [parts])
        dense_doc = least_peak(binary, os.path.join(alone, "x"), args.runs, alone) - base
        folder = directory("dense-then-ten", [parts] + [[big]] * 10)
        doc = least_peak(binary, os.path.join(folder, "x"), args.runs, folder) - base
        bound = dense_doc + 10 * one
        print(f"{'dense 100 MB, then the ten':40} {(doc + base) / MIB:9.1f} {doc / MIB:8.1f} {bound / MIB:9.1f}  "
              f"{'within' if doc <= bound else 'over'}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
