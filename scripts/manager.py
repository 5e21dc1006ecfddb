#!/usr/bin/env python3
"""The brix installation manager, started by `brix -manage`.

Reports what the installation directory (BRIXDIR) holds and what the settings file ~/.brixrc sets, so
that a user can see at a glance whether the program will find its data, its GPU engine and its plugins.
It changes nothing. Exit status 0 when the installation is complete, 1 when a required piece is missing.
"""
import os
import sys


def main():
    brixdir = os.environ.get("BRIXDIR", "")
    if not brixdir:
        print("BRIXDIR is not set: the brix installation directory is unknown.")
        return 1
    print("brix installation manager")
    print("  installation directory (BRIXDIR): " + brixdir)
    required = [("libBrix.data", "physics data repository")]
    optional = [("libBrixGPU.so", "GPU engine"), ("plugins", "plugin folder"),
                ("plugin-kit", "plugin development kit"), ("data", "run-time data files")]
    complete = True
    for name, what in required + optional:
        path = os.path.join(brixdir, name)
        found = os.path.exists(path)
        if not found and (name, what) in required:
            complete = False
        print("  {:<15} {:<28} {}".format(name, what, "found" if found else "missing"))
    home = os.environ.get("HOME", "")
    rc = os.path.join(home, ".brixrc") if home else ""
    if rc and os.path.isfile(rc):
        print("  settings file " + rc + ":")
        with open(rc, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.strip().startswith("export "):
                    print("    " + line.strip())
    else:
        print("  no settings file ~/.brixrc (a run without BRIX_GPU_AVAILABLE sets up the GPU first)")
    print("installation " + ("complete" if complete else "INCOMPLETE: a required file is missing"))
    return 0 if complete else 1


if __name__ == "__main__":
    sys.exit(main())
