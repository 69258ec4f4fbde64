#!/usr/bin/env python3
"""Archives for the setup program's extraction tests, made with Debian's zip
and python's zipfile, and what Debian's own unzip lists for each.

    make_archives.py OUTDIR

OUTDIR/src/            the files of the main archives
OUTDIR/<name>.zip      the archives
OUTDIR/<name>.list     Debian's unzip on it: one line per member, the
                       uncompressed size (unzip -v), a tab, the name (unzip -Z1)
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile

out = sys.argv[1]
shutil.rmtree(out, ignore_errors=True)
src = os.path.join(out, 'src')

FILES = {
    'ondel.cfg': b'Version=6.42\r\n',
    'calls.log': b'new call log\r\n',
    'data/list.txt': b'one\r\ntwo\r\n',
    'sub/deep/other.cfg': b'[other]\r\n',
    'readme[1].txt': b'brackets in a name\r\n',
    'empty.txt': b'',
    'empty/dummy.tmp': b'',
    'big.bin': bytes((i * 7 + i // 256) & 0xFF for i in range(200000)),
}
for name, data in FILES.items():
    path = os.path.join(src, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def debian_zip(name, options, files):
    subprocess.run(['zip', '-q', '-X', *options, os.path.join(out, name), *files], cwd=src, check=True)


def py_zip(name, members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(out, name), 'w', method) as z:
        for member, data in members:
            info = zipfile.ZipInfo(member, date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = method
            z.writestr(info, data)


# Debian's zip: the tree, deflated; the same stored; python's zipfile
# writes the files of the tree in another order, stored.
debian_zip('zipmain.zip', ['-r'], ['.'])
debian_zip('zipstored.zip', ['-r', '-0'], ['.'])
py_zip('pystored.zip', sorted(FILES.items()), zipfile.ZIP_STORED)
debian_zip('encrypted.zip', ['-P', 'secret'], ['calls.log'])

# Many members; only empty files (a total of 0 bytes).
py_zip('many.zip', [('many/file%03d.txt' % i, b'x' * i) for i in range(300)])
py_zip('emptyfiles.zip', [('a.txt', b''), ('b/c.txt', b'')])

# A damaged CRC: a byte of a stored member's data changed.
py_zip('badcrc.zip', [('payload.txt', b'the payload of a damaged member\r\n')], zipfile.ZIP_STORED)
with open(os.path.join(out, 'badcrc.zip'), 'r+b') as f:
    data = bytearray(f.read())
    at = data.index(b'the payload')
    data[at] ^= 0x20
    f.seek(0)
    f.write(data)

# Cut in the middle: no central directory.
whole = open(os.path.join(out, 'zipmain.zip'), 'rb').read()
open(os.path.join(out, 'truncated.zip'), 'wb').write(whole[:len(whole) // 2])

# Two central entries pointing at the same local header.
py_zip('overlap.zip', [('first.txt', b'A' * 1000), ('second.txt', b'B' * 1000)], zipfile.ZIP_STORED)
with open(os.path.join(out, 'overlap.zip'), 'r+b') as f:
    data = bytearray(f.read())
    central = data.index(b'PK\x01\x02', data.index(b'PK\x01\x02') + 4)
    struct.pack_into('<I', data, central + 42, 0)
    f.seek(0)
    f.write(data)

# Hostile member names, each after a harmless member.
HOSTILE = {
    'dotdot': '../evil.txt',
    'dotdotinner': 'a/../../x.txt',
    'backslashdotdot': '..\\evil2.txt',
    'absolute': '/abs.txt',
    'drive': 'C:/x.txt',
    'stream': 'x.txt:stream',
    'longname': 'n' * 300,
}
for key, member in HOSTILE.items():
    py_zip('hostile_%s.zip' % key, [('ok.txt', b'harmless\r\n'), (member, b'hostile\r\n')])

# What Debian's unzip lists (only for the archives it can list).
for name in sorted(os.listdir(out)):
    if not name.endswith('.zip'):
        continue
    path = os.path.join(out, name)
    names = subprocess.run(['unzip', '-Z1', path], capture_output=True)
    verbose = subprocess.run(['unzip', '-v', path], capture_output=True)
    if names.returncode != 0 or verbose.returncode != 0:
        continue
    members = names.stdout.decode('latin-1').splitlines()
    rows = verbose.stdout.decode('latin-1').splitlines()
    dashes = [i for i, r in enumerate(rows) if r.startswith('--------')]
    sizes = [int(r.split()[0]) for r in rows[dashes[0] + 1:dashes[1]]]
    assert len(sizes) == len(members), name
    with open(path[:-4] + '.list', 'w', encoding='latin-1', newline='\n') as f:
        for size, member in zip(sizes, members):
            f.write('%d\t%s\n' % (size, member))
