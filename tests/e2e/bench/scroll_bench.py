#!/usr/bin/env python3
"""Scrolling benchmark: the frame gaps of the real window while its server list scrolls under the
wheel, for long lists against a list of 100 servers in the same window.

  scroll_bench.py <vorna_e2e_program> [--sizes 2000,100000] [--seconds 4] [--rounds 3]
                  [--level smooth]

Run inside the loopback guard, `xvfb-run -a` and `dbus-run-session` (Xvfb has no GPU: the web
engine renders in software):

  tests/support/loopback_guard.py xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \\
    python3 tests/e2e/bench/scroll_bench.py build/src/vorna_e2e_program

The program is the end-to-end build, whose flag images come from https://127.0.0.1:9/flags;
the bench serves small images there (the guard's namespace lets it take port 9), so every card
with a flag in its name draws an image, as a subscription's list does.

For each size the program starts on a home of that many stored servers (names with flags, some
with a latency); 100 of them have an address the others lack, so a search for it shows a list
of 100 in the same window, all of its cards drawn. The bench puts the pointer over the list and
turns the wheel (X test events, as a mouse sends them) down and back up over the same distance
at the same pace, for --seconds, first on the 100 and then on the whole list, --rounds times.
The page records each frame's time (requestAnimationFrame) while the list moves. It prints the
median, 90th percentile and longest frame gap of each, and the long list's median against the
100-server list's (goal <= 1.3x) and the longest gap (goal <= 500 ms), each marked met or
missed. With VORNA_BENCH_SMOKE=1 (CTest) it runs 2,000 servers for one short round: a check
that it runs, not a measurement.
"""
import argparse
import os
import random
import statistics
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, HERE)
import soak_bench as soak  # noqa: E402
from program_home import ProgramHome, open_window, wait_until  # noqa: E402
from webdriver import WebDriverError  # noqa: E402
from x11_window import vorna_windows  # noqa: E402

BASELINE = 100
NEAR = "near-"  # the address part only the baseline's servers have
FLAGS_PORT = 9  # the end-to-end build's flag image address
WHEEL_DOWN, WHEEL_UP = 5, 4
WHEEL_PERIOD = 1 / 60  # one notch a frame: faster than a hand, so every frame has a move to draw

# Starts recording frame times and the list's position; ends at once.
RECORD = """
const done = arguments[0];
const box = document.querySelector(".server-list-items");
const frames = [];
window.__frames = frames;
window.__recording = true;
const step = (time) => {
  frames.push([time, box.scrollTop]);
  if (window.__recording) requestAnimationFrame(step);
};
requestAnimationFrame(step);
done(true);
"""

# Stops recording; ends with the gaps between frames from the first move to the last.
STOP = """
const done = arguments[0];
window.__recording = false;
const frames = window.__frames;
let first = frames.findIndex((f, i) => i > 0 && f[1] !== frames[i - 1][1]);
let last = frames.length - 1;
while (last > 0 && frames[last][1] === frames[last - 1][1]) last -= 1;
const gaps = [];
for (let i = Math.max(1, first); i <= last && first > 0; i += 1) gaps.push(frames[i][0] - frames[i - 1][0]);
done({gaps, moved: frames.filter((f, i) => i > 0 && f[1] !== frames[i - 1][1]).length});
"""

# The list's box in the page and how far it scrolls.
LIST_BOX = """
const done = arguments[0];
const box = document.querySelector(".server-list-items");
const rect = box.getBoundingClientRect();
done({x: rect.left, y: rect.top, width: rect.width, height: rect.height,
      range: box.scrollHeight - box.clientHeight, top: box.scrollTop, cards: box.querySelectorAll(".server-card").length});
"""

SCROLL_TO = """
const [top, done] = arguments;
const box = document.querySelector(".server-list-items");
box.scrollTop = top;
requestAnimationFrame(() => requestAnimationFrame(() => done(box.scrollTop)));
"""

# Ends with the list's position once it has stood still for ten frames.
RESTING = """
const done = arguments[0];
const box = document.querySelector(".server-list-items");
let top = box.scrollTop, still = 0;
const look = () => {
  if (box.scrollTop !== top) [top, still] = [box.scrollTop, 0];
  else still += 1;
  if (still >= 10) done(top);
  else requestAnimationFrame(look);
};
requestAnimationFrame(look);
"""

# Ends once every flag image drawn has loaded or failed.
IMAGES_SETTLED = """
const done = arguments[0];
done([...document.querySelectorAll("img.flag-icon")].every((image) => image.complete));
"""


def bench_state(count, level):
    """`count` servers: the soak bench's with flags, the first BASELINE after the loopback one
    findable by their address alone."""
    state = soak.soak_state(count, 9, 9, 9)
    rng = random.Random(7)
    for index, server in enumerate(state["servers"][1:BASELINE + 1], start=1):
        server["address"] = f"{NEAR}{index:04d}.scroll.test"
        server["latency_ms"] = rng.choice((None, rng.randint(20, 900)))
    state["settings"]["animation"] = level
    return state


class Wheel:
    """Wheel notches and pointer moves sent to the X server as a mouse would."""

    def __init__(self):
        self.xd = display.Display()
        if not self.xd.has_extension("XTEST"):
            sys.exit("the X server has no XTEST extension")

    def point_at(self, x, y):
        xtest.fake_input(self.xd, X.MotionNotify, x=int(x), y=int(y))
        self.xd.sync()

    def notch(self, button):
        xtest.fake_input(self.xd, X.ButtonPress, button)
        xtest.fake_input(self.xd, X.ButtonRelease, button)
        self.xd.sync()

    def window_origin(self):
        windows = vorna_windows(self.xd)
        if len(windows) != 1:
            sys.exit(f"{len(windows)} Vorna windows on the display")
        origin = windows[0].translate_coords(self.xd.screen().root, 0, 0)
        return -origin.x, -origin.y

    def close(self):
        self.xd.close()


