#!/usr/bin/env python3
"""The library's figures on the shared corpus, in the virtual environment that has the package:

    VELLUMRY_BUILD=build venv/bin/python bench/library.py

1. The Python call's overhead on 100 KB pages: Converter.convert (bytes or
   str in, str out) against the same conversion called straight through the
   C interface (ctypes over build/libvellumry.so, whose own cost is about a
   microsecond a call).
2. Threads: the fpc-sysutils pages converted by 8 Python threads, each with
   its own Converter, page by page and 64 pages to a convert_many call,
   against one thread. The threads are started beforehand and each run goes
   over the pages VELLUMRY_PASSES times (5), so that it lasts long enough for
   the threads' hand-offs at its start and end to count little. Bind the run
   to 8 cores (taskset -c 0-7) on a machine with other work; the figure
   "less the waits for a core" takes out the time the threads stood ready
   but found every core busy with other work, to tell what free cores would
   give.
3. The stream mode against the tree mode: CPU seconds of
   `vellumry --jsonl` over the fpc-sysutils pages as JSON lines, and of
   `vellumry -d` over a copy of the tree.
Each figure is the median of several runs.
"""
import ctypes
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import vellumry

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("VELLUMRY_BUILD", ROOT / "build")).resolve()
CORPUS = ROOT.parent / "shared" / "corpus"
TREE = CORPUS / "tree" / "fpc-sysutils"


def median_seconds(run, repeat=7):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def c_converter():
    lib = ctypes.CDLL(str(BUILD / "libvellumry.so"))
    lib.vellumry_converter_new.restype = ctypes.c_void_p
    lib.vellumry_converter_new.argtypes = [ctypes.c_void_p]
    lib.vellumry_convert.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p)]
    lib.vellumry_result_free.argtypes = [ctypes.c_void_p]
    handle = lib.vellumry_converter_new(None)

    def convert(data: bytes):
        result = ctypes.c_void_p()
        if lib.vellumry_convert(handle, data, len(data), ctypes.byref(result)) != 0:
            raise RuntimeError("conversion failed")
        lib.vellumry_result_free(result)

    return convert


def overhead():
    text = (CORPUS / "html" / "rust-book-print.html").read_text(encoding="utf-8")
    # 100 KB pieces, each cut at a tag so that it starts as HTML does.
    pages, at = [], 0
    while at + 100_000 <= len(text) and len(pages) < 16:
        end = text.find("<", at + 100_000)
        pages.append(text[at:end])
        at = end
    encoded = [page.encode("utf-8") for page in pages]
    c = c_converter()
    python = vellumry.Converter()
    # The least CPU time of the calling thread over many rounds, taken in
    # turns: other work on the machine only ever adds to it.
    best = {"c": float("inf"), "bytes": float("inf"), "str": float("inf")}
    for _ in range(40):
        for key, convert, inputs in (("c", c, encoded), ("bytes", python.convert, encoded), ("str", python.convert, pages)):
            start = time.thread_time()
            for page in inputs:
                convert(page)
            best[key] = min(best[key], (time.thread_time() - start) / len(inputs))
    print(f"1. {len(pages)} pages of 100 KB, CPU a page: C {best['c'] * 1e6:.0f} us; Python, bytes in "
          f"{best['bytes'] * 1e6:.0f} us ({100 * (best['bytes'] / best['c'] - 1):+.1f}%), str in "
          f"{best['str'] * 1e6:.0f} us ({100 * (best['str'] / best['c'] - 1):+.1f}%)")


def waited_for_a_core():
    """Seconds the calling thread has spent ready to run but waiting for a
    core (Linux's schedstat; 0 where there is none)."""
    try:
        with open("/proc/thread-self/schedstat") as stat:
            return int(stat.read().split()[1]) / 1e9
    except OSError:
        return 0.0


def tree_pages():
    return [p.read_bytes() for p in sorted(TREE.rglob("*.html"))]


