#!/usr/bin/env python3
"""Processor benchmark: what the window costs while connected and idle on the home page, against
the same window disconnected, at the animated motion levels.

  cpu_bench.py <vorna> [--seconds 60] [--settle 15] [--first 10] [--levels smooth,energetic]
                [--servers 200] [--cases clicks,bridge]

Run inside the loopback guard, `xvfb-run -a` and `dbus-run-session` (Xvfb has no GPU: the web
engine renders in software, where every composited frame costs the most):

  tests/support/loopback_guard.py xvfb-run -a dbus-run-session -- \\
    python3 tests/e2e/bench/cpu_bench.py build/src/vorna

Two cases, each at every level. `clicks`: the program starts on a home of --servers stored
servers (the soak benchmark's, without flags, so no image is asked for) and the bench connects
by clicks, as a user does. `bridge`: one stored server, connected by the connect command
through the page's bridge, as a script does; the page learns of it from its status poll. The
core type is Xray-core (the `xray` shim over Debian's v2ray, to a shadowsocks server on
loopback). With the home page open the bench waits --settle seconds and measures the processor
time of the web process and of the program over --seconds (disconnected); connects; measures
the --first seconds right after the page shows the connection (first: the pulses play then);
from --settle seconds after the connect it measures --seconds again (steady). Last, the
baseline of the first span: the pulses played again from their start on the connected page,
with nothing else changing, over --first seconds.

It prints each share of one processor beside its goal, marked met or missed: the web process
steady <= 10% of a processor, its first span <= 1.1x the pulses alone (the connect costs what
its pulses must, and no more), the program's extra share while connected (the status and
traffic polls, among them the statistics query a second) <= 3%. With VORNA_BENCH_SMOKE=1
(CTest) it runs one case and level with spans of a few seconds: a check that it runs, not a
measurement.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import soak_bench as soak  # noqa: E402
from program_home import ProgramHome, open_window, wait_until  # noqa: E402
from webdriver import free_port  # noqa: E402

# Names without a flag: the benchmark asks nothing of the outside.
soak.PLACES = [("", "Relay")]


def shares(program, seconds):
    """Shares of one processor of the web process(es) and of the program over `seconds`."""
    def times():
        named, _ = soak.program_processes(program)
        return {name: sum(soak.cpu_seconds(pid) for pid in pids) for name, pids in named.items()}

    before, start = times(), time.monotonic()
    time.sleep(seconds)  # the span measured, not a wait for an event
    after, took = times(), time.monotonic() - start
    return {name: (after[name] - before.get(name, 0.0)) / took for name in ("web", "vorna")}


# Plays the connected pulses again from their start (the button's glow layers, the sidebar's
# dot), as a connect starts them, with nothing else changing; ends with how many it started.
RESTART_PULSES = """
const done = arguments[0];
const pulsing = [[document.querySelector(".connect-btn.connected"), "connected"],
                 [document.querySelector(".status-indicator.on"), "on"]].filter(([element]) => element);
