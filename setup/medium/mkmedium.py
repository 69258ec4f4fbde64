#!/usr/bin/env python3
"""Lays out the install medium: the files a new user starts setup from, and
setup.fil, the archive of everything the copy step puts into the install
folder.

  mkmedium.py OUT [--medium FILE]... [--fil FILE]... [--fil-tree NAME=DIR]...
              [--drivers DIR]

--medium   a file copied onto the medium under its own name
--fil      a file stored in setup.fil's top folder under its own name
--fil-tree every file below DIR stored under NAME/ (a folder of the
           program folder, e.g. Demo)
--drivers  a folder of fax printer driver files, each stored in setup.fil's
           top folder (optional: the driver files are not built here)

OUT is emptied first, so a file dropped from the lists leaves the medium.
Members are written in a fixed order (the order given, trees sorted) with a
fixed time stamp, so the same inputs give the same archive."""
import argparse
import os
import shutil
import sys
import zipfile

STAMP = (2026, 1, 1, 0, 0, 0)


def add(archive, path, name, seen):
    key = name.lower()
    if key in seen:
        sys.exit(f"mkmedium: {name} given twice ({seen[key]} and {path})")
    seen[key] = path
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    with open(path, "rb") as f:
        archive.writestr(info, f.read())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--medium", action="append", default=[])
    p.add_argument("--fil", action="append", default=[])
    p.add_argument("--fil-tree", action="append", default=[])
    p.add_argument("--drivers", default="")
    a = p.parse_args()

    if os.path.isdir(a.out):
        shutil.rmtree(a.out)
    os.makedirs(a.out)
    for f in a.medium:
        shutil.copyfile(f, os.path.join(a.out, os.path.basename(f)))

    seen = {}
    target = os.path.join(a.out, "setup.fil")
    with zipfile.ZipFile(target + ".part", "w") as archive:
        for f in a.fil:
            add(archive, f, os.path.basename(f), seen)
        for entry in a.fil_tree:
            name, _, folder = entry.partition("=")
            for root, dirs, files in os.walk(folder):
                dirs.sort()
                for f in sorted(files):
                    path = os.path.join(root, f)
                    rel = os.path.relpath(path, folder).replace(os.sep, "/")
                    add(archive, path, f"{name}/{rel}", seen)
        if a.drivers:
            if not os.path.isdir(a.drivers):
                sys.exit(f"mkmedium: no folder of driver files: {a.drivers}")
            for f in sorted(os.listdir(a.drivers)):
                path = os.path.join(a.drivers, f)
                if os.path.isfile(path):
                    add(archive, path, f, seen)
    os.replace(target + ".part", target)


if __name__ == "__main__":
    main()
