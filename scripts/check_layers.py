#!/usr/bin/env python3
"""The include check of one library folder (run by the build before the
folder's library is compiled; see cmake/OndelLayers.cmake).

    check_layers.py --root DIR --folder merrow/devices --layers L... \
                    --uses merrow/base merrow/media [--crossing FILE:HEADER ...] \
                    [--stamp FILE]

Every C/C++ file of the folder (its subfolders included, except those that
are library folders of their own and so have their own check) is read. A quoted
include must name a file of the repository by its path from the repository
root ("merrow/base/strings.h"): a bare name could fall through to a system
header of the same name (strings.h). An include of a library folder's
header (quoted or angled) is allowed when that folder is the file's own or
one its library uses (--uses); --crossing names the one file and header
allowed past that rule. Each offence is printed as file:line: message and
the check fails; with none it touches the stamp file.
"""
import argparse
import os
import re
import sys

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = ('.c', '.cc', '.cpp', '.h', '.hpp')


def layer_of(path, layers):
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + '/'):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--folder', required=True)
    ap.add_argument('--layers', nargs='*', default=[])
    ap.add_argument('--uses', nargs='*', default=[])
    ap.add_argument('--crossing', nargs='*', default=[])
    ap.add_argument('--stamp')
    args = ap.parse_args()

    allowed = set(args.uses) | {args.folder}
    crossings = set(args.crossing)
    layers = set(args.layers) | allowed
    errors = []
    top = os.path.join(args.root, args.folder)
    own_layers = set(args.layers) - {args.folder}
    for dirpath, dirnames, filenames in os.walk(top):
        reldir = os.path.relpath(dirpath, args.root).replace(os.sep, '/')
        dirnames[:] = sorted(d for d in dirnames if f'{reldir}/{d}' not in own_layers)
        for name in sorted(filenames):
            if not name.endswith(SOURCE_EXT):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, args.root).replace(os.sep, '/')
            with open(full, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE_RE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    where = f'{rel}:{number}'
                    if kind == '"' and not os.path.isfile(os.path.join(args.root, header)):
                        errors.append(f'{where}: "{header}" is not a path from the repository root')
                        continue
                    layer = layer_of(header, layers)
                    if layer is None or layer in allowed:
                        continue
                    if f'{rel}:{header}' in crossings:
                        continue
                    errors.append(f'{where}: {args.folder} does not use {layer} '
                                  f'(it includes {header}); its library links '
                                  f'{", ".join(sorted(args.uses)) or "no library folder"}')
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        return 1
    if args.stamp:
        with open(args.stamp, 'w') as f:
            f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
