#!/usr/bin/env python3
"""Checks every C++ translation unit of the tree, and the repository's own headers they
include, with clang-tidy's readability-identifier-naming (and nothing else), as errors.

Types, enums and enum values PascalCase; functions, methods, variables, parameters and public
members camelCase; private and protected members m_ + camelCase; constants (constexpr, const
globals and class constants) PascalCase. The exceptions are the program's historical names: the
names in backquotes of the section "Names, and the historical names kept" of
docs/architecture.md, read from there, so the list and the check cannot drift apart. Qt Test's
data functions (`name_data`) and the sanitizers' hooks (`__lsan_is_turned_off`) keep the
spellings their runtimes look them up by.

The compile database comes from a CMake configure in build/tidy (no build). Generated files
(moc, rcc, the configured headers under build/) are not checked; the .moc files that tests
include are made with moc first so that every translation unit parses.

Parsing every unit takes clang-tidy minutes, so each unit's findings are kept in
$XDG_CACHE_HOME/trellion/names under the hash of what clang-tidy would read: the unit after the
preprocessor (every header it includes, with the tree's own path taken out so that two clones
share it), the rules, and clang-tidy's version. A unit is checked again only when that changes.
"""
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "tidy"
NAMES_DOC = ROOT / "docs" / "architecture.md"
NAMES_HEADING = "## Names, and the historical names kept"
CACHE = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "trellion" / "names"
CACHE_DAYS = 30


def historical_names():
    text = NAMES_DOC.read_text(encoding="utf-8")
    start = text.find(NAMES_HEADING)
    if start < 0:
        sys.exit(f"names: no section '{NAMES_HEADING}' in {NAMES_DOC.relative_to(ROOT)}")
    section = text[start + len(NAMES_HEADING):]
    end = section.find("\n## ")
    section = section if end < 0 else section[:end]
    names = set()
    for quoted in re.findall(r"`([^`]+)`", section):
        for part in quoted.split("::"):
            if re.fullmatch(r"[A-Z][A-Za-z0-9]*", part):
                names.add(part)
    if not names:
        sys.exit("names: the historical names' section lists no name")
    return sorted(names)


def tidy_config(names):
    allowed = "^(" + "|".join(names) + ")$"
    options = {
        "ClassCase": "CamelCase",
        "StructCase": "CamelCase",
        "UnionCase": "CamelCase",
        "EnumCase": "CamelCase",
        "EnumConstantCase": "CamelCase",
        "TypeAliasCase": "CamelCase",
        "TypedefCase": "CamelCase",
        "FunctionCase": "camelBack",
        # ... and the hooks a runtime looks up by their reserved names (__lsan_is_turned_off).
        "FunctionIgnoredRegexp": allowed + "|^__[a-z_]+$",
        "MethodCase": "camelBack",
        "MethodIgnoredRegexp": allowed + "|^[a-z][A-Za-z0-9]*_data$",
        "ParameterCase": "camelBack",
        "VariableCase": "camelBack",
        "PublicMemberCase": "camelBack",
        "PublicMemberIgnoredRegexp": allowed,
        "PrivateMemberCase": "camelBack",
        "PrivateMemberPrefix": "m_",
        "ProtectedMemberCase": "camelBack",
        "ProtectedMemberPrefix": "m_",
        "ConstexprVariableCase": "CamelCase",
        "GlobalConstantCase": "CamelCase",
        "ClassConstantCase": "CamelCase",
    }
    return json.dumps({
        "Checks": "-*,readability-identifier-naming",
        "WarningsAsErrors": "readability-identifier-naming",
        "CheckOptions": [
            {"key": "readability-identifier-naming." + key, "value": value}
            for key, value in options.items()
        ],
    })


def configure():
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja",
                    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    return json.loads((BUILD / "compile_commands.json").read_text())


def make_included_mocs(entries):
    """Makes the X.moc files sources include, where their build would put them."""
    libexecs = subprocess.run(["qtpaths6", "--query", "QT_HOST_LIBEXECS"], check=True,
                              capture_output=True, text=True).stdout.strip()
    moc = os.path.join(libexecs, "moc")
    for entry in entries:
        source = Path(entry["file"])
        if BUILD in source.parents:
            continue
        included = re.findall(r'^#include "([^"/]+\.moc)"', source.read_text(encoding="utf-8"),
                              re.M)
        if not included:
            continue
        args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        flags = [a for a in args if a.startswith(("-I", "-D"))]
        autogen = [a[2:] for a in args if a.startswith("-I") and a.endswith("_autogen/include")]
        for name in included:
            target = Path(autogen[0] if autogen else BUILD / "mocs") / name
            target.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run([moc, *flags, str(source), "-o", str(target)], check=True)


