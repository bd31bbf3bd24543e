#!/usr/bin/env python3
"""The installed extras say what the program does: the man page renders without a warning and
names every option `klapo --help` lists, the AppStream file validates and launches the desktop
entry that is installed with it, and `make install` would install no packages.

check_packaging.py --klapo PATH --man PATH --metainfo PATH --desktop PATH --source DIR"""
import argparse
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def main():
    p = argparse.ArgumentParser()
    for name in ("klapo", "man", "metainfo", "desktop", "source"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    failures = []

    groff = subprocess.run(["groff", "-man", "-ww", "-z", args.man], capture_output=True, text=True)
    if groff.returncode != 0 or groff.stderr.strip():
        failures.append("the man page does not render cleanly: %s" % groff.stderr.strip())
    with open(args.man) as f:
        man = f.read().replace("\\-", "-")
    usage = subprocess.run([args.klapo, "--help"], capture_output=True, text=True,
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"}).stdout
    options = sorted(set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*|--)(?=[ ,\n])", usage)))
    print("options in --help: %s" % options)
    for option in options:
        if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), man):
            failures.append("the man page does not mention %s" % option)

    validate = subprocess.run(["appstreamcli", "validate", "--no-net", args.metainfo],
                              capture_output=True, text=True)
    print(validate.stdout.strip())
    if validate.returncode != 0:
        failures.append("the AppStream file does not validate")
    launchable = ET.parse(args.metainfo).getroot().find("launchable")
    if launchable is None or launchable.text != os.path.basename(args.desktop):
        failures.append("the AppStream file does not launch %s" % os.path.basename(args.desktop))

    # What make install would run, without running it.
    plan = subprocess.run(["make", "-n", "-C", args.source, "install"], capture_output=True,
                          text=True).stdout
    if "install-deps" in plan or "apt-get" in plan:
        failures.append("make install would install packages:\n" + plan)

    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
