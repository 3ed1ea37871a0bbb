#!/usr/bin/env python3
"""The bridge and the server list at scale, in the real window.

  bridge_bench.py <vorna> [sizes, default 10000,100000] [rounds, default 5] [--state-bench <binary>]

Run inside `xvfb-run -a dbus-run-session`. For each size the program starts on a state of that
many servers and the page (through WebDriver) measures, in one run:
  - `get_servers` through the bridge against `JSON.parse` of the same text in the same page,
    the two interleaved round by round (the ratio is of the medians); the call split where the
    shell's reply to its message arrives (before it: the command and the reply's file; after
    it: the page extension's take and parse), and against `JSON.parse` of the text in the form
    the page extension is handed and parses (ASCII, each character beyond it an escape, one
    byte a character), which costs the page more than the plain text;
  - the web process's resident memory before and after those calls, and its peak so far;
  - the program's resident memory before and after each of three `get_servers`, and after each
    of three rounds of adding and deleting a subscription of as many servers, as far as the
    program's limits let it (served from loopback);
  - a keystroke in the server list's search box to the painted frame (keys t, o, k and three
    Backspaces, twice), against the same number of cards built by hand with plain DOM calls,
    which is what the windowed list draws. A frame counts as painted when the engine is ready
    for the one after it (a second animation frame): its painting is charged to the keystroke
    that caused it, not to the next one.
The GL driver's shader cache (Mesa's, under software GL on Xvfb) is shared by the run's starts,
as it is by a user's starts on one machine. The first start of a run fills it: its keystrokes
are printed apart, as what the very first start on a machine pays once (the driver compiling
the engine's shaders as each kind of drawing first appears).
Memory ratios are of the last reading to the one after the first call or round of the same
series (goal: within 1.10); the growth over the series is split by kind of memory (glibc's main
heap and thread arenas, the web engine's and other anonymous mappings, run-time code).
With --state-bench the state file's benchmark binary runs afterwards, its output passed through,
so that one command prints every figure of the server list at scale.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e", "bench"))
from loopback_http import LoopbackHttp  # noqa: E402
from program_home import ProgramHome, open_window  # noqa: E402
from server_states import state_with_servers  # noqa: E402
from soak_bench import memory_kinds_kib  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "model", "state_golden.json")

BRIDGE_AND_PARSE = """
const [rounds, done] = arguments;
const bridge = window.__VORNA_BRIDGE__;
// The moment the shell's reply to the call arrives, seen where the bridge reads its envelope
// (on either road, the extension's or a script message's): what is before it is the shell's
// part (the command, the reply's file), what is after it the page's (the take and the parse).
const parse = JSON.parse;
let replied = 0;
JSON.parse = function (text, ...rest) {
  if (!replied && typeof text === "string" && text.startsWith('{"ok"')) replied = performance.now();
  return parse.call(this, text, ...rest);
};
// The text as the page extension parses it: every character beyond ASCII as a \\u escape, in a
// string of one byte a character (the shell's reply file, lib/reply_file.hpp).
const asciiForm = (text) => new TextDecoder().decode(new TextEncoder().encode(
  text.replace(/[\\u0080-\\uffff]/g, (c) => "\\\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"))));
(async () => {
  const through = [], shell = [], page = [], parsed = [], parsedAscii = [];
  let text = "";
  try {
    for (let i = 0; i < rounds; i += 1) {
      let start = performance.now();
      replied = 0;
      const value = await bridge.invoke("get_servers", {});
      const end = performance.now();
      through.push(end - start);
      shell.push(replied - start);
      page.push(end - replied);
      text = JSON.stringify(value);
      const ascii = asciiForm(text);
      start = performance.now();
      parse(text);
      parsed.push(performance.now() - start);
      start = performance.now();
      parse(ascii);
      parsedAscii.push(performance.now() - start);
    }
  } finally {
    JSON.parse = parse;
  }
  done({through, shell, page, parsed, parsedAscii, chars: text.length});
})();
"""
INVOKE = """
const [cmd, args, count, done] = arguments;
window.__VORNA_BRIDGE__.invoke(cmd, args).then(
  (value) => done({resolved: count ? value.length : value}), (reason) => done({error: String(reason)}));
