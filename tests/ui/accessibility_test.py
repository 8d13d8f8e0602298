#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The Qt window as a screen reader sees it, through AT-SPI.

Usage: accessibility_test.py window|box
window: each control found by its role and name (a list by the label it is
  labelled by), then F4 writes into the virtual target and the Info field's
  text becomes "All OK !", announced by an event from the Info field.
box: the first start's box is an alert whose description is its text.
The window was started by accessibility_test.sh, which presses the keys."""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

WANTED = [
    ("text", "File"),
    ("push button", "Search (F2)"),
    ("check box", "EEPROM"),
    ("text", "Info"),
    ("progress bar", "Progress"),
    ("push button", "Write (F4)"),
    ("push button", "Cancel (ESC)"),
]
LISTS = ["Port", "Bd"]  # the labels of the two lists


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find_app(seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Tervolt":
                return app
        time.sleep(0.2)
    fail("no application Tervolt on the accessibility bus")


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def wait_for(condition, seconds):
    """Runs the event loop until condition() holds or the time is up."""
    loop = GLib.MainLoop()
    deadline = time.monotonic() + seconds

    def check():
        if condition() or time.monotonic() > deadline:
            loop.quit()
            return False
        return True

    GLib.timeout_add(50, check)
    loop.run()
    return condition()


def window_case():
    app = find_app()
    nodes = list(walk(app))
    found = {(n.getRoleName(), n.name): n for n in nodes}
    for role, name in WANTED:
        if (role, name) not in found:
            fail(f"no {role} named {name!r}")
    lists = [n for n in nodes if n.getRoleName() == "combo box"]
    named = sorted(label for n in lists for label in labelled_by(n))
    if named != sorted(LISTS):
        fail(f"the lists are labelled by {named}, not {LISTS}")
    info = found[("text", "Info")]
    heard = []

    def listener(event):
        if event.source == info:
            heard.append((event.type, event.source.description))

    for kind in ("object:property-change:accessible-description", "object:text-changed"):
        pyatspi.Registry.registerEventListener(listener, kind)
    # Tell the script that drives the window that it may press F4 now.
    print("ready", flush=True)
    subprocess.run(sys.argv[2:], check=True)
    if not wait_for(lambda: text_of(info) == "All OK !", 60):
        fail(f"Info reads {text_of(info)!r}, not 'All OK !'")
    if not wait_for(lambda: any(d == "All OK !" for _, d in heard), 5):
        fail(f"no event from the Info field told 'All OK !' (heard {heard})")
    print("window: controls named, All OK ! read and announced")


def box_case():
    app = find_app()
    subprocess.run(sys.argv[2:], check=True)
    alerts = []
    wait_for(lambda: alerts.extend(n for n in walk(app) if n.getRoleName() == "alert") or alerts, 20)
    if not alerts:
        fail("no box (alert) appeared")
    box = alerts[0]
    labels = [n.name for n in walk(box) if n.getRoleName() == "label" and n.name]
    if not box.description or box.description not in labels:
        fail(f"the box's description {box.description!r} is not its text {labels}")
    print("box: an alert whose description is its text")


if __name__ == "__main__":
    {"window": window_case, "box": box_case}[sys.argv[1]]()
