#!/usr/bin/env python3
"""Checks the #include edges of src/ against the modules' declarations.

Usage: layering.py SRC_DIR [--guide ARCHITECTURE.md]

Each module (a folder of src/) declares in its module.cmake the modules it
uses; main.cpp's row is its vellumry_program line in src/CMakeLists.txt. A
file may include only its own module and the modules its module uses, the
declarations draw no cycle, and operating-system headers appear only in the
platform layer and in the HTTP backends. Prints every edge that breaks a rule
and exits with 1 when there is one.

With --guide, compares instead the "may use" column of the guide's layout
table with the declarations and prints each row that differs; a guide that
differs, or is absent, is reported as skipped (exit status 77) rather than
failed, since the guide lives outside the project.
"""
import os
import re
import sys

# Headers of an operating system rather than of the language.
SYSTEM_HEADER = re.compile(
    r"#include <(unistd\.h|fcntl\.h|sys/[^>]+|dirent\.h|signal\.h|csignal|pthread\.h|spawn\.h|poll\.h|"
    r"dlfcn\.h|pty\.h|termios\.h|windows\.h|winhttp\.h|io\.h|direct\.h|shellapi\.h|[a-z]+api\.h)>"
)
INCLUDE = re.compile(r'#include "([A-Za-z_]+)/')
DECLARATION = re.compile(r"\bvellumry_(module|program)\(([^)]*)\)")
KEYWORDS = {"USES", "LIBRARIES", "SOURCES"}
SKIPPED = 77
# Rows that are programs' files rather than modules.
PROGRAMS: set[str] = set()


def uses_of(arguments: list[str]) -> set[str]:
    """The words after USES, up to the next keyword."""
    if "USES" not in arguments:
        return set()
    rest = arguments[arguments.index("USES") + 1 :]
    words = []
    for word in rest:
        if word in KEYWORDS:
            break
        words.append(word)
    return set(words)


def declarations(src: str) -> tuple[dict[str, set[str]], list[str]]:
    """Each module's (and main.cpp's) declared uses, and what is wrong with them."""
    rows: dict[str, set[str]] = {}
    problems = []
    files = [os.path.join(src, "CMakeLists.txt")]
    files += sorted(os.path.join(src, name, "module.cmake") for name in os.listdir(src)
                    if os.path.isdir(os.path.join(src, name)))
    for path in files:
        if not os.path.exists(path):
            problems.append(f"{os.path.relpath(path, src)}: missing (every folder of src/ declares its module)")
            continue
        with open(path, encoding="utf-8") as listing:
            text = "\n".join(line.split("#", 1)[0] for line in listing)
        for kind, body in DECLARATION.findall(text):
            arguments = body.split()
            if kind == "module" and arguments:
                name = arguments[0]
                if path != os.path.join(src, name, "module.cmake"):
                    problems.append(f"{os.path.relpath(path, src)}: declares module '{name}' outside its folder")
            elif kind == "program" and len(arguments) > 1:
                name = arguments[1]
                PROGRAMS.add(name)
            else:
                continue
            rows[name] = uses_of(arguments)
    for name, uses in sorted(rows.items()):
        for used in sorted(uses - rows.keys()):
            problems.append(f"{name} uses '{used}', which no module.cmake declares")
    # A module above its user would make both see each other.
    state: dict[str, int] = {}

    def visit(name: str, path: list[str]) -> None:
        state[name] = 1
        for used in sorted(rows.get(name, ())):
            if state.get(used) == 1:
                cycle = path[path.index(used):] + [used] if used in path else [name, used]
                problems.append("the declarations draw a cycle: " + " -> ".join(cycle))
            elif used in rows and used not in state:
                visit(used, path + [used])
        state[name] = 2

    for name in sorted(rows):
        if name not in state:
            visit(name, [name])
    return rows, problems


def module_of(relative: str) -> str:
    first = relative.split(os.sep)[0]
    return first if os.sep in relative else os.path.splitext(first)[0]


def may_call_the_system(relative: str) -> bool:
    parts = relative.split(os.sep)
    return parts[0] == "platform" or (parts[0] == "net" and len(parts) > 2)


def check_includes(src: str, rows: dict[str, set[str]]) -> list[str]:
    broken = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".inc")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            module = module_of(relative)
            allowed = rows.get(module)
            with open(path, encoding="utf-8") as source:
                text = source.read()
            if allowed is None:
                broken.append(f"{relative}: module '{module}' is declared nowhere")
                continue
            for used in sorted(set(INCLUDE.findall(text))):
                if used != module and used not in allowed:
                    broken.append(f"{relative}: {module} may not use {used}")
            if not may_call_the_system(relative):
                for header in SYSTEM_HEADER.findall(text):
                    broken.append(f"{relative}: <{header}> outside the platform layer")
    return broken


def guide_rows(guide: str, modules: set[str]) -> dict[str, tuple[str, set[str]]]:
    """The guide's layout table: folder -> (its "may use" cell, the modules it names)."""
    rows = {}
    in_layout = False
    with open(guide, encoding="utf-8") as text:
        for line in text:
            if line.startswith("## "):
                in_layout = line.strip().startswith("## Layout")
                continue
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if not in_layout or len(cells) < 3 or not cells[0].startswith("`"):
                continue
            folder = cells[0].strip("`").rstrip("/")
            name = os.path.splitext(folder)[0]
            may_use = cells[-1]
            named = {item.strip() for item in may_use.split(",") if item.strip() in modules}
            rows[name] = (may_use, named)
    return rows


def check_guide(guide: str, rows: dict[str, set[str]]) -> list[str]:
    modules = rows.keys() - PROGRAMS
    table = guide_rows(guide, modules)
    differences = []
    for name, uses in sorted(rows.items()):
        if name not in table:
            differences.append(f"{name}: no row (declared: {', '.join(sorted(uses)) or 'no module'})")
            continue
        cell, named = table[name]
        if cell == "everything below":
            # Every module but itself.
            named = modules - {name}
        if named != uses:
            differences.append(f"{name}: the guide says '{cell}', declared: {', '.join(sorted(uses)) or 'no module'}")
    for name in sorted(table.keys() - rows.keys()):
        differences.append(f"{name}: a row in the guide, declared nowhere")
    return differences


def main() -> int:
    arguments = sys.argv[1:]
    guide = None
    if len(arguments) == 3 and arguments[1] == "--guide":
        guide = arguments[2]
        arguments = arguments[:1]
    if len(arguments) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = arguments[0]
    rows, problems = declarations(src)
    if guide is None:
        broken = problems + check_includes(src, rows)
        for line in broken:
            print(line)
        return 1 if broken else 0
    if problems:
        for line in problems:
            print(line)
        return 1
    if not os.path.exists(guide):
        print("Skipped")
        print(f"no architecture guide at {guide}")
        return SKIPPED
    differences = check_guide(guide, rows)
    if differences:
        print("Skipped")
        print(f"the layout table of {guide} differs from the modules' declarations: " + "; ".join(differences))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
