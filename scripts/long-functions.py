#!/usr/bin/env python3
"""Functions of app/ and cmd/ longer than a limit, at a revision.

A function here is a line at column 0 that ends a signature with "{" and
runs to the next "}" at column 0; lines are counted from the signature to
that brace. A heuristic for a reader's overview, not a parser.

  scripts/long-functions.py [REV] [LIMIT]     (default HEAD 80)
"""
import re
import subprocess
import sys

rev = sys.argv[1] if len(sys.argv) > 1 else "HEAD"
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 80
names = subprocess.run(["git", "ls-tree", "-r", "--name-only", rev],
                       capture_output=True, text=True, check=True).stdout.split()
start = re.compile(r"^[A-Za-z_].*\)\s*(const)?\s*(noexcept)?\s*(override)?\s*\{\s*$")
found = []
for name in names:
    if not (name.startswith(("app/", "cmd/")) and name.endswith(".cpp")):
        continue
    lines = subprocess.run(["git", "show", f"{rev}:{name}"], capture_output=True,
                           text=True, check=True).stdout.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if start.match(line) and not line.startswith(("namespace", "struct", "class", "enum", "union")):
            j = i + 1
            while j < len(lines) and lines[j] != "}":
                j += 1
            if j - i + 1 > limit:
                found.append((j - i + 1, name, re.sub(r"\s*\{\s*$", "", line)[:100]))
            i = j + 1
        else:
            i += 1
for n, name, signature in sorted(found, reverse=True):
    print(f"{n:4d} {name}: {signature}")
