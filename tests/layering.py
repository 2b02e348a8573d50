#!/usr/bin/env python3
"""Checks the #include edges of src/ against the modules' declarations.

Usage: layering.py SRC_DIR [--guide ARCHITECTURE.md | --write-guide ARCHITECTURE.md]

Each module (a folder of src/) declares in its module.cmake the modules it
uses; main.cpp's row is its vellumry_program line in src/CMakeLists.txt. A
file may include only its own module and the modules its module uses, the
declarations draw no cycle, and operating-system headers appear only in the
platform layer and in the HTTP backends. Prints every edge that breaks a rule
and exits with 1 when there is one.

With --guide, compares instead the guide's module table (the lines between
the two marker comments) with the declarations: every module has a row and
its "may use" cell is what --write-guide writes. Prints each row that differs
and exits with 1 when one does. --write-guide rewrites that column from the
declarations, keeping what the other columns say; a module without a row
gets one above the highest module it uses, a row of a module declared
nowhere goes.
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
# The guide's module table lies between these two lines.
TABLE_BEGIN = "<!-- module table: the \"may use\" column is written by tests/layering.py from src/*/module.cmake -->"
TABLE_END = "<!-- end of the module table -->"
# Rows that are programs' files rather than modules.
PROGRAMS: set[str] = set()
# Each row's uses in the order its declaration gives them, for the guide.
DECLARED_ORDER: dict[str, list[str]] = {}


def uses_of(arguments: list[str]) -> list[str]:
    """The words after USES, up to the next keyword."""
    if "USES" not in arguments:
        return []
    rest = arguments[arguments.index("USES") + 1 :]
    words = []
    for word in rest:
        if word in KEYWORDS:
            break
        words.append(word)
    return words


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
            DECLARED_ORDER[name] = uses_of(arguments)
            rows[name] = set(DECLARED_ORDER[name])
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


def may_use_cell(name: str, rows: dict[str, set[str]]) -> str:
    """What the guide's "may use" column says for a row."""
    modules = rows.keys() - PROGRAMS
    if name not in PROGRAMS and len(rows[name]) > 1 and rows[name] == modules - {name}:
        return "everything below"
    return ", ".join(DECLARED_ORDER.get(name, sorted(rows[name]))) or "no other module"


def row_name(folder_cell: str) -> str:
    """`cli/` names the module cli, `main.cpp` the program main."""
    return os.path.splitext(folder_cell.strip().strip("`").rstrip("/"))[0]


def split_row(line: str) -> list[str]:
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def read_table(guide: str) -> tuple[list[str], int, int, str | None]:
    """The guide's lines, where its table's lines start and end, and what is wrong."""
    with open(guide, encoding="utf-8") as text:
        lines = text.read().splitlines()
    try:
        begin = lines.index(TABLE_BEGIN) + 1
        end = lines.index(TABLE_END, begin)
    except ValueError:
        return lines, 0, 0, f"{guide}: no module table (the lines between '{TABLE_BEGIN}' and '{TABLE_END}')"
    return lines, begin, end, None


def table_rows(lines: list[str]) -> list[tuple[str, list[str]]]:
    """The table's rows of modules: (name, cells), in the guide's order."""
    rows = []
    for line in lines:
        cells = split_row(line)
        if len(cells) >= 3 and cells[0].startswith("`"):
            rows.append((row_name(cells[0]), cells))
    return rows


def check_guide(guide: str, rows: dict[str, set[str]]) -> list[str]:
    lines, begin, end, problem = read_table(guide)
    if problem:
        return [problem]
    table = dict(table_rows(lines[begin:end]))
    differences = []
    for name in sorted(rows):
        wanted = may_use_cell(name, rows)
        if name not in table:
            differences.append(f"{name}: no row (declared: {wanted})")
        elif table[name][-1] != wanted:
            differences.append(f"{name}: the guide says '{table[name][-1]}', declared: {wanted}")
    for name in sorted(table.keys() - rows.keys()):
        differences.append(f"{name}: a row in the guide, declared nowhere")
    return differences


def below(name: str, rows: dict[str, set[str]]) -> set[str]:
    """Every module a row reaches through its uses."""
    reached, pending = set(), list(rows.get(name, ()))
    while pending:
        used = pending.pop()
        if used not in reached:
            reached.add(used)
            pending.extend(rows.get(used, ()))
    return reached


def write_guide(guide: str, rows: dict[str, set[str]]) -> str | None:
    lines, begin, end, problem = read_table(guide)
    if problem:
        return problem
    table = []
    for line in lines[begin:end]:
        cells = split_row(line)
        if len(cells) >= 3 and cells[0].startswith("`"):
            name = row_name(cells[0])
            if name not in rows:
                continue
            line = "| " + " | ".join(cells[:-1] + [may_use_cell(name, rows)]) + " |"
            table.append((name, line))
        else:
            table.append((None, line))
    present = {name for name, _ in table}
    for name in sorted(rows.keys() - present):
        folder = f"`{name}.cpp`" if name in PROGRAMS else f"`{name}/`"
        line = f"| {folder} | (to describe) | {may_use_cell(name, rows)} |"
        reached = below(name, rows)
        at = next((i for i, (other, _) in enumerate(table) if other in reached), len(table))
        table.insert(at, (name, line))
    lines[begin:end] = [line for _, line in table]
    with open(guide, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return None


def main() -> int:
    arguments = sys.argv[1:]
    guide = mode = None
    if len(arguments) == 3 and arguments[1] in ("--guide", "--write-guide"):
        mode, guide = arguments[1], arguments[2]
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
        print(f"no architecture guide at {guide}")
        return 1
    if mode == "--write-guide":
        problem = write_guide(guide, rows)
        if problem:
            print(problem)
            return 1
        return 0
    differences = check_guide(guide, rows)
    if differences:
        print(f"the module table of {guide} differs from the modules' declarations "
              f"(tests/layering.py src --write-guide {os.path.basename(guide)} rewrites it):")
        for line in differences:
            print("  " + line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
