#!/usr/bin/env python3
"""Checks tracked text files against the rules of .editorconfig that matter here:
UTF-8, LF line ends, a final newline, no trailing blanks (except Markdown), spaces not tabs."""
import subprocess
import sys

SKIP_PREFIXES = ("tests/golden/", "tests/fixtures/")
BINARY_SUFFIXES = (".png", ".bmp", ".dib", ".ico", ".svgz", ".bin", ".pcap")
TAB_OK = ("Makefile", "debian/rules")  # makefiles: recipes start with a tab

files = subprocess.run(["git", "ls-files"], capture_output=True, text=True, check=True).stdout.split()
problems = []
for path in files:
    if path.startswith(SKIP_PREFIXES) or path.endswith(BINARY_SUFFIXES):
        continue
    with open(path, "rb") as handle:
        data = handle.read()
    if not data or b"\0" in data:
        continue  # empty or binary
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        problems.append(f"{path}: not UTF-8")
        continue
    if "\r" in text:
        problems.append(f"{path}: CR line ends")
    if not text.endswith("\n"):
        problems.append(f"{path}: no final newline")
    for number, line in enumerate(text.split("\n"), 1):
        if line != line.rstrip() and not path.endswith(".md"):
            problems.append(f"{path}:{number}: trailing blanks")
            break
        if "\t" in line and not path.endswith(TAB_OK) and not path.endswith((".tsv",)):
            problems.append(f"{path}:{number}: tab character")
            break

for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
