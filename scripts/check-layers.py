#!/usr/bin/env python3
"""Fails when an include under src/ points the wrong way between the four libraries.

core (plain C++ and libcurl) includes nothing of Qt, engine, gui or cli; engine (QtCore) includes
nothing of gui or cli; cli includes nothing of gui; gui includes nothing of cli. Prints every
offending line and exits 1, or exits 0 when there is none.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Library -> what its files may not include: project folders, and whether Qt is allowed at all.
FORBIDDEN = {
    "core": ({"engine", "gui", "cli"}, True),
    "engine": ({"gui", "cli"}, False),
    "cli": ({"gui"}, False),
    "gui": ({"cli"}, False),
}
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt[A-Za-z]*/|^q[a-z]+\.h$")


def offences():
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        layer = path.relative_to(ROOT).parts[0]
        if layer not in FORBIDDEN:
            yield f"{path}: a file outside the four library folders"
            continue
        folders, noQt = FORBIDDEN[layer]
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, name = match.groups()
            top = name.split("/")[0]
            if bracket == '"' and top in folders:
                yield f"{path}:{number}: {layer} includes {name}"
            elif bracket == "<" and noQt and QT_HEADER.match(name):
                yield f"{path}:{number}: {layer} includes the Qt header {name}"


def main():
    found = list(offences())
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) cross the layers the wrong way", file=sys.stderr)
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
