#!/usr/bin/python3
"""Fails when the tests that run alone could take more than their share of CI's time.

  serial_budget.py <ctest> <build folder> [ctest's selection of the run, such as -LE <labels>]

CTest runs the RUN_SERIAL tests one after another, whatever the number of processors, so the
sum of their timeouts is the longest they can hold a run. That sum must stay within 60 % of
CI's 90 minutes, leaving the rest for the build and the tests that share the processors. A test
without a timeout counts CTest's default of 1500 s. Prints nothing when the budget holds.
"""
import json
import subprocess
import sys

CI_SECONDS = 90 * 60
SHARE = 0.60
CTEST_DEFAULT_TIMEOUT = 1500.0


def serial_tests(listing):
    graph = listing.get("backtraceGraph", {})
    files, nodes = graph.get("files", []), graph.get("nodes", [])
    for test in listing["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if not properties.get("RUN_SERIAL"):
            continue
        where = ""
        if isinstance(test.get("backtrace"), int) and test["backtrace"] < len(nodes):
            node = nodes[test["backtrace"]]
            where = f"{files[node['file']]}:{node.get('line', '?')}"
        yield test["name"], float(properties.get("TIMEOUT", CTEST_DEFAULT_TIMEOUT)), where


def main():
    ctest, build, selection = sys.argv[1], sys.argv[2], sys.argv[3:]
    shown = subprocess.run([ctest, "--show-only=json-v1", *selection], cwd=build, capture_output=True, text=True,
                           check=True)
    tests = sorted(serial_tests(json.loads(shown.stdout)), key=lambda t: -t[1])
    total, limit = sum(t[1] for t in tests), CI_SECONDS * SHARE
    if total <= limit:
        return 0
    print(f"serial_budget: the {len(tests)} tests that run alone may take {total:.0f} s together, more than "
          f"{limit:.0f} s ({SHARE:.0%} of CI's {CI_SECONDS} s). Bring each timeout near 3x the test's measured "
          "time, or let the test share the processors:", file=sys.stderr)
    for name, timeout, where in tests:
        print(f"  {timeout:6.0f} s  {name}  ({where})", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
