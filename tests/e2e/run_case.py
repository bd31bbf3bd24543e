#!/usr/bin/python3
"""Runs one end-to-end case: run_case.py CASE --klapo PATH --stamp PATH --kit DIR --out DIR
--build DIR --version X.Y.Z. Exit 0 passed, 1 failed, 77 skipped (the program cannot run it yet)."""
import argparse
import os
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases  # noqa: E402
import harness  # noqa: E402

SKIP = 77


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=sorted(cases.CASES))
    ap.add_argument("--klapo", required=True)
    ap.add_argument("--stamp", required=True)
    ap.add_argument("--kit", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--version", required=True)
    args = ap.parse_args()
    for name in ("klapo", "stamp", "kit", "out", "build"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    if not os.access(args.klapo, os.X_OK):
        print("SKIPPED: %s: the program %s is not built" % (args.case, args.klapo))
        return SKIP
    out = os.path.join(args.out, args.case)
    os.makedirs(out, exist_ok=True)
    ctx = cases.Context(args.klapo, args.stamp, args.kit, out, args.build, args.version)
    harness.use_steady_sink(os.path.join(args.build, "lib", "libklapo_steady_sink.so"))
    root = harness.temp_root()
    workdir = harness.workdir_for(args.case, root)
    print("%s: %s" % (args.case, cases.CASES[args.case].__doc__.strip().splitlines()[0]))
    try:
        cases.CASES[args.case](ctx, workdir)
    except harness.Skip as e:
        print("SKIPPED: %s" % e)
        return SKIP
    except harness.Failure as e:
        print("FAILED: %s" % e)
        print("(work folder kept: %s)" % workdir)
        return 1
    except Exception:
        traceback.print_exc()
        print("(work folder kept: %s)" % workdir)
        return 1
    print("PASSED")
    harness.shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
