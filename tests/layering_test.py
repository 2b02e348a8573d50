#!/usr/bin/env python3
"""Runs layering.py over small source trees made for each case and checks
what it reports: the edges it must refuse, the declarations it must doubt,
the guide's table compared with the declarations, and the table it writes."""
import os
import subprocess
import sys
import tempfile

LAYERING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layering.py")

BASE = {
    "CMakeLists.txt": "vellumry_program(vellumry main USES top)\n",
    "main.cpp": '#include "top/t.hpp"\n',
    "low/module.cmake": "# the bottom\nvellumry_module(low)\n",
    "low/l.hpp": "#include <string>\n",
    "mid/module.cmake": "vellumry_module(mid USES low LIBRARIES vellumry_icu)\n",
    "mid/m.cpp": '#include "low/l.hpp"\n',
    "top/module.cmake": "vellumry_module(top USES mid low\n                SOURCES posix/*.cpp)\n",
    "top/t.hpp": '#include "mid/m.hpp"\n#include "low/l.hpp"\n',
}

BEGIN = '<!-- module table: the "may use" column is written by tests/layering.py from src/*/module.cmake -->'
END = "<!-- end of the module table -->"
GUIDE = f"""# Guide
## Layout (src/)
{BEGIN}
| folder | holds | may use |
|---|---|---|
| `main.cpp` | entry | top |
| `top/` | the top | everything below |
| `mid/` | the middle | low |
| `low/` | the bottom | no other module |
{END}
## Conventions
| `mid/` | not the module table | nothing |
"""

# (what the case does, files changed or added (None removes one), exit status, lines expected)
CASES = [
    ("a tree that keeps its layers", {}, 0, []),
    ("a low module includes a high one", {"low/l.hpp": '#include "mid/m.hpp"\n'}, 1,
     ["low/l.hpp: low may not use mid"]),
    ("a module includes one it does not declare", {"mid/m.cpp": '#include "top/t.hpp"\n'}, 1,
     ["mid/m.cpp: mid may not use top"]),
    ("the program's file includes past its row", {"main.cpp": '#include "low/l.hpp"\n'}, 1,
     ["main.cpp: main may not use low"]),
    ("a folder without a declaration", {"extra/e.cpp": "int e;\n"}, 1,
     ["extra/module.cmake: missing (every folder of src/ declares its module)",
      "extra/e.cpp: module 'extra' is declared nowhere"]),
    ("a use of a module no folder declares", {"mid/module.cmake": "vellumry_module(mid USES low gone)\n"}, 1,
     ["mid uses 'gone', which no module.cmake declares"]),
    ("a module declared in another's folder", {"mid/module.cmake": "vellumry_module(middle USES low)\n"}, 1,
     ["mid/module.cmake: declares module 'middle' outside its folder", "top uses 'mid', which no module.cmake declares",
      "mid/m.cpp: module 'mid' is declared nowhere"]),
    ("declarations that draw a cycle", {"low/module.cmake": "vellumry_module(low USES top)\n"}, 1,
     ["the declarations draw a cycle: low -> top -> low", "the declarations draw a cycle: low -> top -> mid -> low"]),
    ("an operating-system header outside the platform layer", {"mid/m.cpp": "#include <unistd.h>\n"}, 1,
     ["mid/m.cpp: <unistd.h> outside the platform layer"]),
    ("a use commented out is no use", {"mid/module.cmake": "vellumry_module(mid USES low) # USES top\n",
                                       "mid/m.cpp": '#include "top/t.hpp"\n'}, 1,
     ["mid/m.cpp: mid may not use top"]),
]

# (what the case does, the guide's text or None for none, exit status, text the output holds)
GUIDE_CASES = [
    ("the guide says what the declarations say", GUIDE, 0, ""),
    ("a row that differs", GUIDE.replace("| low |", "| low, top |"), 1,
     "mid: the guide says 'low, top', declared: low"),
    ("a row that names the same modules in another order", GUIDE.replace("| `top/` | the top | everything below |",
                                                                         "| `top/` | the top | low, mid |"), 1,
     "top: the guide says 'low, mid', declared: everything below"),
    ("a module without a row", GUIDE.replace("| `low/` | the bottom | no other module |\n", ""), 1,
     "low: no row (declared: no other module)"),
    ("a row of a module declared nowhere", GUIDE.replace("| `low/`", "| `gone/` | gone | low |\n| `low/`"), 1,
     "gone: a row in the guide, declared nowhere"),
    ("a table without its markers", GUIDE.replace(END + "\n", ""), 1, "no module table"),
    ("no guide", None, 1, "no architecture guide at"),
]

# (what the case does, the guide before --write-guide, the guide it must write): what it writes
# then passes the check.
WRITE_CASES = [
    ("a table that is right stays as it is", GUIDE, GUIDE),
    ("a drifted cell is written again, the other columns kept",
     GUIDE.replace("| the middle | low |", "| the middle | top, low |"), GUIDE),
    ("a module without a row gets one above the highest module it uses",
     GUIDE.replace("| `mid/` | the middle | low |\n", ""),
     GUIDE.replace("| `mid/` | the middle | low |", "| `mid/` | (to describe) | low |")),
    ("a row of a module declared nowhere goes", GUIDE.replace("| `low/`", "| `gone/` | gone | low |\n| `low/`"), GUIDE),
]


def make_tree(root: str, changes: dict) -> None:
    files = dict(BASE)
    files.update(changes)
    for name, text in files.items():
        if text is None:
            continue
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def run(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, LAYERING, *arguments], capture_output=True, text=True)


def main() -> int:
    failures = []
    for what, changes, status, lines in CASES:
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, changes)
            result = run(root)
            if result.returncode != status or result.stdout.splitlines() != lines:
                failures.append(f"{what}: status {result.returncode}, printed {result.stdout!r}; "
                                f"wanted status {status}, {lines!r}")
    for what, guide, status, holds in GUIDE_CASES:
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {})
            path = os.path.join(root, "ARCHITECTURE.md")
            if guide is not None:
                with open(path, "w", encoding="utf-8") as out:
                    out.write(guide)
            result = run(os.path.join(root), "--guide", path)
            if result.returncode != status or holds not in result.stdout:
                failures.append(f"{what}: status {result.returncode}, printed {result.stdout!r}; "
                                f"wanted status {status} and {holds!r}")
    for what, before, after in WRITE_CASES:
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {})
            path = os.path.join(root, "ARCHITECTURE.md")
            with open(path, "w", encoding="utf-8") as out:
                out.write(before)
            written = run(root, "--write-guide", path)
            with open(path, encoding="utf-8") as text:
                result = text.read()
            checked = run(root, "--guide", path)
            if written.returncode != 0 or result != after or checked.returncode != 0:
                failures.append(f"{what}: status {written.returncode}, wrote {result!r}; wanted {after!r}, "
                                f"then the check gave {checked.returncode}: {checked.stdout!r}")
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
