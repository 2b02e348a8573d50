#!/usr/bin/env python3
"""Runs the Windows program under wine beside the Linux program and checks that
both write the same Markdown and end with the same status.

Usage: compare.py LINUX_PROGRAM WINDOWS_PROGRAM [SHARED_DIR]

WINEPREFIX must name a prepared prefix (scripts/build-windows makes one). Cases:
single pages from files and from standard input, a directory tree with
non-ASCII names, a help file joined and split (compiled here with chmcmd from
the project's fixtures) and refusals (web pages: compare_http.py). Pages of
SHARED_DIR's corpus are added when it is there. Prints each difference and exits with 1 on any.
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = "/usr/lib/wine/wine64"
failures = []


def run(program, args, cwd, stdin=None):
    command = [WINE, program] + args if program.endswith(".exe") else [program] + args
    done = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def check(name, linux, windows, files=None):
    status_l, out_l, _ = linux
    status_w, out_w, err_w = windows
    if status_l != status_w:
        failures.append(f"{name}: status {status_l} on Linux, {status_w} on Windows: {err_w[-300:]!r}")
    elif out_l != out_w:
        failures.append(f"{name}: standard output differs ({len(out_l)} and {len(out_w)} bytes)")
    if files and not all(os.path.isdir(side) for side in files):
        failures.append(f"{name}: nothing was written ({status_l} on Linux, {status_w} on Windows)")
    elif files:
        left, right = files
        comparison = filecmp.dircmp(left, right)
        differing = comparison.diff_files + comparison.left_only + comparison.right_only
        stack = list(comparison.subdirs.values())
        while stack:
            sub = stack.pop()
            differing += [os.path.join(sub.left, f) for f in sub.diff_files + sub.left_only + sub.right_only]
            stack.extend(sub.subdirs.values())
        if differing:
            failures.append(f"{name}: written files differ: {differing[:5]}")
    print(f"  {'ok  ' if not failures or not failures[-1].startswith(name + ':') else 'FAIL'} {name}")


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    linux, windows = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    # The first program wine starts in a prefix starts wine's own services,
    # which would hold on to the output pipes of whatever ran it: they are
    # started here, writing nowhere.
    subprocess.run([WINE, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    shared = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else None
    work = tempfile.mkdtemp(prefix="vellumry-windows-")
    try:
        pages = {
            "plain.html": "<h1>Title</h1><p>Some <b>bold</b> and <a href='x.html'>a link</a>.</p>\n<pre>a\n\nb</pre>",
            "latin.html": b"<meta charset=windows-1252><p>Caf\xe9 \x93quoted\x94 \x80</p>",
            "table.html": "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>",
        }
        for name, content in pages.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)
        for name in pages:
            check(f"page {name}", run(linux, ["-i", name], work), run(windows, ["-i", name], work))
        check("standard input", run(linux, [], work, b"<p>from <i>stdin</i></p>"),
              run(windows, [], work, b"<p>from <i>stdin</i></p>"))
        check("a missing input", run(linux, ["-q", "missing.html"], work), run(windows, ["-q", "missing.html"], work))
        check("a refused option", run(linux, ["--bogus"], work), run(windows, ["--bogus"], work))

        # A tree with non-ASCII names, converted by each program in its own copy.
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "sub dir", "日本"))
        for relative, content in {"a.html": "<p>a</p>", "sub dir/b.htm": "<h2>B</h2>",
                                  "sub dir/日本/résumé.html": "<p>ü</p>"}.items():
            with open(os.path.join(tree, relative), "w", encoding="utf-8") as f:
                f.write(content)
        trees = []
        for who in ("linux", "windows"):
            copy = os.path.join(work, f"tree-{who}")
            shutil.copytree(tree, copy)
            trees.append(copy)
        check("directory tree", run(linux, ["-q", "-d", "tree-linux"], work),
              run(windows, ["-q", "-d", "tree-windows"], work), trees)

        # A help file, compiled here, joined and split (7z.exe stands beside vellumry.exe).
        fixture = os.path.join(ROOT, "tests", "fixtures", "chm", "manual")
        if shutil.which("chmcmd") and os.path.isdir(fixture):
            project = os.path.join(work, "chm")
            shutil.copytree(fixture, project)
            hhp = [f for f in os.listdir(project) if f.endswith(".hhp")][0]
            subprocess.run(["chmcmd", hhp], cwd=project, capture_output=True, check=True)
            chm = [f for f in os.listdir(project) if f.endswith(".chm")][0]
            shutil.copy(os.path.join(project, chm), os.path.join(work, "help.chm"))
            check("help file joined", run(linux, ["-q", "-i", "help.chm"], work), run(windows, ["-q", "-i", "help.chm"], work))
            outs = [os.path.join(work, "split-linux"), os.path.join(work, "split-windows")]
            check("help file split",
                  run(linux, ["-q", "-i", "help.chm", "-o", "split-linux/out.md", "--chm-split"], work),
                  run(windows, ["-q", "-i", "help.chm", "-o", "split-windows/out.md", "--chm-split"], work), outs)
        else:
            print("  skipped the help file: chmcmd or the fixture is missing")

        if shared and os.path.isdir(os.path.join(shared, "corpus", "html")):
            corpus = os.path.join(shared, "corpus", "html")
            for name in sorted(os.listdir(corpus))[:6]:
                if name.endswith((".html", ".htm")):
                    path = os.path.join(corpus, name)
                    check(f"corpus {name}", run(linux, ["-q", "-i", path], work), run(windows, ["-q", "-i", path], work))
            # The tree of a whole manual, and a help file split into pages.
            source = os.path.join(shared, "corpus", "tree")
            if os.path.isdir(source):
                trees = []
                for who in ("linux", "windows"):
                    copy = os.path.join(work, f"corpus-{who}")
                    shutil.copytree(source, copy)
                    trees.append(copy)
                check("corpus tree", run(linux, ["-q", "-d", "corpus-linux"], work),
                      run(windows, ["-q", "-d", "corpus-windows"], work), trees)
            help_file = os.path.join(shared, "corpus", "chm", "fpc-sysutils.chm")
            if os.path.isfile(help_file):
                outs = [os.path.join(work, "sysutils-linux"), os.path.join(work, "sysutils-windows")]
                check("corpus help file split",
                      run(linux, ["-q", "-i", help_file, "-o", "sysutils-linux/out.md", "--chm-split"], work),
                      run(windows, ["-q", "-i", help_file, "-o", "sysutils-windows/out.md", "--chm-split"], work), outs)
        else:
            print("  skipped the corpus: ../shared is not beside the project")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
