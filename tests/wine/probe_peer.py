#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# A target that never answers: a pseudo-terminal behind LINK that counts the
# probe bytes (0xEA) the host sends and keeps the count in COUNT_FILE, so a
# test can see when the probes stop. Runs until it is killed.
import os
import pty
import sys

link, count_file = sys.argv[1], sys.argv[2]
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), link)
count = 0


def publish():
    with open(count_file + ".new", "w") as f:
        f.write(f"{count}\n")
    os.replace(count_file + ".new", count_file)


publish()
try:
    while True:
        data = os.read(master, 4096)
        if data.count(0xEA):
            count += data.count(0xEA)
            publish()
finally:
    os.unlink(link)