"""
PAINTED_AFTER = """async (action) => {
  const start = performance.now();
  action();
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0))));
  return performance.now() - start;
}"""
KEYSTROKE = f"""
const [key, done] = arguments;
({PAINTED_AFTER})(() => {{
  const input = document.querySelector(".server-list-header .search-input");
  const value = key === "Backspace" ? input.value.slice(0, -1) : input.value + key;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", {{bubbles: true}}));
}}).then(done);
"""
PLAIN_CARDS = f"""
const [count, done] = arguments;
({PAINTED_AFTER})(() => {{
  const box = document.createElement("div");
  box.className = "server-list-items";
  for (let i = 0; i < count; i += 1) {{
    const card = document.createElement("div");
    card.className = "server-card";
    const flag = document.createElement("span");
    flag.className = "flag-fallback";
    flag.textContent = "DE";
    card.append(flag);
    for (const [cls, text] of [["server-proto", "vless"], ["server-name", "Frankfurt " + i], ["server-ping good", "42ms"], ["server-delete", "x"]]) {{
      const part = document.createElement("span");
      part.className = cls;
      part.textContent = text;
      card.append(part);
    }}
    box.append(card);
  }}
  document.body.append(box);
  window.__plainBox = box;
}}).then((ms) => {{ window.__plainBox.remove(); done(ms); }});
"""
LIST_READY = """
const done = arguments[0];
const ready = () => document.querySelector(".server-list-header .search-input") && document.querySelector(".server-card");
if (ready()) done(document.querySelectorAll(".server-card").length);
else new MutationObserver((_, observer) => { if (ready()) { observer.disconnect(); done(document.querySelectorAll(".server-card").length); } })
  .observe(document, {subtree: true, childList: true});
"""
KEYS = ["t", "o", "k", "Backspace", "Backspace", "Backspace"] * 2


def state_with(count):
    return state_with_servers(FIXTURE, count, lambda i: dict(
        id=str(uuid.uuid4()), name=f"Frankfurt {i} ✓ Ünïcode", address=f"node{i}.example.net", port=443 + i % 1000,
        subscription_id=None, latency_ms=None if i % 3 else i % 500))


# The most servers one subscription may add, and a state may hold (model/server_limits.hpp):
# the add/delete rounds add what fits, and a full state has none.
MAX_SERVERS_AT_ONCE = 100_000
MAX_SERVERS_IN_STATE = 300_000


def subscription_body(count):
    # Addresses from the three documentation ranges, a port apart once they are used up.
    ranges = ("192.0.2", "198.51.100", "203.0.113")
    lines = [f"trojan://secret{i}@{ranges[i % 3]}.{i // 3 % 254 + 1}:{443 + i // 762}#Node%20{i}"
             for i in range(count)]
    return ("\n".join(lines) + "\n").encode()


def rss_mib(pid, field="VmRSS"):
    """The process's resident memory, or with field="VmHWM" its peak so far."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise RuntimeError(f"no {field}")


def web_process(pid):
    """The program's web process (the engine's child that runs the page)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)
        except OSError:
            continue
        if fields[0].endswith("(WebKitWebProces") and int(fields[1].split()[1]) == pid:
            return int(entry)
    raise RuntimeError("the web process was not found")


def invoke(driver, cmd, args=None, count=False):
    """The command's value, or with `count` only its length (a long list stays in the page)."""
    outcome = driver.run(INVOKE, cmd, args or {}, count)
    if "error" in outcome:
        raise RuntimeError(f"{cmd}: {outcome['error']}")
    return outcome["resolved"]


def ratio(value, baseline):
    """x{value / baseline}; the page's clock counts whole milliseconds, so a small baseline may read 0."""
    return f"x{value / baseline:.2f}" if baseline > 0 else "x? (baseline under the clock's 1 ms)"


def series(values, kinds):
    grown = ", ".join(f"{kind} {(kinds[-1][kind] - kinds[0][kind]) / 1024:+.0f}" for kind in ("heap", "arenas", "other anon", "jit"))
    return (" ".join(f"{value:.0f}" for value in values) +
            f" (last/after the first x{values[-1] / values[1]:.2f}; growth by kind MiB: {grown})")


def keystroke_figures(keys):
    return f"median {statistics.median(keys):.0f} ms, worst {max(keys):.0f} ms"


def first_start_keystrokes(binary, count):
    """The keystrokes of a start with the GL driver's shader cache still empty; fills it."""
    home = ProgramHome(prefix="vorna-bridge-bench-")
    try:
        home.write_state(state_with(count))
        home.apply()
        driver = open_window(binary)
        try:
            driver.run(LIST_READY)
            keys = [driver.run(KEYSTROKE, key) for key in KEYS]
        finally:
            driver.close()
    finally:
        home.cleanup()
    return (f"first start with the GL driver's shader cache empty, {count} servers: keystroke to painted list"
            f" {keystroke_figures(keys)}  [{' '.join(f'{k:.0f}' for k in keys)}]")


