#!/usr/bin/env python3
"""Counts the includes that point up the engine's floors.

The floors, bottom up (the README's "Layers"): a file under src/<folder>/ may include headers of its own
floor and of the floors below it, never of a floor above. Every `#include "<folder>/..."` across src/ is
checked against this order; each one that points up is printed with its file and line, then the total.
The exit status is 1 when any include points up, and 2 when a folder under src/ has no floor.

    scripts/count-upward-includes.py [source root, default: src/ beside this script]
"""
import os
import re
import sys

FLOORS = [
    ["core"],
    ["input"],
    ["formats"],
    ["materials"],
    ["geometry"],
    ["records"],
    ["physics", "beam", "output"],
    ["tracking", "radiobiology"],
    ["setup"],
    ["plugins"],
    ["app"],
]
FLOOR_OF = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
# The input language's string and file helpers belong to the ground floor although they live in input/.
GROUND_FLOOR_FILES = {"input/string_tools.h", "input/string_tools.cpp", "input/line_readers.h",
                      "input/line_readers.cpp", "input/file_reading.h", "input/file_reading.cpp",
                      "input/known_symbols.h", "input/known_symbols.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([A-Za-z0-9_]+)/[^"]*)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".def")


def floor_of(path):
    """The floor of a file given as <folder>/<name> (relative to the source root)."""
    path = path.replace(os.sep, "/")
    if path in GROUND_FLOOR_FILES:
        return 0
    return FLOOR_OF[path.split("/", 1)[0]]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    root = os.path.normpath(root)
    unknown = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)) and d not in FLOOR_OF)
    if unknown:
        print("folders under %s with no floor: %s" % (root, ", ".join(unknown)))
        return 2
    upward = 0
    for folder in sorted(FLOOR_OF):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(2) not in FLOOR_OF:
                            continue
                        target = m.group(2)
                        if floor_of(m.group(1)) > floor_of(os.path.relpath(path, root)):
                            upward += 1
                            print("%s:%d: %s -> %s: %s" % (os.path.relpath(path, os.path.dirname(root)), number,
                                                         folder, target, line.strip()))
    print("upward includes: %d" % upward)
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
