#!/usr/bin/env python3
"""Runs the Windows program under wine on trees that Windows treats in its own
way, and checks that each file gets a clear error or the documented
behaviour, that nothing is written outside the tree and that no file is lost.

Usage: bad_input.py WINDOWS_PROGRAM

WINEPREFIX must name a prepared prefix (scripts/build-windows makes one).
Cases: reserved device names, names that differ only in case, names ending
in a dot, a read-only destination, a destination another program holds
open, a link out of the tree, and a tree deeper than the old path limit.
Wine cannot make junctions (mklink /J fails there), so a link of the host
stands for one: wine lists it as a plain directory. Prints each failed
check and exits with 1 on any.
"""
import os
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
failures = []


def expect(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")
    print(f"  {'ok  ' if condition else 'FAIL'} {name}")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def convert(program, tree, cwd):
    done = subprocess.run([WINE, program, "-d", tree], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def leftovers(directory):
    return [n for _, _, names in os.walk(directory) for n in names if n.endswith(".part")]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    # Wine's own services, started by the first program of a prefix, would
    # hold on to the output pipes of whatever ran it: started here, writing
    # nowhere.
    subprocess.run([WINE, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    print("the Windows program on trees Windows treats in its own way:")
    with tempfile.TemporaryDirectory() as work:
        # Reserved device names are files in a tree: written as files, never
        # into the console or the null device.
        for name in ("CON", "aux", "NUL", "com1", "LPT9"):
            write(os.path.join(work, "reserved", name + ".html"), f"<p>{name} page</p>")
        status, err = convert(program, "reserved", work)
        expect("reserved names are files", status == 0 and all(
            os.path.isfile(os.path.join(work, "reserved", n + ".md"))
            and read(os.path.join(work, "reserved", n + ".md")) == f"{n} page\n"
            for n in ("CON", "aux", "NUL", "com1", "LPT9")), f"status {status}: {err[-400:]}")

        # A.html and a.html name one a.md on Windows: the second is refused and
        # the first one's Markdown stays.
        write(os.path.join(work, "case", "A.html"), "<p>upper</p>")
        write(os.path.join(work, "case", "a.html"), "<p>lower</p>")
        status, err = convert(program, "case", work)
        files = sorted(n for n in os.listdir(os.path.join(work, "case")) if n.endswith(".md"))
        expect("names differing in case", status == 2 and files == ["A.md"]
               and read(os.path.join(work, "case", "A.md")) == "upper\n"
               and "already written from 'case\\A.html' in this run, not replaced by 'case\\a.html'" in err,
               f"status {status}, files {files}: {err[-400:]}")

        # "dir.", "dir " and "dir" are three directories: the system's habit of dropping a
        # trailing dot must not send one's output into the other.
        write(os.path.join(work, "dots", "dir.", "page.html"), "<p>dotted</p>")
        write(os.path.join(work, "dots", "dir", "page.html"), "<p>plain</p>")
        write(os.path.join(work, "dots", "dir ", "page.html"), "<p>spaced</p>")
        write(os.path.join(work, "dots", "page.html."), "<p>not a page</p>")
        status, err = convert(program, "dots", work)
        expect("names ending in a dot or a space", status == 0
               and read(os.path.join(work, "dots", "dir.", "page.md")) == "dotted\n"
               and read(os.path.join(work, "dots", "dir", "page.md")) == "plain\n"
               and read(os.path.join(work, "dots", "dir ", "page.md")) == "spaced\n"
               and not os.path.exists(os.path.join(work, "dots", "page.md")),
               f"status {status}: {err[-400:]}")

        # A read-only destination is refused before anything is written.
        write(os.path.join(work, "readonly", "page.html"), "<p>new</p>")
        write(os.path.join(work, "readonly", "other.html"), "<p>other</p>")
        kept = os.path.join(work, "readonly", "page.md")
        write(kept, "kept\n")
        os.chmod(kept, 0o444)
        status, err = convert(program, "readonly", work)
        expect("read-only destination", status == 2 and read(kept) == "kept\n"
               and "Failed to write 'readonly\\page.md': Access denied." in err
               and not leftovers(os.path.join(work, "readonly")), f"status {status}: {err[-400:]}")

        # A destination another program holds open (here wine's command
        # interpreter, appending to it while it waits for a key).
        write(os.path.join(work, "held", "page.html"), "<p>new</p>")
        write(os.path.join(work, "held", "other.html"), "<p>other</p>")
        held = os.path.join(work, "held", "page.md")
        write(held, "kept\n")
        holder = subprocess.Popen([WINE, "cmd", "/c", "pause >> held\\page.md"], cwd=work, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            while read(held) == "kept\n" and time.time() < deadline:
                time.sleep(0.1)
            status, err = convert(program, "held", work)
        finally:
            holder.communicate(b"\n", timeout=60)
        expect("destination held open", status == 2 and read(held).startswith("kept\n")
               and "Failed to write 'held\\page.md': the file is in use by another program (os error 32)\n" in err
               and not leftovers(os.path.join(work, "held")), f"status {status}: {err[-400:]}")

        # A link out of the tree is not followed: nothing is written outside.
        write(os.path.join(work, "outside", "secret.html"), "<p>outside</p>")
        write(os.path.join(work, "linked", "page.html"), "<p>inside</p>")
        write(os.path.join(work, "linked", "other.html"), "<p>inside</p>")
        os.symlink(os.path.join(work, "outside"), os.path.join(work, "linked", "out"))
        status, err = convert(program, "linked", work)
        expect("link out of the tree", status == 0 and "secret" not in err
               and not os.path.exists(os.path.join(work, "outside", "secret.md")), f"status {status}: {err[-400:]}")

        # Past the old limit of 260 characters.
        deep = os.path.join(work, "deep", *[f"a-directory-with-a-long-name-{k}" for k in range(14)])
        write(os.path.join(deep, "one.html"), "<p>one</p>")
        write(os.path.join(deep, "two.html"), "<p>two</p>")
        status, err = convert(program, "deep", work)
        expect("a tree deeper than 260 characters", status == 0 and len(deep) > 400
               and read(os.path.join(deep, "one.md")) == "one\n" and read(os.path.join(deep, "two.md")) == "two\n",
               f"status {status}: {err[-400:]}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
