#!/usr/bin/env python3
"""Functions of app/ and cmd/ longer than a limit, at a revision.

A function here is a signature that starts at column 0 (on one line or
several, after a template line or not) and ends with "{", and runs to the
next "}" at column 0; lines are counted from the signature's first line to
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
# A signature may run over several lines (and follow a template line); it
# ends at the line ending "{" after its closing parenthesis.
head = re.compile(r"^[A-Za-z_]")
ends = re.compile(r"\)\s*(const)?\s*(noexcept)?\s*(override)?\s*(->\s*[^{;]+)?\{\s*$")
not_functions = ("namespace", "struct", "class", "enum", "union", "using", "typedef", "extern")
found = []
for name in names:
    if not (name.startswith(("app/", "cmd/")) and name.endswith(".cpp")):
        continue
    lines = subprocess.run(["git", "show", f"{rev}:{name}"], capture_output=True,
                           text=True, check=True).stdout.split("\n")
    i = 0
    while i < len(lines):
        signature = None
        if head.match(lines[i]) and not lines[i].startswith(not_functions):
            text = ""
            for k in range(i, min(i + 12, len(lines))):
                text += " " + lines[k].strip()
                if lines[k].rstrip().endswith("{"):
                    words = re.sub(r"^\s*template\s*<[^>]*>\s*", "", text).split()
                    # "=" before the parameters: a variable, such as a long string.
                    variable = "=" in text.split("(", 1)[0]
                    if ends.search(text) and words and words[0] not in not_functions and not variable:
                        signature = (k, text)
                    break
                if lines[k].rstrip().endswith((";", "}")) or not lines[k].strip():
                    break
        if signature is None:
            i += 1
            continue
        j = signature[0] + 1
        while j < len(lines) and lines[j] != "}":
            j += 1
        if j - i + 1 > limit:
            found.append((j - i + 1, name, re.sub(r"\s*\{\s*$", "", signature[1].strip())[:100]))
        i = j + 1
for n, name, signature in sorted(found, reverse=True):
    print(f"{n:4d} {name}: {signature}")
