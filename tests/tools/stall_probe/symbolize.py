#!/usr/bin/env python3
"""Resolves the "module+0xoffset" frames in the stall probe's lines (from the
files given, or standard input) to function names, one llvm-symbolizer run per
module, and prints the lines again with the names in place."""
import collections
import re
import subprocess
import sys

FRAME = re.compile(r"^STALL +(\S+)\+(0x[0-9a-f]+)$")


def resolve(frames):
    names = {}
    by_module = collections.defaultdict(set)
    for module, offset in frames:
        by_module[module].add(offset)
    for module, offsets in by_module.items():
        offsets = sorted(offsets)
        try:
            out = subprocess.run(["llvm-symbolizer", "--obj=" + module, "--inlining=false",
                                  "--demangle", "--output-style=GNU"], input="\n".join(offsets) + "\n",
                                 capture_output=True, text=True, check=False).stdout.split("\n")
        except OSError:
            out = []
        # GNU style: two lines per address (function, file:line).
        for i, offset in enumerate(offsets):
            fn = out[2 * i] if 2 * i < len(out) else "??"
            where = out[2 * i + 1] if 2 * i + 1 < len(out) else ""
            names[(module, offset)] = f"{fn}  {where.split('/')[-1]}  [{module.split('/')[-1]}]"
    return names


def main():
    lines = [l.rstrip("\n") for l in (open(f) for f in sys.argv[1:]) for l in l] if len(sys.argv) > 1 \
        else [l.rstrip("\n") for l in sys.stdin]
    lines = [l[l.index("STALL"):] for l in lines if "STALL" in l]
    frames = [m.groups() for m in map(FRAME.match, lines) if m]
    names = resolve(frames)
    for l in lines:
        m = FRAME.match(l)
        print("STALL    " + names[m.groups()] if m else l)


if __name__ == "__main__":
    main()
