#!/usr/bin/env python3
"""Checks the crash dumps that test_crash_win32 left in its case folders.

Every case folder below the given folder may hold "dumpcheck.txt", whose
lines name a gzip file (relative to the case folder) and "exception" or
"none". Each file is expanded with the system's gzip and read as a minidump,
written here from the minidump format alone: the header's signature "MDMP",
the stream directory, a thread list, and an exception stream (type 6) exactly
when one is expected. An exception stream must name a thread of the thread
list and record the probe's write through a null pointer (access violation,
a write, at address 0).
"""
import os
import struct
import subprocess
import sys

THREAD_LIST = 3
EXCEPTION = 6
ACCESS_VIOLATION = 0xC0000005


def check(path, expect_exception):
    data = subprocess.run(["gzip", "-dc", path], check=True, stdout=subprocess.PIPE).stdout
    problems = []
    if len(data) < 32 or data[:4] != b"MDMP":
        return ["no MDMP header (%d bytes)" % len(data)]
    _sig, _version, count, rva = struct.unpack_from("<4sIII", data, 0)
    if count == 0 or rva + 12 * count > len(data):
        return ["stream directory of %d entries at %d outside the %d bytes" % (count, rva, len(data))]
    streams = {}
    for i in range(count):
        kind, size, at = struct.unpack_from("<III", data, rva + 12 * i)
        if at + size > len(data):
            problems.append("stream %d (type %d) outside the file" % (i, kind))
            continue
        streams.setdefault(kind, (size, at))
    threads = set()
    if THREAD_LIST not in streams:
        problems.append("no thread list")
    else:
        _size, at = streams[THREAD_LIST]
        (n,) = struct.unpack_from("<I", data, at)
        for i in range(n):
            (tid,) = struct.unpack_from("<I", data, at + 4 + 48 * i)
            threads.add(tid)
    if expect_exception:
        if EXCEPTION not in streams:
            problems.append("no exception stream")
        else:
            _size, at = streams[EXCEPTION]
            tid, _align, code, _flags, _record, _address, nparams, _unused = struct.unpack_from(
                "<IIIIQQII", data, at)
            params = struct.unpack_from("<2Q", data, at + 40) if nparams >= 2 else (None, None)
            if tid not in threads:
                problems.append("the exception's thread %x is not in the thread list %s" % (tid, sorted(threads)))
            if code != ACCESS_VIOLATION or params != (1, 0):
                problems.append("exception %08x with parameters %s, not a write at address 0" % (code, params))
    elif EXCEPTION in streams:
        problems.append("an exception stream where none belongs")
    return problems


def main():
    root = sys.argv[1]
    checked = 0
    failures = []
    for case in sorted(os.listdir(root)):
        listing = os.path.join(root, case, "dumpcheck.txt")
        if not os.path.isfile(listing):
            continue
        with open(listing) as f:
            for line in f:
                if not line.strip():
                    continue
                relative, expectation = line.split()
                path = os.path.join(root, case, relative.replace("\\", "/"))
                try:
                    problems = check(path, expectation == "exception")
                except (OSError, subprocess.CalledProcessError, struct.error) as e:
                    problems = [str(e)]
                checked += 1
                for p in problems:
                    failures.append("%s: %s" % (path, p))
                print("%s: %s" % (path, "ok" if not problems else "FAILED"))
    if checked == 0:
        failures.append("no dumps listed below " + root)
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