def list_box(driver):
    return driver.run(LIST_BOX)


def search(driver, text):
    field = driver.find(".search-input")
    driver.clear(field)
    if text:
        driver.type(field, text)
    else:
        # Key strokes, not a clear alone: the list must see the change.
        driver.type(field, "x")
        driver.type(field, soak.BACKSPACE)


def scroll_run(driver, wheel, notches, seconds):
    """Wheels the list down `notches` and back up, again and again for `seconds`; the frame gaps."""
    driver.run(SCROLL_TO, 0)
    driver.run(RECORD)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for button in (WHEEL_DOWN, WHEEL_UP):
            for _ in range(notches):
                wheel.notch(button)
                time.sleep(WHEEL_PERIOD)  # the wheel's pace, not a wait for an event
    result = driver.run(STOP)
    if not result["gaps"]:
        sys.exit(f"the list moved in {result['moved']} frames: the wheel did not reach it")
    return result["gaps"]


def figures(gaps):
    ordered = sorted(gaps)
    return statistics.median(ordered), ordered[int(0.9 * (len(ordered) - 1))], ordered[-1]


def one_size(binary, count, options, smoke):
    home = ProgramHome(f"vorna-scroll-{count}-")
    flags = None
    driver = None
    wheel = Wheel()
    try:
        home.write_state(bench_state(count, options.level))
        try:
            flags = soak.LocalWeb(FLAGS_PORT, soak.self_signed(home.root))
        except OSError as error:
            print(f"  (no flag images: port {FLAGS_PORT} not taken: {error}; the cards draw badges)", flush=True)
        home.apply()
        driver = open_window(binary, accept_insecure_certs=True)
        wait_until(lambda: len(driver.find_all(".server-card")) > 1, "the server list", limit=300)
        origin = wheel.window_origin()

        def point_at_list():
            box = list_box(driver)
            wheel.point_at(origin[0] + box["x"] + box["width"] / 2, origin[1] + box["y"] + box["height"] / 2)
            return box

        # The distance the 100 servers' list scrolls, less a margin, both ways on both lists.
        search(driver, NEAR)
        wait_until(lambda: list_box(driver)["cards"] == BASELINE, "the 100 servers' list")
        box = point_at_list()
        wait_until(lambda: driver.run(IMAGES_SETTLED), "the flag images")
        sent = []

        def turned():
            # A notch again until one moves the list (the first may come before the page listens).
            if driver.run(RESTING) == 0:
                wheel.notch(WHEEL_DOWN)
                sent.append(1)
                return 0
            return driver.run(RESTING)
        step = wait_until(turned, "the list to move under the wheel") / max(1, len(sent))
        notches = max(1, int(box["range"] * 0.8 / step))

        seconds = options.seconds
        rows = {"short": [], "long": []}
        for _ in range(options.rounds):
            for kind, query in (("short", NEAR), ("long", "")):
                search(driver, query)
                if kind == "short":
                    wait_until(lambda: list_box(driver)["cards"] == BASELINE, "the 100 servers' list")
                else:
                    wait_until(lambda: list_box(driver)["range"] >= (count - 30) * 44, f"the list of {count}")
                point_at_list()
                rows[kind] += scroll_run(driver, wheel, notches, seconds)
        short, long = figures(rows["short"]), figures(rows["long"])
        ratio = long[0] / short[0]
        print(f"{count:7d} servers: frame gap median {long[0]:5.1f} ms, p90 {long[1]:5.1f}, longest {long[2]:6.1f}"
              f"  |  100 servers: median {short[0]:5.1f} ms, p90 {short[1]:5.1f}, longest {short[2]:6.1f}"
              f"  |  ratio {ratio:.2f}x (goal <= 1.3x: {verdict(ratio <= 1.3)}), longest gap "
              f"{verdict(long[2] <= 500)} (goal <= 500 ms)  |  {notches} notches of {step:.0f} px, "
              f"{len(rows['long'])}/{len(rows['short'])} frames, load {os.getloadavg()[0]:.1f}"
              f"{' (smoke run)' if smoke else ''}", flush=True)
    finally:
        if driver:
            try:
                driver.close()
            except WebDriverError:
                pass
        if flags:
            flags.close()
        wheel.close()
        home.cleanup()


def verdict(met):
    return "met" if met else "missed"


def main():
    smoke = os.environ.get("VORNA_BENCH_SMOKE") == "1"
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("vorna")
    parser.add_argument("--sizes", default="2000" if smoke else "2000,100000")
    parser.add_argument("--seconds", type=float, default=1 if smoke else 4)
    parser.add_argument("--rounds", type=int, default=1 if smoke else 3)
    parser.add_argument("--level", default="smooth", help="the motion level: none, smooth or energetic")
    options = parser.parse_args()
    binary = os.path.realpath(options.vorna)
    print(f"{options.rounds} rounds of {options.seconds:g} s each way of scrolling, motion {options.level}, "
          f"load average {os.getloadavg()[0]:.1f} on {len(os.sched_getaffinity(0))} processors", flush=True)
    for count in (int(size) for size in options.sizes.split(",")):
        one_size(binary, count, options, smoke)


if __name__ == "__main__":
    main()
