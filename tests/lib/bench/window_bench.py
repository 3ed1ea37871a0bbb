#!/usr/bin/env python3
"""Start-up benchmark of the window against a bare WebKitGTK window with the same bundle.

  window_bench.py <vorna> <lib_bare_window> <ui dist folder> [rounds] [--baseline-cache-model=viewer]

Run inside `xvfb-run -a dbus-run-session`. Each round starts one program through
WebKitWebDriver (both are started the same way, so the driver's own cost is in both), waits
for the page's first contentful paint and for the page to settle, then reads:
  - time to first paint: the paint's absolute time (performance.timeOrigin + startTime) less the
    program's start time (/proc/<pid>/stat);
  - memory: the PSS of the program and all its descendants (web, network and GPU processes).
The rounds alternate between the two programs. It prints medians and the two ratios.
"""
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from webdriver import Driver  # noqa: E402

PAINTED = """
const done = arguments[0];
const settle = (paint) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() =>
  done({paint: performance.timeOrigin + paint.startTime, root: document.getElementById("root").childElementCount}), 1500)));
const seen = performance.getEntriesByName("first-contentful-paint")[0];
if (seen) settle(seen);
else new PerformanceObserver((list, observer) => { observer.disconnect(); settle(list.getEntries()[0]); })
  .observe({type: "paint", buffered: true});
"""


def children():
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                table.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    return table


def descendants(pid):
    table, found, todo = children(), [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(table.get(current, []))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def start_time_ms(pid):
    with open(f"/proc/{pid}/stat") as stat:
        ticks = int(stat.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/stat") as stat:
        boot = next(int(line.split()[1]) for line in stat if line.startswith("btime"))
    return (boot + ticks / os.sysconf("SC_CLK_TCK")) * 1000.0


def one_round(binary, args):
    home = tempfile.TemporaryDirectory(prefix="vorna-bench-")
    os.environ.update(HOME=home.name, XDG_CONFIG_HOME=home.name + "/config", XDG_CACHE_HOME=home.name + "/cache",
                      GSETTINGS_BACKEND="keyfile")
    driver = Driver()
    try:
        driver.start(binary, args)
        result = driver.run(PAINTED)
        program = next(pid for pid in descendants(driver.process.pid)[1:]
                       if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(binary))
        memory = sum(pss_kib(pid) for pid in descendants(program))
        return result["paint"] - start_time_ms(program), memory / 1024.0
    finally:
        driver.close()
        home.cleanup()


def main():
    vorna, bare, dist = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4].isdigit() else 5
    baseline_args = [dist, "--automation"] + (["--cache-model=viewer"] if "--baseline-cache-model=viewer" in sys.argv else [])
    figures = {"vorna": [], "bare": []}
    for _ in range(rounds):
        figures["vorna"].append(one_round(vorna, ["--automation"]))
        figures["bare"].append(one_round(bare, baseline_args))
    medians = {name: (statistics.median(p for p, _ in rows), statistics.median(m for _, m in rows))
               for name, rows in figures.items()}
    for name, (paint, memory) in medians.items():
        print(f"{name:6} first paint {paint:7.0f} ms   PSS {memory:6.1f} MiB   ({rounds} rounds)")
    print(f"ratio  first paint {medians['vorna'][0] / medians['bare'][0]:.2f}x   "
          f"PSS {medians['vorna'][1] / medians['bare'][1]:.2f}x")


if __name__ == "__main__":
    main()
