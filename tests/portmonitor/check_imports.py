#!/usr/bin/env python3
"""Checks a 32-bit library built here, which cannot run here.

Its import table (objdump -p) may name only functions of the list file:
Windows 98 has them, so the library loads there; with --nt the library may
also import the list's UTF-16 functions, which every NT has. The library
exports its one entry undecorated: a port monitor InitializeMonitorEx (9x)
or InitializePrintMonitor (--nt), another library the entry given with
--entry.

usage: check_imports.py OBJDUMP LIBRARY LISTFILE [--nt] [--entry NAME]
"""
import re
import subprocess
import sys


def read_list(path, nt):
    allowed = set()
    section = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"\[(.+)\]", line)
            if m:
                section = m.group(1)
                continue
            if section == "NT":
                if nt:
                    dll, name = line.split()
                    allowed.add((dll.lower(), name))
            elif section:
                allowed.add((section.lower(), line))
    return allowed


def read_library(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    imports, exports = set(), []
    dll = None
    in_exports = False
    for line in out.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        if "[Ordinal/Name Pointer] Table" in line:
            in_exports = True
            continue
        if in_exports:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if m:
                exports.append(m.group(1))
                continue
            if line.strip():
                in_exports = False
        m = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if dll and m:
            imports.add((dll, m.group(1)))
        elif dll and not line.strip():
            pass
    return imports, exports


def main():
    args = sys.argv[1:]
    nt = "--nt" in args
    if nt:
        args.remove("--nt")
    entry = None
    if "--entry" in args:
        at = args.index("--entry")
        if at + 1 >= len(args):
            print(__doc__)
            return 2
        entry = args[at + 1]
        del args[at:at + 2]
    if len(args) != 3:
        print(__doc__)
        return 2
    objdump, library, listfile = args
    allowed = read_list(listfile, nt)
    imports, exports = read_library(objdump, library)
    problems = []
    if not imports:
        problems.append("no imports read: not a library?")
    for dll, name in sorted(imports - allowed):
        problems.append(f"imports {dll} {name}, which the list does not have")
    if entry is None:
        entry = "InitializePrintMonitor" if nt else "InitializeMonitorEx"
    if exports != [entry]:
        problems.append(f"exports {exports}, expected [{entry!r}]")
    for p in problems:
        print(f"{library}: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