for (const [element, name] of pulsing) element.classList.remove(name);
for (const [element] of pulsing) getComputedStyle(element).opacity;  // the style without them, so the pulses start anew
for (const [element, name] of pulsing) element.classList.add(name);
done(document.getAnimations().filter((animation) => animation.playState === "running").length);
"""


RUNNING = "arguments[0](document.getAnimations().filter((animation) => animation.playState === 'running').length)"


def connect_by_bridge(driver, server_id):
    """The connect command through the page's bridge, as a script or a test sends it; the page
    learns of the connection from its status poll. The seconds from the answer to the page
    showing it."""
    answer = driver.invoke("connect", {"serverId": server_id})
    if "failed" in answer:
        sys.exit(f"connect through the bridge: {answer['failed']}")
    answered = time.monotonic()
    wait_until(lambda: soak.page_text(driver, ".status-label") == "Connected", "the status panel to say Connected")
    return time.monotonic() - answered


def one_level(vorna, level, options, case):
    """Shares disconnected, over the first span after the connect, and steady from --settle on."""
    home = ProgramHome(f"vorna-cpu-{level}-")
    ss_port, socks_port, http_port = free_port(), free_port(), free_port()
    ss = subprocess.Popen(["ss-server", "-s", "127.0.0.1", "-p", str(ss_port), "-k", soak.SS_PASSWORD,
                           "-m", soak.SS_METHOD], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = None
    try:
        state = soak.soak_state(options.servers if case == "clicks" else 1, ss_port, socks_port, http_port)
        state["settings"]["animation"] = level
        home.write_state(state)
        os.makedirs(os.path.join(home.data, "bin"))
        os.symlink(os.path.realpath(soak.SHIM), os.path.join(home.data, "bin", "xray"))
        home.apply()
        driver = open_window(vorna)
        program = next(pid for pid, _ in driver.browser_pids() if os.path.realpath(f"/proc/{pid}/exe") == vorna)
        wait_until(lambda: len(driver.find_all(".server-card")) >= min(2, len(state["servers"])), "the server list")
        time.sleep(options.settle)
        idle = shares(program, options.seconds)
        started = time.monotonic()
        if case == "clicks":
            soak.connect_by_clicks(driver)
            shown = 0.0
        else:
            shown = connect_by_bridge(driver, state["servers"][0]["id"])
        first = shares(program, options.first)
        time.sleep(max(0.0, started + options.settle - time.monotonic()))
        moving = driver.run(RUNNING)
        steady = shares(program, options.seconds)
        steady["shown"], steady["moving"] = shown, moving
        status = soak.page_text(driver, ".status-label")
        if status != "Connected":
            sys.exit(f"{level}: the window says {status!r} at the end")
        # The baseline of the first span: the pulses alone, over as long.
        if driver.run(RESTART_PULSES) == 0:
            sys.exit(f"{level}: no pulse to play again")
        pulses = shares(program, options.first)
        return idle, first, steady, pulses
    finally:
        if driver:
            driver.close()
        ss.terminate()
        ss.wait()
        home.cleanup()


def main():
    smoke = os.environ.get("VORNA_BENCH_SMOKE") == "1"
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("vorna")
    parser.add_argument("--seconds", type=float, default=2 if smoke else 60)
    parser.add_argument("--settle", type=float, default=1 if smoke else 15)
    parser.add_argument("--levels", default="smooth" if smoke else "smooth,energetic")
    parser.add_argument("--servers", type=int, default=200)
    parser.add_argument("--first", type=float, default=2 if smoke else 10, help="the span measured right after the connect")
    parser.add_argument("--cases", default="clicks" if smoke else "clicks,bridge",
                        help="clicks: --servers servers, connected by clicks; bridge: one server, connected through the bridge")
    options = parser.parse_args()
    vorna = os.path.realpath(options.vorna)
    if not os.access(os.path.join(os.path.dirname(vorna), soak.SUPERVISOR), os.X_OK):
        sys.exit(f"{soak.SUPERVISOR} is not beside {vorna}: build it")

    print(f"steady: {options.seconds:g} s measured from {options.settle:g} s after the connect; first: the {options.first:g} s "
          f"right after it; load average {os.getloadavg()[0]:.1f} on {len(os.sched_getaffinity(0))} processors"
          f"{' (smoke run)' if smoke else ''}", flush=True)
    for case in options.cases.split(","):
        for level in options.levels.split(","):
            idle, first, steady, pulses = one_level(vorna, level, options, case)
            servers = options.servers if case == "clicks" else 1
            extra = steady["vorna"] - idle["vorna"]
            ratio = first["web"] / pulses["web"] if pulses["web"] > 0 else float("inf")
            print(f"{case:6} {servers:4d} {level:9}  web: disconnected {idle['web']:6.1%}, first {first['web']:6.1%} "
                  f"against the pulses alone {pulses['web']:6.1%}: {ratio:.2f}x (goal <= 1.1x: {verdict(ratio <= 1.1)}), "
                  f"steady {steady['web']:6.1%} (goal <= 10%: {verdict(steady['web'] <= 0.10)})   "
                  f"program: disconnected {idle['vorna']:5.1%}, steady {steady['vorna']:5.1%}, "
                  f"extra {extra:+.1%} (goal <= 3%: {verdict(extra <= 0.03)})   page shown the connection "
                  f"{steady['shown']:.1f} s after it, {steady['moving']} animations running when the steady span began   "
                  f"load {os.getloadavg()[0]:.1f}", flush=True)


def verdict(met):
    return "met" if met else "missed"


if __name__ == "__main__":
    main()
