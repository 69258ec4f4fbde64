#!/usr/bin/env python3
"""The install medium of the new user's test: the tree's medium as built
(setup.exe, modules, setup.cfg, setup.fil) with what a shipped medium has
beyond the build's own files:

- the fax printer's driver files (stand-ins: the real ones are not built
  here) stored in setup.fil's top folder, where the installer hook's event 8
  finds them in the install folder;
- a file type in setup.cfg, registered by the copy step.

  make_newuser_medium.py MEDIUM OUT

OUT is emptied first."""
import os
import shutil
import sys
import zipfile

STAMP = (2026, 1, 1, 0, 0, 0)

DRIVERS = {
    "ONDELX64.DLL": b"stand-in fax printer driver\r\n",
    "ONDELX64.GPD": b'*GPDSpecVersion: "1.0"\r\n*ModelName: "OndelFax"\r\n',
}

FILETYPES = "FileTypes=.ondmsg;Ondel.Message=Ondel message;Ondel.exe;Ondel.exe,0\r\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    medium, out = sys.argv[1], sys.argv[2]
    if not os.path.isfile(os.path.join(medium, "setup.fil")):
        sys.exit(f"make_newuser_medium: no medium in {medium}")
    if os.path.isdir(out):
        shutil.rmtree(out)
    shutil.copytree(medium, out)

    cfg = os.path.join(out, "setup.cfg")
    with open(cfg, "rb") as f:
        text = f.read().decode("cp1252")
    if any(line.startswith("FileTypes=") for line in text.splitlines()):
        sys.exit("make_newuser_medium: the medium has file types already")
    if text and not text.endswith("\n"):
        text += "\r\n"
    with open(cfg, "wb") as f:
        f.write((text + FILETYPES).encode("cp1252"))

    with zipfile.ZipFile(os.path.join(out, "setup.fil"), "a") as archive:
        names = {n.lower() for n in archive.namelist()}
        for name, data in DRIVERS.items():
            if name.lower() in names:
                sys.exit(f"make_newuser_medium: setup.fil holds {name} already")
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)


if __name__ == "__main__":
    main()
