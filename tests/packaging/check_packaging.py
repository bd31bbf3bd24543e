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


def entry(text, name):
    """The text of one entry: from `name` at the start of a line (after indentation or .B, .BR)
    to the next entry of its list."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if re.match(r"\s*(\.BR? )?%s\b" % re.escape(name), line):
            rest = []
            for later in lines[i + 1:]:
                if later.startswith(".TP") or later.startswith(".SH") or re.match(r"  \S", later):
                    break
                rest.append(later)
            return "\n".join([line] + rest)
    return None


def environment_failures(klapo, usage, man, source):
    """Every variable --help lists is in the man page's ENVIRONMENT section, and both name every
    back end of the tables the program itself prints for a name that is not one; the README
    mentions every variable."""
    failures = []
    section = man.split(".SH ENVIRONMENT", 1)[1].split(".SH ", 1)[0] if ".SH ENVIRONMENT" in man else ""
    help_environment = usage.split("environment:", 1)[1] if "environment:" in usage else ""
    variables = re.findall(r"^  ([A-Z][A-Z0-9_]+)", help_environment, re.M)
    print("variables in --help: %s" % variables)
    for name in ("KLAPO_AUDIO", "KLAPO_DISPLAY", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
        if name not in variables:
            failures.append("--help lists no %s" % name)
    for name in variables:
        if entry(section, name) is None:
            failures.append("the man page's ENVIRONMENT has no %s" % name)
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    for name in variables:
        if not re.search(r"\b%s\b" % name, readme):
            failures.append("the README does not mention %s" % name)
    for variable in ("KLAPO_AUDIO", "KLAPO_DISPLAY"):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "KLAPO_AUDIO",
                                                                 "KLAPO_DISPLAY")}
        env[variable] = "klapo-no-such-back-end"
        told = subprocess.run([klapo], capture_output=True, text=True, env=env, timeout=20)
        names = re.findall(r"^  (\S+) ", told.stderr, re.M)
        print("%s back ends: %s" % (variable, names))
        if told.returncode != 2 or not names:
            failures.append("%s=klapo-no-such-back-end did not list the back ends" % variable)
        for where, text in (("--help", entry(help_environment, variable)),
                            ("the man page", entry(section, variable))):
            for name in names:
                if text is None or not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(name), text):
                    failures.append("%s does not name the %s back end %s" % (where, variable, name))
    return failures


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

    failures += environment_failures(args.klapo, usage, man, args.source)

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
