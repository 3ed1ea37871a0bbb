#!/usr/bin/env python3
"""Start-up benchmark of the window against a bare WebKitGTK window with the same bundle.

  window_bench.py <vorna> <lib_bare_window> <ui dist folder> [rounds] [--baseline-cache-model=viewer]
                  [--servers=N]

Run inside `xvfb-run -a dbus-run-session`. Each round starts one program through
WebKitWebDriver (both are started the same way, so the driver's own cost is in both), waits
for the page's first contentful paint and for the page to settle, then reads:
  - time to first paint: the paint's absolute time (performance.timeOrigin + startTime) less the
    program's start time (/proc/<pid>/stat);
  - memory: the PSS of the program and all its descendants (web, network and GPU processes).
The rounds alternate between the two programs. It prints medians and the two ratios.

With --servers=N the program starts on a state of N servers and the measure is the first drawn
server list instead: the frame after the first server card appeared, less the program's start.
The bare window then loads the same servers the cheapest way a page can: a stand-in bridge put
in at document start answers every start-up call from one JSON file of the program's own
answers (taken from the program in a first, uncounted run), fetched once from its scheme. A
round in which the list was drawn before the measuring script arrived counts from that
script's arrival instead (a figure too high) and is marked as late.
"""
import json
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e", "bench"))
sys.path.insert(0, HERE)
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


LIST_DRAWN = """
const done = arguments[0];
const drawn = () => document.querySelector(".server-card") !== null;
const finish = (late) => requestAnimationFrame(() => setTimeout(() =>
  done({paint: performance.timeOrigin + performance.now(), page: performance.timeOrigin, late}), 0));
if (drawn()) finish(true);
else new MutationObserver((_, observer) => { if (drawn()) { observer.disconnect(); finish(false); } })
  .observe(document, {subtree: true, childList: true});
"""
# The calls the interface makes at start, answered for the bare window as the program answers them.
STARTUP_CALLS = ["get_servers", "get_status", "get_settings", "get_subscriptions", "get_routing_rules",
                 "get_onboarding_completed", "plugin:deep-link|get_current"]
TAKE_ANSWERS = """
const [calls, done] = arguments;
Promise.all(calls.map((cmd) => window.__VORNA_BRIDGE__.invoke(cmd, {}))).then(
  (values) => done(Object.fromEntries(calls.map((cmd, i) => [cmd, values[i]]))), (reason) => done({failed: String(reason)}));
"""
STAND_IN_BRIDGE = """
(() => {
  let answers = null;
  let next = 1;
  const table = () => (answers ??= fetch("/bench-answers.json").then((reply) => reply.json()));
  const bridge = {
    async invoke(cmd) {
      if (cmd === "plugin:event|listen") return next++;
      const known = await table();
      return cmd in known ? known[cmd] : null;
    },
    registerCallback: () => next++,
    unregisterCallback() {},
    runCallback() {},
    events: { unregisterListener() {}, dispatch() {} },
  };
  Object.defineProperty(window, "__VORNA_BRIDGE__", { value: Object.freeze(bridge) });
})();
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


def one_round(binary, args, script=PAINTED, state=None):
    home = tempfile.TemporaryDirectory(prefix="vorna-bench-")
    os.environ.update(HOME=home.name, XDG_CONFIG_HOME=home.name + "/config", XDG_CACHE_HOME=home.name + "/cache",
                      XDG_DATA_HOME=home.name + "/data", GSETTINGS_BACKEND="keyfile")
    if state is not None:
        os.makedirs(home.name + "/config/vorna", mode=0o700)
        with open(home.name + "/config/vorna/state.json", "w") as out:
            json.dump(state, out)
    driver = Driver()
    try:
        driver.start(binary, args)
        result = driver.run(script)
        program = next(pid for pid in descendants(driver.process.pid)[1:]
                       if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(binary))
        memory = sum(pss_kib(pid) for pid in descendants(program))
        started = start_time_ms(program)
        page = result["page"] - started if "page" in result else None
        return result["paint"] - started, memory / 1024.0, result.get("late", False), page
    finally:
        driver.close()
        home.cleanup()


def program_answers(vorna, state):
    """What the program answers the interface's start-up calls on this state."""
    home = tempfile.TemporaryDirectory(prefix="vorna-bench-")
    os.environ.update(HOME=home.name, XDG_CONFIG_HOME=home.name + "/config", XDG_CACHE_HOME=home.name + "/cache",
                      XDG_DATA_HOME=home.name + "/data", GSETTINGS_BACKEND="keyfile")
    os.makedirs(home.name + "/config/vorna", mode=0o700)
    with open(home.name + "/config/vorna/state.json", "w") as out:
        json.dump(state, out)
    driver = Driver()
    try:
        driver.start(vorna, ["--automation"])
        answers = driver.run(TAKE_ANSWERS, STARTUP_CALLS)
    finally:
        driver.close()
        home.cleanup()
    if "failed" in answers:
        raise RuntimeError(f"the program's start-up answers: {answers['failed']}")
    return answers