class Workers:
    """Threads started once and each keeping its Converter, as a program that
    converts many pages keeps them: starting a Python thread alone takes
    milliseconds on a busy machine, as long as converting a share of these
    pages. Each run hands every thread its share and lasts until the last one
    is done."""

    def __init__(self, count, pages, many):
        self.count, self.pages, self.many = count, pages, many
        self.start, self.done = threading.Barrier(count + 1), threading.Barrier(count + 1)
        self.stopping = False
        self.threads = [threading.Thread(target=self.work, args=(k,)) for k in range(count)]
        for thread in self.threads:
            thread.start()

    def work(self, k):
        converter = vellumry.Converter()
        mine = self.pages[k::self.count]
        while True:
            # Read before the wait, in which the thread sleeps: what the run
            # adds is its waits for a core from the moment it is woken.
            queued = waited_for_a_core()
            self.start.wait()
            if self.stopping:
                return
            if self.many:
                for at in range(0, len(mine), 64):
                    converter.convert_many(mine[at:at + 64])
            else:
                for page in mine:
                    converter.convert(page)
            self.ends[k] = (time.perf_counter(), waited_for_a_core() - queued)
            self.done.wait()

    def run(self):
        """The run's wall seconds, and the same less each thread's waits for a
        core, which free cores would not have made it wait: the longest of
        the threads' own times so reckoned."""
        self.ends = [None] * self.count
        began = time.perf_counter()
        self.start.wait()
        self.done.wait()
        wall = time.perf_counter() - began
        return wall, max(end - began - queued for end, queued in self.ends)

    def stop(self):
        self.stopping = True
        self.start.wait()
        for thread in self.threads:
            thread.join()


def threads(passes=int(os.environ.get("VELLUMRY_PASSES", "5"))):
    pages = tree_pages() * passes

    def timed(count, many, rounds=15):
        # Wall, wall less the waits for a core, and the process's CPU
        # seconds: the least of each over the runs.
        workers = Workers(count, pages, many)
        workers.run()
        best = [float("inf")] * 3
        for _ in range(rounds):
            cpu = time.process_time()
            wall, free = workers.run()
            best = [min(b, f) for b, f in zip(best, (wall, free, time.process_time() - cpu))]
        workers.stop()
        return best

    for many in (False, True):
        one, eight = timed(1, many), timed(8, many)
        # On a machine whose cores are busy with other work the wall time cannot
        # fall as far as 8 free cores would let it: the figure without the
        # threads' waits for a core is what free cores would give, and the CPU
        # seconds say whether the threads cost more work.
        print(f"2. {len(pages)} pages ({sum(map(len, pages)) / 1e6:.1f} MB), "
              f"{'64 to a call' if many else 'page by page'}: one thread {one[0]:.3f} s, 8 threads {eight[0]:.3f} s: "
              f"{one[0] / eight[0]:.1f}x faster; less the waits for a core {one[1]:.3f} s and {eight[1]:.3f} s: "
              f"{one[1] / eight[1]:.1f}x; {eight[2] / one[2]:.2f}x the CPU")


def child_cpu(command, stdin=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def stream():
    binary = str(BUILD / "vellumry")
    with tempfile.TemporaryDirectory() as work:
        lines = Path(work) / "pages.jsonl"
        with open(lines, "w", encoding="utf-8") as out:
            for path in sorted(TREE.rglob("*.html")):
                text = path.read_text(encoding="utf-8")
                out.write(json.dumps({"id": str(path.relative_to(TREE)), "html": text}) + "\n")
        tree = Path(work) / "tree"

        def tree_run():
            shutil.rmtree(tree, ignore_errors=True)
            shutil.copytree(TREE, tree)
            return child_cpu([binary, "-q", "-d", str(tree)])

        def stream_run():
            with open(lines, "rb") as records:
                return child_cpu([binary, "-q", "--jsonl"], stdin=records)

        tree_cpu = statistics.median(tree_run() for _ in range(7))
        stream_cpu = statistics.median(stream_run() for _ in range(7))
    print(f"3. CPU: vellumry -d {tree_cpu:.3f} s, vellumry --jsonl {stream_cpu:.3f} s: {stream_cpu / tree_cpu:.2f}x")


def main():
    if not TREE.is_dir():
        sys.exit(f"library.py: {CORPUS} is missing")
    overhead()
    threads()
    stream()


if __name__ == "__main__":
    main()
