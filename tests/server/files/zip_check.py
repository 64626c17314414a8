#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads a zip archive with Python's zipfile and prints one line per entry:
# "name|size|content" ("content" only for entries of up to 64 bytes, with
# non-printable bytes escaped). Exits 1 when an entry's CRC-32 does not match.
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    if bad is not None:
        print("bad CRC: " + bad)
        sys.exit(1)
    for info in archive.infolist():
        if not info.flag_bits & 0x800 and any(ord(c) > 127 for c in info.filename):
            print("name not flagged as UTF-8: " + info.filename)
            sys.exit(1)
        data = archive.read(info)
        shown = data.decode("latin-1").encode("unicode_escape").decode() if len(data) <= 64 else ""
        print(f"{info.filename}|{len(data)}|{shown}")