def measure(binary, count, rounds):
    home = ProgramHome(prefix="vorna-bridge-bench-")
    subscribed = min(count, MAX_SERVERS_AT_ONCE, MAX_SERVERS_IN_STATE - count)
    web = LoopbackHttp(subscription_body(subscribed))
    try:
        home.write_state(state_with(count))
        home.apply()
        driver = open_window(binary)
        try:
            drawn = driver.run(LIST_READY)
            pid = driver.process_running(binary)
            if pid is None:
                raise RuntimeError("the program's process was not found")
            web_pid = web_process(pid)
            web_before = rss_mib(web_pid)
            timing = driver.run(BRIDGE_AND_PARSE, rounds)
            web_after, web_peak = rss_mib(web_pid), rss_mib(web_pid, "VmHWM")
            through, parsed = statistics.median(timing["through"]), statistics.median(timing["parsed"])
            shell, page = statistics.median(timing["shell"]), statistics.median(timing["page"])
            parsed_ascii = statistics.median(timing["parsedAscii"])

            gets, get_kinds = [rss_mib(pid)], [memory_kinds_kib(pid)]
            for _ in range(3):
                invoke(driver, "get_servers", count=True)
                gets.append(rss_mib(pid))
                get_kinds.append(memory_kinds_kib(pid))
            adds, add_kinds = [rss_mib(pid)], [memory_kinds_kib(pid)]
            for _ in range(3 if subscribed else 0):
                added = invoke(driver, "add_subscription", {"url": web.base + "/sub", "name": "bench"}, count=True)
                subscriptions = invoke(driver, "get_subscriptions")
                invoke(driver, "delete_subscription", {"subscriptionId": subscriptions[-1]["id"]})
                adds.append(rss_mib(pid))
                add_kinds.append(memory_kinds_kib(pid))

            keys = [driver.run(KEYSTROKE, key) for key in KEYS]
            plain = statistics.median([driver.run(PLAIN_CARDS, drawn) for _ in range(3)])
        finally:
            driver.close()
    finally:
        web.close()
        home.cleanup()
    return "\n".join([
        f"{count} servers ({timing['chars'] / 1e6:.1f} M characters of JSON, {drawn} cards drawn):",
        f"  get_servers through the bridge {through:.0f} ms vs JSON.parse in the page {parsed:.0f} ms:"
        f" {ratio(through, parsed)}  [{' '.join(f'{t:.0f}/{p:.0f}' for t, p in zip(timing['through'], timing['parsed']))}]",
        f"    the shell's part (to its reply) {shell:.0f} ms, the page's (the take and the parse) {page:.0f} ms;"
        f" JSON.parse of the ASCII form the page is handed {parsed_ascii:.0f} ms ({ratio(parsed_ascii, parsed)} of the"
        f" plain text's): the bridge {ratio(through, parsed_ascii)} of it, the page's part {ratio(page, parsed_ascii)}",
        f"  web process RSS MiB before the calls {web_before:.0f}, after {web_after:.0f}, its peak so far {web_peak:.0f}",
        f"  RSS MiB before and after three get_servers: {series(gets, get_kinds)}",
        f"  RSS MiB before and after three add/delete rounds of {added} servers: {series(adds, add_kinds)}" if subscribed
        else "  no add/delete rounds: the state is full",
        f"  keystroke to painted list: {keystroke_figures(keys)}"
        f" ({ratio(max(keys), plain)} of {drawn} plain DOM cards, {plain:.0f} ms)  [{' '.join(f'{k:.0f}' for k in keys)}]",
    ])


def main():
    parser = argparse.ArgumentParser(description="The bridge and the server list at scale, in the real window.")
    parser.add_argument("binary")
    parser.add_argument("sizes", nargs="?", default="10000,100000")
    parser.add_argument("rounds", nargs="?", type=int, default=5)
    parser.add_argument("--state-bench", metavar="BINARY", help="the state file's benchmark, run afterwards")
    options = parser.parse_args()
    print(f"bridge and server list in the real window (MALLOC_ARENA_MAX={os.environ.get('MALLOC_ARENA_MAX', 'unset')})")
    sizes = [int(size) for size in options.sizes.split(",")]
    shader_cache = tempfile.mkdtemp(prefix="vorna-bridge-bench-shaders-")
    os.environ["MESA_SHADER_CACHE_DIR"] = shader_cache
    try:
        print(first_start_keystrokes(options.binary, sizes[0]), flush=True)
        for count in sizes:
            print(measure(options.binary, count, options.rounds), flush=True)
    finally:
        shutil.rmtree(shader_cache, ignore_errors=True)
    if options.state_bench:
        print(f"state file benchmark ({os.path.basename(options.state_bench)}):", flush=True)
        status = subprocess.run([options.state_bench], check=False).returncode
        if status != 0:
            sys.exit(f"the state file benchmark ended with status {status}")


if __name__ == "__main__":
    main()