def arguments(entry):
    return shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])


def tidy_version():
    return subprocess.run(["clang-tidy", "--version"], check=True, capture_output=True,
                          text=True).stdout


def unit_key(entry, own, config, version):
    """Hash of everything clang-tidy reads for this unit, or None when it cannot preprocess."""
    args = arguments(entry)
    command = [args[0], "-E"]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c":
            command.append(arg)
    run = subprocess.run(command, cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        return None
    digest = hashlib.sha256()
    parts = (version, config, own.replace(re.escape(str(ROOT)), ""),
             entry["file"].replace(str(ROOT), ""))
    for part in [p.encode() for p in parts] + [run.stdout.replace(str(ROOT).encode(), b"@ROOT@")]:
        digest.update(len(part).to_bytes(8, "little"))
        digest.update(part)
    return digest.hexdigest()


def check_unit(entry, own, config, version):
    """clang-tidy's output for one unit, from the cache when nothing it reads has changed."""
    key = unit_key(entry, own, config, version)
    stored = CACHE / key if key else None
    if stored and stored.exists():
        stored.touch()
        return True, stored.read_text(encoding="utf-8").replace("@ROOT@", str(ROOT)), False
    run = subprocess.run(
        ["clang-tidy", "-p", str(BUILD), "-quiet", "-header-filter", own, "-config", config,
         entry["file"]], cwd=ROOT, capture_output=True, text=True)
    output = re.sub(r"\x1b\[[0-9;]*m", "", run.stdout + run.stderr)
    findings = re.search(r"^/\S+?:\d+:\d+: (error|warning): ", output, re.M)
    if run.returncode != 0 and not findings:
        return False, output, True
    # Only a clean unit or one with findings is kept; a crash is retried next time.
    if stored:
        CACHE.mkdir(parents=True, exist_ok=True)
        partial = stored.with_suffix(".part")
        partial.write_text(output.replace(str(ROOT), "@ROOT@"), encoding="utf-8")
        partial.replace(stored)
    return True, output, True


def prune_cache():
    if not CACHE.is_dir():
        return
    oldest = time.time() - CACHE_DAYS * 86400
    for stored in CACHE.iterdir():
        if stored.stat().st_mtime < oldest:
            stored.unlink(missing_ok=True)


def main():
    names = historical_names()
    entries = configure()
    make_included_mocs(entries)
    folders = sorted({p.split("/")[0] for p in subprocess.run(
        ["git", "ls-files", "*.cpp", "*.h"], cwd=ROOT, check=True, capture_output=True,
        text=True).stdout.split() if "/" in p})
    own = "^" + re.escape(str(ROOT)) + "/(" + "|".join(map(re.escape, folders)) + ")/"
    config = tidy_config(names)
    units = [e for e in entries if re.match(own + r".*\.cpp$", e["file"])]
    version = tidy_version()
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda e: check_unit(e, own, config, version), units))
    prune_cache()
    failed = [output for ok, output, _parsed in results if not ok]
    output = "\n".join(output for _ok, output, _parsed in results)
    parsed = sum(1 for _ok, _output, was_parsed in results if was_parsed)

    # Each finding once (a header's comes from every unit that includes it), with its lines.
    findings = {}
    current = None
    for line in output.splitlines():
        match = re.match(r"^(/\S+?):(\d+):(\d+): (error|warning): (.*)$", line)
        if match:
            path = os.path.relpath(match.group(1), ROOT)
            key = (path, int(match.group(2)), int(match.group(3)), match.group(5))
            current = findings.setdefault(key, []) if key not in findings else None
            continue
        if current is not None and re.match(r"^\s", line):
            current.append(line)
        else:
            current = None
    if not findings and failed:
        print("\n".join(failed), file=sys.stderr)
        sys.exit("names: clang-tidy failed")
    for (path, line, column, message), context in sorted(findings.items()):
        print(f"{path}:{line}:{column}: error: {message}")
        for text in context[:2]:
            print(text)
    if findings:
        per_folder = {}
        for (path, *_rest) in findings:
            per_folder[path.split("/")[0]] = per_folder.get(path.split("/")[0], 0) + 1
        summary = ", ".join(f"{folder}/ {count}" for folder, count in sorted(per_folder.items()))
        print(f"names: {len(findings)} names break the naming rules ({summary}); the program's "
              f"historical names are listed in docs/architecture.md", file=sys.stderr)
        sys.exit(1)
    print(f"names: {len(units)} translation units follow the naming rules "
          f"({len(names)} historical names kept; {parsed} parsed, the rest unchanged since a "
          f"check in {CACHE})")


if __name__ == "__main__":
    main()
