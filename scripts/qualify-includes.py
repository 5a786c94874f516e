#!/usr/bin/env python3
"""Writes every project include as a path from the repository root.

    #include "FileIO.h"        in slave/clsPrinter.cpp  becomes
    #include "slave/FileIO.h"

The build puts only the repository root on the include path, so a bare name
no longer compiles; run this on new or merged files to qualify them. A bare
name is looked up among the tracked headers: the one header of that name,
or, where several share it, the one in the including file's folder, the
folder above it (a tests/ folder's parent) or shared/, in that order.

Usage: scripts/qualify-includes.py [--check] [file ...]
  With no files, every tracked C++ file. --check changes nothing and exits
  with 1 when some include is not yet written as a path from the root.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def tracked():
    out = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True, check=True)
    return [p for p in out.stdout.splitlines() if p.endswith(SOURCES)]


def header_index(files):
    index = {}
    for path in files:
        if path.endswith((".h", ".hpp")):
            index.setdefault(os.path.basename(path), []).append(path)
    return index


def qualify(name, including, index):
    """The root-relative path for `name` included from `including`, or None."""
    if os.path.isfile(os.path.join(ROOT, name)) and "/" in name and not name.startswith("."):
        return name
    here = os.path.dirname(including)
    beside = os.path.normpath(os.path.join(here, name))
    if os.path.isfile(os.path.join(ROOT, beside)):
        return beside
    candidates = index.get(os.path.basename(name), [])
    if len(candidates) == 1:
        return candidates[0]
    for folder in (here, os.path.dirname(here), "shared"):
        for c in candidates:
            if os.path.dirname(c) == folder:
                return c
    return None


def main(argv):
    check = "--check" in argv
    files = [a for a in argv if a != "--check"] or tracked()
    index = header_index(tracked())
    unqualified = []
    unknown = []
    for path in files:
        full = os.path.join(ROOT, path)
        with open(full, encoding="utf-8") as f:
            text = f.read()

        def replace(m):
            name = m.group(2)
            target = qualify(name, path, index)
            if target is None:
                unknown.append(f"{path}: {name}")
                return m.group(0)
            if target != name:
                unqualified.append(f"{path}: {name} -> {target}")
            return f'{m.group(1)}"{target}"'

        new = INCLUDE.sub(replace, text)
        if new != text and not check:
            with open(full, "w", encoding="utf-8") as f:
                f.write(new)
    for line in unknown:
        print(f"not a project header: {line}", file=sys.stderr)
    if check and unqualified:
        print("includes not written from the repository root:", file=sys.stderr)
        for line in unqualified:
            print(f"  {line}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
