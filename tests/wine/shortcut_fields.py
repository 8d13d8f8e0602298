#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Prints the working folder and the arguments a Windows shortcut (.lnk)
starts its program with, as "working=..." and "arguments=..." lines."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO = 0x01, 0x02
STRINGS = [(0x04, "name"), (0x08, "relative"), (0x10, "working"), (0x20, "arguments"),
           (0x40, "icon")]
IS_UNICODE = 0x80


def fields(data):
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & HAS_LINK_INFO:
        at += struct.unpack_from("<I", data, at)[0]
    found = {}
    for bit, name in STRINGS:
        if not flags & bit:
            continue
        count = struct.unpack_from("<H", data, at)[0]
        at += 2
        size = count * 2 if flags & IS_UNICODE else count
        raw = data[at:at + size]
        found[name] = raw.decode("utf-16-le" if flags & IS_UNICODE else "latin-1")
        at += size
    return found


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        found = fields(f.read())
    for name in ("working", "arguments"):
        print(f"{name}={found.get(name, '')}")
