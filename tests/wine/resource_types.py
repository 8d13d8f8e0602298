#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Prints the numbered resource types a Windows program carries, one a line
(3 and 14: its icon, 16: its version, 24: its manifest)."""
import struct
import sys

RESOURCE_DIRECTORY = 2


def resource_types(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rva = struct.unpack_from("<I", data, directories + 8 * RESOURCE_DIRECTORY)[0]
    if rva == 0:
        return []
    table = optional + optional_size
    for i in range(sections):
        _, size, address, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if address <= rva < address + size:
            root = raw + rva - address
            break
    else:
        return []
    named, numbered = struct.unpack_from("<HH", data, root + 12)
    entries = root + 16 + 8 * named
    return [struct.unpack_from("<I", data, entries + 8 * i)[0] for i in range(numbered)]


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        for kind in resource_types(f.read()):
            print(kind)
