#!/usr/bin/env python3
"""How well --content main finds the main content of real pages.

Usage: main_content.py VELLUMRY [SHARED_DIR]

For pages of several generators whose main container is known (a selector
per generator), converts each page three ways: whole, the known container
alone (--include), and with --content main. Words are counted in the
Markdown (link targets left out), as multisets: of the words inside the
container, the share --content main keeps; of the words outside it, the
share it keeps. Prints one line per generator, then the time --content main
adds to a conversion of the same pages. Pages that are not on the machine
are skipped, saying so.
"""
import collections
import glob
import os
import re
import subprocess
import sys
import time

RUST = os.path.expanduser("~/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/share/doc/rust/html")

# generator: (glob patterns, include selectors, exclude selectors)
def generators(shared):
    corpus = os.path.join(shared, "corpus")
    return {
        "mdBook (Rust book, Cargo book)": (
            [f"{RUST}/book/ch0[1-6]-0[1-2]*.html", f"{RUST}/cargo/guide/*.html", f"{corpus}/html/rust-book-print.html"],
            ["main"], []),
        "rustdoc (std)": ([f"{RUST}/std/vec/struct.Vec.html", f"{RUST}/std/string/struct.String.html",
                           f"{RUST}/std/collections/index.html", f"{RUST}/std/fs/fn.read.html"],
                          ["#main-content"], []),
        # Both put the page's title heading above the article's body, outside it.
        "MediaWiki (Wikipedia)": ([f"{corpus}/web/wikipedia-*.html"], ["#firstHeading, #mw-content-text"], []),
        "GitHub Docs (Next.js)": ([f"{corpus}/web/github-markdown-complete.html"], ["#title-h1, #article-contents"], []),
        "Node.js API docs": (["/usr/share/doc/nodejs/api/[a-f]*.html"], ["#apicontent"], []),
        "DocBook (Valgrind manual)": (["/usr/share/doc/valgrind/html/manual-*.html",
                                       "/usr/share/doc/valgrind/html/[a-z][a-z]-manual.html"],
                                      [".chapter, .sect1, .book, .part"], [".navfooter, .navheader"]),
        "gtk-doc (libexslt)": (["/usr/share/doc/libxslt1-dev/gtk-doc/html/libexslt/libexslt-*.html"],
                               ["body"], [".navigation"]),
        "fpdoc (Free Pascal tree)": ([f"{corpus}/tree/fpc-sysutils/a*.html"], ["body"], [".bar"]),
        "HeVeA (Free Pascal manual)": ([f"{corpus}/html/fpc-user-manual.html"], ["body"], []),
    }

WORD = re.compile(r"\w+", re.UNICODE)
TARGET = re.compile(r"\]\([^)]*\)")


def words(markdown):
    return collections.Counter(WORD.findall(TARGET.sub("]", markdown).lower()))


def convert(binary, page, *options):
    done = subprocess.run([binary, "-q", page, *options], capture_output=True, check=False)
    return done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    binary = sys.argv[1]
    shared = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared")
    all_pages = []
    print(f"{'generator':34} {'pages':>5} {'inside kept':>12} {'outside kept':>13} {'unclear':>8}")
    for name, (patterns, include, exclude) in generators(shared).items():
        pages = sorted({p for pattern in patterns for p in glob.glob(pattern)})
        if not pages:
            print(f"{name:34} skipped: no pages on this machine")
            continue
        inside = kept_inside = outside = kept_outside = unclear = 0
        for page in pages:
            whole = words(convert(binary, page)[0])
            options = [o for s in include for o in ("--include", s)] + [o for s in exclude for o in ("--exclude", s)]
            known = words(convert(binary, page, *options)[0])
            main_md, warnings = convert(binary, page, "--content", "main")
            if "clearly" in warnings:
                unclear += 1
            main = words(main_md)
            out = whole - known
            inside += sum(known.values())
            outside += sum(out.values())
            kept_inside += sum(min(main[w], n) for w, n in known.items())
            kept_outside += sum(min(max(main[w] - known[w], 0), n) for w, n in out.items())
        all_pages += pages
        share = lambda a, b: f"{100 * a / b:.1f}%" if b else "-"
        print(f"{name:34} {len(pages):5} {share(kept_inside, inside):>12} {share(kept_outside, outside):>13} {unclear:8}")
    # The cost: every page converted whole and with --content main, best of three.
    def timed(*options):
        best = None
        for _ in range(3):
            start = time.perf_counter()
            for page in all_pages:
                convert(binary, page, *options)
            spent = time.perf_counter() - start
            best = spent if best is None else min(best, spent)
        return best
    base, main_time = timed(), timed("--content", "main")
    print(f"time for {len(all_pages)} pages: {base:.2f} s whole, {main_time:.2f} s with --content main "
          f"({100 * (main_time - base) / base:+.1f}%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
