#!/usr/bin/env python3
"""Front matter read back by a YAML parser: titles, descriptions and paths
that hold quotes, colons, '#', '---', backslashes, controls and line
breaks must come back as they were, and the block must end where it should.

Usage: front_matter_yaml.py VELLUMRY
"""
import os
import subprocess
import sys
import tempfile

import yaml

HOSTILE = [
    'Plain',
    'A "quoted" title: with a colon',
    "it's # not a comment",
    '--- not the end ---',
    'back\\slash and \\n literally',
    '[a list?], {a map?}, & anchor, * alias, ! tag, | block, > folded, % directive, @ reserved',
    'control \x01 and delete \x7f and escape \x1b[31m',
    'unicode: ünï — \u2603 and a BOM \ufeff inside',
    'yes',
    '0x10',
    '~',
]


def front_matter(markdown):
    assert markdown.startswith("---\n"), markdown[:80]
    end = markdown.index("\n---\n", 3)
    block = yaml.safe_load(markdown[4:end + 1])
    rest = markdown[end + 5:]
    # An empty line parts the block from the Markdown.
    assert rest.startswith("\n"), rest[:80]
    return block, rest[1:]


def html_text(s):
    out = []
    for c in s:
        if c in "<>&\"'" or ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f:
            out.append(f"&#{ord(c)};")
        else:
            out.append(c)
    return "".join(out)


def run(binary, *args, cwd=None):
    done = subprocess.run([binary, "-q", *args], capture_output=True, cwd=cwd, check=False)
    if done.returncode != 0:
        sys.exit(f"vellumry {' '.join(args)} ended with {done.returncode}: {done.stderr!r}")
    return done.stdout.decode("utf-8")


def main():
    binary = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for k, title in enumerate(HOSTILE):
            page = os.path.join(work, f"page{k}.html")
            with open(page, "w", encoding="utf-8") as f:
                f.write(f"<html lang='en'><head><title>{html_text(title)}</title>"
                        f"<meta name=description content=\"{html_text(title)}\"></head>"
                        "<body><main><h1>Heading</h1><p>Text.</p></main></body></html>")
            block, rest = front_matter(run(binary, page, "--front-matter", "--content", "main"))
            want = {"title": title, "source": page, "description": title, "lang": "en"}
            if block != want:
                failures.append(f"page {title!r}: read back {block!r}")
            if rest != "# Heading\n\nText.\n":
                failures.append(f"page {title!r}: the Markdown after the block is {rest!r}")
        # Paths as given, file names included, stand in the block as they are.
        tree = os.path.join(work, "tree")
        odd = 'sub: "dir"\n---'
        os.makedirs(os.path.join(tree, odd))
        name = "it's a #page\t---\n.html"
        with open(os.path.join(tree, odd, name), "w", encoding="utf-8") as f:
            f.write("<p>no title</p>")
        run(binary, "-d", tree, "--front-matter")
        with open(os.path.join(tree, odd, name[:-5] + ".md"), encoding="utf-8") as f:
            block, rest = front_matter(f.read())
        want = {"source": os.path.join(tree, odd, name), "toc": [odd, name[:-5]], "order": 1}
        if block != want:
            failures.append(f"tree page: read back {block!r}, wanted {want!r}")
        if rest != "no title\n":
            failures.append(f"tree page: the Markdown after the block is {rest!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
