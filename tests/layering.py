#!/usr/bin/env python3
"""Checks the #include edges of src/ against the layers the project draws.

Usage: layering.py SRC_DIR

Each module (a folder of src/, or main.cpp and docs.cpp) may include only the
modules its row below allows; operating-system headers appear only in the
platform layer and in the HTTP backends. Prints every edge that breaks a rule
and exits with 1 when there is one.
"""
import os
import re
import sys

# module: the modules it may use (the layout table of the architecture guide).
ALLOWED = {
    "main": {"app", "cli", "platform"},
    "docs": {"cli"},
    "app": {"docset", "chm", "library", "pipeline", "content", "css", "markdown", "images", "cli", "converter", "html", "encoding", "net", "url", "platform", "util"},
    "cli": {"css", "platform", "util"},
    "pipeline": {"content", "css", "converter", "markdown", "html", "url", "encoding", "platform", "util"},
    "library": {"pipeline", "content", "css", "converter", "markdown", "html", "url", "encoding", "platform", "util"},
    "html": {"util"},
    "css": {"html", "util"},
    "content": {"css", "html", "util"},
    "converter": {"markdown", "html", "url", "platform", "util"},
    "markdown": {"util"},
    "url": {"util"},
    "encoding": {"util"},
    "net": {"url", "encoding", "platform", "util"},
    "images": {"markdown", "html", "url", "net", "platform", "util"},
    "docset": {"pipeline", "converter", "markdown", "html", "url", "images", "platform", "util"},
    "chm": {"docset", "pipeline", "content", "css", "converter", "markdown", "html", "url", "encoding", "images", "platform", "util"},
    "platform": {"util"},
    "util": set(),
}

# Headers of an operating system rather than of the language.
SYSTEM_HEADER = re.compile(
    r"#include <(unistd\.h|fcntl\.h|sys/[^>]+|dirent\.h|signal\.h|csignal|pthread\.h|spawn\.h|poll\.h|"
    r"dlfcn\.h|pty\.h|termios\.h|windows\.h|winhttp\.h|io\.h|direct\.h|shellapi\.h|[a-z]+api\.h)>"
)
INCLUDE = re.compile(r'#include "([A-Za-z_]+)/')


def module_of(relative: str) -> str:
    first = relative.split(os.sep)[0]
    return first if os.sep in relative else os.path.splitext(first)[0]


def may_call_the_system(relative: str) -> bool:
    parts = relative.split(os.sep)
    return parts[0] == "platform" or (parts[0] == "net" and len(parts) > 2)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = sys.argv[1]
    broken = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".inc")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            module = module_of(relative)
            allowed = ALLOWED.get(module)
            with open(path, encoding="utf-8") as source:
                text = source.read()
            if allowed is None:
                broken.append(f"{relative}: module '{module}' has no row in the layering table")
                continue
            for used in sorted(set(INCLUDE.findall(text))):
                if used != module and used not in allowed:
                    broken.append(f"{relative}: {module} may not use {used}")
            if not may_call_the_system(relative):
                for header in SYSTEM_HEADER.findall(text):
                    broken.append(f"{relative}: <{header}> outside the platform layer")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
