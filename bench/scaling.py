#!/usr/bin/env python3
"""Whole-process time and peak memory of the program on input shapes at sizes growing tenfold.

    bench/scaling.py [--binary build/vellumry] [--toc-binary build/vellumry_toc_bench] [--timeout 120]
                     [--only SHAPE,...] [--max-exp N]

Each shape is generated at each size into a temporary directory and converted once by the
release binary (`-i page.html -o page.md`); the table of contents of a CHM run is read and
rendered by build/vellumry_toc_bench from an .hhc file instead. Wall and CPU seconds and the peak resident memory
come from the operating system's accounting of the finished child. The growth column is the
time (and memory) of a size divided by that of the size ten times smaller: linear work grows
about 10 per step. A run over the time-out is stopped and shown as such. Inputs are written
by a child process, so that this one stays small: a child's peak counts its parent's
memory at the fork.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def nested(tag, inner_open="", inner_close=""):
    def make(n):
        return "<html><body>" + (f"<{tag}>{inner_open}" * n) + "x" + (f"{inner_close}</{tag}>" * n) + "</body></html>"
    return make


SHAPES = {
    # name: (sizes as powers of ten, generator, extra options, unit)
    "nested div": ((3, 4, 5), nested("div"), [], "levels"),
    "nested li": ((3, 4, 5), lambda n: "<body>" + "<ul><li>" * n + "x" + "</li></ul>" * n, [], "levels"),
    "nested blockquote": ((3, 4, 5), nested("blockquote"), [], "levels"),
    # Text at every level: each of its lines carries the prefixes of all the quotations around it.
    "quoted lines": ((3, 4, 5), lambda n: "<body>" + "<blockquote>x" * n + "</blockquote>" * n, [], "levels"),
    "nested b": ((3, 4, 5), nested("b"), [], "levels"),
    "nested table": ((3, 4, 5), lambda n: "<body>" + "<table><tr><td>" * n + "x" + "</td></tr></table>" * n, [], "levels"),
    "sibling paragraphs": ((3, 4, 5), lambda n: "<body>" + "<p>Some words in a paragraph.</p>\n" * n, [], "paragraphs"),
    "single text node": ((5, 6, 7), lambda n: "<body><p>" + ("abcdefghi " * (n // 10)) + "</p>", [], "bytes"),
    "table columns": ((2, 3, 4), lambda n: "<body><table><tr>" + "<th>h</th>" * n + "</tr><tr>" + "<td>c</td>" * n
                      + "</tr></table>", [], "columns"),
    "ids and links": ((3, 4, 5), lambda n: "<body>" + "".join(f'<h2 id="s{i}">S {i}</h2><p><a href="#s{i}">to {i}</a></p>\n'
                                                             for i in range(n)), [], "pairs"),
    "images": ((3, 4, 5), lambda n: "<body>" + '<img src="pic.png" alt="p">\n' * n, ["--download-images"], "images"),
    # Parser worst cases: formatting elements told apart by their attributes, then misnested end tags
    "distinct formatting": ((3, 4, 5), lambda n: "<body>" + "".join(f"<b a={i}>" for i in range(n)) + "x<p>y"
                            + "</b>z" * n + "</p>w", [], "elements"),
    "foster text": ((3, 4, 5), lambda n: "<body><table>" + "x<tr></tr>" * n + "</table>", [], "runs"),
    "foster text in rows": ((3, 4, 5), lambda n: "<body><table>" + "<tr>x<td>c</td></tr>" * n + "</table>", [], "rows"),
    "tables deep inside": ((3, 4, 5), lambda n: "<body>" + "<div>" * n + "<table></table>" * n, [], "levels"),
    "selects deep inside": ((3, 4, 5), lambda n: "<body>" + "<div>" * n + "<select></select>" * n, [], "levels"),
    "unclosed a": ((3, 4, 5), lambda n: "<body>" + "<a href=x>x" * n, [], "links"),
    "unclosed p": ((3, 4, 5), lambda n: "<body>" + "<p>x" * n, [], "paragraphs"),
    "unclosed li": ((3, 4, 5), lambda n: "<body><ul>" + "<li>x" * n, [], "items"),
    "deep furthest blocks": ((3, 4, 5), lambda n: "<body>" + "<b><div>" * n + "x" + "</b>y" * n, [], "levels"),
    "big document": ((6, 7, 8), lambda n: "<body>" + ("<p>Some <b>bold</b> and <a href='/x'>linked</a> words.</p>\n"
                                                      * (n // 60)), [], "bytes"),
}

def hhc(n):
    """A CHM table of contents of n entries: groups of ten, a heading entry with nine pages below it."""
    def entry(i, local=True):
        page = f'<param name="Local" value="topics/t{i}.htm">' if local else ""
        return f'<li><object type="text/sitemap"><param name="Name" value="Topic {i}">{page}</object>'
    out = ['<html><body><object type="text/site properties"></object><ul>']
    for g in range(n // 10):
        out.append(entry(g * 10, local=False) + "<ul>")
        out.extend(entry(g * 10 + j) for j in range(1, 10))
        out.append("</ul>")
    out.append("</ul></body></html>")
    return "\n".join(out)


# Shapes read by the table-of-contents tool rather than the program.
TOC_SHAPES = {"table of contents"}
SHAPES["table of contents"] = ((3, 4, 5), hhc, [], "entries")

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def run(command, page, timeout):
    start = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=os.path.dirname(page))
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            return None
        time.sleep(0.01)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    code = os.waitstatus_to_exitcode(status)
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak_mib": usage.ru_maxrss / 1024,
            "status": code, "err": err.strip().splitlines()[-1] if code else ""}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "vellumry"))
    ap.add_argument("--toc-binary", default=os.path.join(ROOT, "build", "vellumry_toc_bench"))
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--only", default="", help="comma-separated shape names")
    ap.add_argument("--max-exp", type=int, default=99, help="skip sizes above 10^N")
    ap.add_argument("--generate", nargs=3, metavar=("SHAPE", "N", "FILE"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.generate:
        shape, n, path = args.generate
        with open(path, "w") as f:
            f.write(SHAPES[shape][1](int(n)))
        return 0
    only = [s.strip() for s in args.only.split(",") if s.strip()]
    print(f"{'shape':20} {'size':>12} {'input MB':>9} {'wall s':>8} {'cpu s':>8} {'x time':>7} {'peak MiB':>9} "
          f"{'x mem':>6} {'peak/in':>7}  status")
    for name, (exps, make, extra, unit) in SHAPES.items():
        if only and name not in only:
            continue
        previous = None
        for e in exps:
            if e > args.max_exp:
                continue
            n = 10 ** e
            work = tempfile.mkdtemp(prefix="vellumry-scaling-")
            try:
                page = os.path.join(work, "toc.hhc" if name in TOC_SHAPES else "page.html")
                subprocess.run([sys.executable, __file__, "--generate", name, str(n), page], check=True)
                with open(os.path.join(work, "pic.png"), "wb") as f:
                    f.write(PNG)
                size_mb = os.path.getsize(page) / 1e6
                if name in TOC_SHAPES:
                    command = [os.path.abspath(args.toc_binary), page]
                else:
                    command = [os.path.abspath(args.binary), "-i", page, "-o", os.path.join(work, "page.md"), *extra]
                r = run(command, page, args.timeout)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            label = f"10^{e} {unit}"
            if r is None:
                print(f"{name:20} {label:>12} {size_mb:9.1f} {'>' + str(int(args.timeout)):>8} {'':>8} {'':>7} {'':>9} "
                      f"{'':>6} {'':>7}  stopped at the time-out", flush=True)
                break
            growth = f"{r['cpu'] / previous['cpu']:7.1f}" if previous and previous["cpu"] > 0.005 else f"{'':>7}"
            mem_growth = f"{r['peak_mib'] / previous['peak_mib']:6.1f}" if previous else f"{'':>6}"
            status = "ok" if r["status"] == 0 else f"exit {r['status']}: {r['err'][:60]}"
            print(f"{name:20} {label:>12} {size_mb:9.1f} {r['wall']:8.2f} {r['cpu']:8.2f} {growth} {r['peak_mib']:9.1f} "
                  f"{mem_growth} {r['peak_mib'] / max(size_mb, 1e-9):7.1f}  {status}", flush=True)
            previous = r
    return 0


if __name__ == "__main__":
    sys.exit(main())
