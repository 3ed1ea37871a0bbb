#!/usr/bin/python3
"""The summary of a bench run: every line of each bench's output that carries a ratio.

  bench_ratios.py <log folder> <bench test>...

Reads <log folder>/<bench test>.log (ctest -V output: each line of the bench's own output
after its test number) and prints, bench by bench, the lines that show a ratio in any of the
forms the benches print it: a counter or a word "ratio", "x1.23", "1.23x" or "1.23 x file",
"a / b = 1.23" or "a / b 1.23", "1.2 times". A bench that printed none is said so, so that a ratio that went missing shows.
"""
import os
import re
import sys

ANSI = re.compile(r"\x1b\[[0-9;]*m|\[m")
OWN_LINE = re.compile(r"^\d+: (.*)$")
RATIO = re.compile(r"(?<![a-z])ratio|\bx\d|\d(\.\d+)? ?x\b|\S / .*\d|\d times\b", re.IGNORECASE)
# Google Benchmark's description of the machine ("Run on (15 X 2445 MHz CPU s)", "L1 Data
# 32 KiB (x15)").
MACHINE = re.compile(r"^\s*(Run on \(|L\d .*\(x\d+\)\s*$)")


def ratio_lines(text):
    for line in text.splitlines():
        own = OWN_LINE.match(line)
        if not own:
            continue
        line = ANSI.sub("", own.group(1)).rstrip()
        if RATIO.search(line) and not MACHINE.match(line):
            yield line


def main():
    folder, benches = sys.argv[1], sys.argv[2:]
    print(f"\n=== bench ratios ({len(benches)} benches) ===")
    for bench in benches:
        path = os.path.join(folder, f"{bench}.log")
        try:
            with open(path, errors="replace") as log:
                lines = list(ratio_lines(log.read()))
        except FileNotFoundError:
            lines = None
        print(f"{bench}:")
        if lines is None:
            print("  (no output: the bench did not run)")
        elif not lines:
            print("  (printed no ratio)")
        for line in lines or ():
            print(f"  {line.strip()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