def main():
    vorna, bare, dist = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4].isdigit() else 5
    baseline_args = [dist, "--automation"] + (["--cache-model=viewer"] if "--baseline-cache-model=viewer" in sys.argv else [])
    servers = next((int(arg.split("=", 1)[1]) for arg in sys.argv if arg.startswith("--servers=")), None)
    vorna_round = lambda: one_round(vorna, ["--automation"])  # noqa: E731
    bare_round = lambda: one_round(bare, baseline_args)  # noqa: E731
    scratch = None
    measure = "first paint"
    if servers is not None:
        from bridge_bench import state_with  # the bridge benchmark's servers
        state = state_with(servers)
        scratch = tempfile.mkdtemp(prefix="vorna-bench-dist-")
        bare_dist = os.path.join(scratch, "dist")
        shutil.copytree(dist, bare_dist)
        with open(os.path.join(bare_dist, "bench-answers.json"), "w") as out:
            json.dump(program_answers(vorna, state), out, ensure_ascii=False)
        with open(os.path.join(scratch, "bridge.js"), "w") as out:
            out.write(STAND_IN_BRIDGE)
        baseline_args = [bare_dist, "--automation", f"--script={os.path.join(scratch, 'bridge.js')}"] + baseline_args[2:]
        vorna_round = lambda: one_round(vorna, ["--automation"], LIST_DRAWN, state)  # noqa: E731
        bare_round = lambda: one_round(bare, baseline_args, LIST_DRAWN)  # noqa: E731
        measure = f"list of {servers} drawn"
    figures = {"vorna": [], "bare": []}
    try:
        for _ in range(rounds):
            figures["vorna"].append(vorna_round())
            figures["bare"].append(bare_round())
    finally:
        if scratch is not None:
            shutil.rmtree(scratch, ignore_errors=True)
    medians = {name: (statistics.median(row[0] for row in rows), statistics.median(row[1] for row in rows))
               for name, rows in figures.items()}
    for name, (paint, memory) in medians.items():
        late = sum(1 for row in figures[name] if row[2])
        pages = [row[3] for row in figures[name] if row[3] is not None]
        began = f", the page began after {statistics.median(pages):.0f} ms" if pages else ""
        print(f"{name:6} {measure} {paint:7.0f} ms   PSS {memory:6.1f} MiB   ({rounds} rounds{began}"
              f"{f', {late} late' if late else ''}: {' '.join(f'{row[0]:.0f}' for row in figures[name])})")
    print(f"ratio  {measure} {medians['vorna'][0] / medians['bare'][0]:.2f}x   "
          f"PSS {medians['vorna'][1] / medians['bare'][1]:.2f}x")


if __name__ == "__main__":
    main()
