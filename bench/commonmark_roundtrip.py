#!/usr/bin/env python3
"""How much of CommonMark's own example set survives the trip HTML -> our Markdown -> HTML.

    bench/commonmark_roundtrip.py [--binary build/vellumry] [--examples PATH] [--peers DIR] [--pandoc]
                                  [--show-misses] [--number N ...]

The examples are cmark-gfm's test/spec.txt (by default the copy in the Windows build's source cache,
~/.cache/vellumry-windows/src/cmark-gfm-*/tree/test/). Each core example's HTML is converted by the
binary, the Markdown rendered back with cmark-gfm and its GFM extensions (table, strikethrough,
autolink, tasklist), and both sides compared after cmark's own normalize_html (test/normalize.py
beside the examples). Counted are the examples whose HTML the renderer writes itself: an example whose
Markdown holds raw HTML that the renderer passes through (its rendering with and without --unsafe
differs) is left out, since no converter has to bring back markup the renderer would not write.

--peers DIR runs mdream through ../shared/tools/peer.js (DIR holds the npm install of the peers) on the
same set; --pandoc runs pandoc (`-f html -t gfm`) when it is on PATH.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(os.path.dirname(ROOT), "shared")
RENDER = ["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist"]
FENCE = "`" * 32


def default_examples():
    found = sorted(glob.glob(os.path.expanduser("~/.cache/vellumry-windows/src/cmark-gfm-*/tree/test/spec.txt")))
    return found[-1] if found else None


def read_examples(path):
    """The core examples (no extension named after `example`) as (number, section, markdown, html)."""
    examples, number, section, state, extensions = [], 0, "", 0, []
    markdown, html = [], []
    with open(path, encoding="utf-8", newline="\n") as f:
        for line in f:
            stripped = line.strip()
            if stripped.startswith(FENCE + " example"):
                state, extensions = 1, stripped[len(FENCE + " example"):].split()
            elif stripped == FENCE:
                number += 1
                if not extensions:
                    examples.append((number, section, "".join(markdown).replace("→", "\t"),
                                     "".join(html).replace("→", "\t")))
                state, markdown, html = 0, [], []
            elif stripped == "." and state == 1:
                state = 2
            elif state == 1:
                markdown.append(line)
            elif state == 2:
                html.append(line)
            elif line.startswith("#") and line.lstrip("#").startswith(" "):
                section = line.lstrip("#").strip()
    return examples


def render(markdown, unsafe=False):
    argv = RENDER + (["--unsafe"] if unsafe else [])
    return subprocess.run(argv, input=markdown.encode(), stdout=subprocess.PIPE, check=True).stdout.decode()


def ours(binary):
    def convert(html):
        done = subprocess.run([binary], input=html.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        return done.stdout.decode(errors="replace")
    return convert


def pandoc(html):
    done = subprocess.run(["pandoc", "-f", "html", "-t", "gfm"], input=html.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return done.stdout.decode(errors="replace")


def peer_outputs(peers_dir, name, examples):
    """One directory run of the peer over every example's HTML: number -> Markdown."""
    with tempfile.TemporaryDirectory() as work:
        src, out = os.path.join(work, "in"), os.path.join(work, "out")
        os.makedirs(src)
        for number, _, _, html in examples:
            with open(os.path.join(src, f"{number}.html"), "w", encoding="utf-8") as f:
                f.write(html)
        env = dict(os.environ, NODE_PATH=os.path.join(peers_dir, "node_modules"))
        subprocess.run(["node", os.path.join(SHARED, "tools", "peer.js"), name, src, out], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        result = {}
        for number, _, _, _ in examples:
            path = os.path.join(out, f"{number}.md")
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    result[number] = f.read()
        return lambda number: result.get(number, "")


def measure(examples, markdown_of, normalize_html, show):
    kept = 0
    misses = []
    for number, section, _, html in examples:
        markdown = markdown_of(number, html)
        try:
            back = render(markdown)
            same = normalize_html(back) == normalize_html(html)
        except (subprocess.CalledProcessError, UnicodeDecodeError):
            back, same = "", False
        if same:
            kept += 1
        else:
            misses.append((number, section, html, markdown, back))
    if show:
        for number, section, html, markdown, back in misses:
            print(f"--- example {number} ({section})\nHTML:     {html!r}\nMarkdown: {markdown!r}\n"
                  f"rendered: {back!r}")
    return kept, [m[0] for m in misses]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vellumry"))
    parser.add_argument("--examples", default=default_examples())
    parser.add_argument("--peers", help="directory of the npm install of the peers")
    parser.add_argument("--pandoc", action="store_true")
    parser.add_argument("--show-misses", action="store_true")
    parser.add_argument("--number", type=int, nargs="*", help="only these examples")
    args = parser.parse_args()
    if not args.examples or not os.path.exists(args.examples):
        sys.exit("commonmark_roundtrip: no spec.txt of cmark-gfm found (build the Windows program once, "
                 "or name it with --examples)")
    if shutil.which("cmark-gfm") is None:
        sys.exit("commonmark_roundtrip: cmark-gfm is not installed (scripts/bootstrap installs it)")
    sys.path.insert(0, os.path.dirname(args.examples))
    from normalize import normalize_html  # cmark's own comparison, beside the examples

    examples = [e for e in read_examples(args.examples) if render(e[2]) == render(e[2], unsafe=True)]
    if args.number:
        examples = [e for e in examples if e[0] in args.number]
    runs = [("vellumry", lambda number, html, convert=ours(args.binary): convert(html))]
    if args.peers:
        mdream = peer_outputs(args.peers, "mdream", examples)
        runs.append(("mdream", lambda number, html: mdream(number)))
    if args.pandoc and shutil.which("pandoc"):
        runs.append(("pandoc", lambda number, html: pandoc(html)))
    for name, markdown_of in runs:
        kept, missed = measure(examples, markdown_of, normalize_html, args.show_misses and name == "vellumry")
        print(f"{name}: {kept} of {len(examples)} examples come back ({100.0 * kept / len(examples):.2f}%)")
        if name == "vellumry" and missed:
            print(f"  missed: {' '.join(map(str, missed))}")


if __name__ == "__main__":
    main()
