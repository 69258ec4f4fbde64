#!/usr/bin/env python3
"""Archives for the copy step's tests, made with python's zipfile (not with
anything of the setup program), each with a listing of its members as
python sees them.

  make_copy_archives.py OUTDIR SERVICESTUB

OUTDIR/<name>.fil    the archives
OUTDIR/<name>.list   one line per member in archive order: size, a tab, name

main.fil     a small installation: a program, a data file, a folder made by
             empty/dummy.tmp, probe.txt (the stand-in service looks for it),
             ondel.cfg (protected by the tests) and readme.txt
custom.fil   ondel.cfg and an extra file
service.fil  the stand-in service program as service.exe and probe.txt
big.fil      about 30 MB in members of very different sizes (stored and
             deflated), so the progress by bytes differs from the count
empty.fil    only empty members (0 bytes in all)
broken.fil   main.fil cut in half (cannot be listed)
"""
import os
import random
import sys
import zipfile

out, stub = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


def make(name, members):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path + '.part', 'w') as z:
        for member, data, method in members:
            z.writestr(zipfile.ZipInfo(member, (2026, 1, 1, 0, 0, 0)), data, compress_type=method)
    os.replace(path + '.part', path)
    with zipfile.ZipFile(path) as z, open(os.path.join(out, name[:-4] + '.list'), 'w') as listing:
        for info in z.infolist():
            listing.write('%d\t%s\n' % (info.file_size, info.filename))


D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
make('main.fil', [
    ('Ondel.exe', b'MZ not really a program\r\n' * 40, D),
    ('data/list.txt', b'first line\r\nsecond line\r\n', D),
    ('empty/dummy.tmp', b'', S),
    ('probe.txt', b'extracted\r\n', S),
    ('ondel.cfg', b'Version=6.42\r\n', D),
    ('readme.txt', b'new readme\r\n', D),
])
make('custom.fil', [
    ('ondel.cfg', b'Version=6.42\r\nCustom=1\r\n', D),
    ('extra/custom.txt', b'from the custom archive\r\n', D),
])
with open(stub, 'rb') as f:
    make('service.fil', [('service.exe', f.read(), D), ('probe.txt', b'extracted\r\n', S)])
rnd = random.Random(71)
make('big.fil', [
    ('big/first.bin', rnd.randbytes(20 * 1024 * 1024), S),
    ('small/a.txt', b'a' * 100, D),
    ('small/b.txt', b'b' * 3000, D),
    ('mid/pattern.bin', bytes(range(256)) * (36 * 1024), D),
    ('small/c.txt', b'c' * 10, D),
    ('big/second.bin', rnd.randbytes(800 * 1024), S),
    ('small/empty.txt', b'', S),
])
make('empty.fil', [('nothing.txt', b'', S), ('empty/dummy.tmp', b'', S)])
whole = open(os.path.join(out, 'main.fil'), 'rb').read()
with open(os.path.join(out, 'broken.fil'), 'wb') as f:
    f.write(whole[:len(whole) // 2])
