#!/usr/bin/env python3
"""Large arguments through the bridge in the real window, on a busy machine: an `import_config`
of a real export of 100,000 servers (over 100 MB of text) and the same export padded with
blanks to 200 MB, ten times each, while the program and its web process share two processors
with two processes that spin. Every call is answered, the program stays up, and during each
call status polls go on being answered (within a second, but for one that may wait for the
state the import holds) and the window thread answers each of its own calls within a second.

Run by CTest inside `xvfb-run -a` and `dbus-run-session`:
  large_argument_test.py <vorna binary> <state.json whose server to copy> [rounds]
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import open_in_home  # noqa: E402
from server_states import state_with_servers  # noqa: E402

BINARY = TEMPLATE = None
ROUNDS = 10
SERVERS = 100_000
PADDED = 200_000_000
# During every large call the window thread answers each of its own calls within this, and
# status polls are answered within it too. A status poll may wait longer once in a call: for
# the state, which the import holds while it merges and makes the text of its save (143 MB for
# 100,000 servers), about a second on two busy processors.
LIMIT_MS = 1000

# The export is taken once and kept in the page; each round imports it as it is and padded.
EXPORT = """
const done = arguments[0];
window.__VORNA_BRIDGE__.invoke("export_config", {}).then((text) => {
  window.__exported = text;
  done({chars: text.length});
}, (reason) => done({failed: String(reason)}));
"""
# One large call, with polls sent one after another for as long as it is outstanding, each a
# status poll and beside it a plugin call that the window thread answers itself: how long each
# took to be answered (-1: it failed).
ONE_CALL = """
const [padded, done] = arguments;
const bridge = window.__VORNA_BRIDGE__;
const exported = window.__exported;
(async () => {
  let data = padded === 0 ? exported : exported + " ".repeat(padded - exported.length);
  const size = data.length;
  let pending = true;
  const began = performance.now();
  const call = bridge.invoke("import_config", {data}).then((value) => ({value}), (reason) => ({error: String(reason)}));
  data = null;
  call.then(() => { pending = false; });
  const timed = (cmd) => {
    const sent = performance.now();
    return bridge.invoke(cmd, {}).then(() => performance.now() - sent, () => -1);
  };
  const polls = [], window = [];
  while (pending) {
    const [status, plugin] = await Promise.all([timed("get_status"), timed("plugin:deep-link|get_current")]);
    polls.push(status);
    window.push(plugin);
  }
  const outcome = await call;
  done({size, ...outcome, ms: performance.now() - began, polls, window});
})().catch((e) => done({failed: String(e)}));
"""


def state_with(count):
    return state_with_servers(TEMPLATE, count, lambda i: dict(
        id=f"00000000-0000-4000-8000-{i:012d}", name=f"Node {i}", address=f"203.0.113.{i % 250 + 1}",
        port=1000 + i % 60000, subscription_id=None, latency_ms=None))


def spinner(cpu):
    """A process that spins on one processor until it is killed."""
    return subprocess.Popen([sys.executable, "-c", f"import os\nos.sched_setaffinity(0, {{{cpu}}})\nwhile True: pass"])


class LargeArgumentTest(unittest.TestCase):
    def test_large_imports_on_two_busy_processors_are_answered_and_polls_go_on(self):
        cpus = sorted(os.sched_getaffinity(0))[-2:]
        folder = tempfile.mkdtemp(prefix="vorna-large-argument-")
        # The program and everything it starts (its web process) on the two processors.
        launcher = os.path.join(folder, "vorna-on-two")
        with open(launcher, "w") as script:
            script.write(f"#!{sys.executable}\nimport os, sys\nos.sched_setaffinity(0, {set(cpus)!r})\n"
                         f"os.execv({BINARY!r}, [{BINARY!r}, *sys.argv[1:]])\n")
        os.chmod(launcher, 0o755)
        spinners = [spinner(cpu) for cpu in cpus]
        home = driver = None
        try:
            home, driver = open_in_home(launcher, state_with(SERVERS), "vorna-large-argument-")
            exported = driver.run(EXPORT)
            self.assertNotIn("failed", exported)
            self.assertGreater(exported["chars"], 100_000_000)
            for round in range(ROUNDS):
                for padded in (0, PADDED):
                    with self.subTest(round=round, padded=padded):
                        outcome = driver.run(ONE_CALL, padded)
                        summary = {key: value for key, value in outcome.items() if key not in ("polls", "window")}
                        polls, window = outcome.get("polls", []), outcome.get("window", [])
                        print(f"round {round}: {outcome.get('size', 0) / 1e6:.0f} MB answered in "
                              f"{outcome.get('ms', 0):.0f} ms, {len(polls)} polls, slowest status "
                              f"{max(polls, default=0):.0f} ms, slowest window {max(window, default=0):.0f} ms",
                              flush=True)
                        self.assertEqual(outcome.get("value"), f"Imported {SERVERS} servers, 0 subscriptions", summary)
                        self.assertGreaterEqual(outcome["size"], padded)
                        self.assertNotIn(-1, polls + window)
                        self.assertTrue([ms for ms in polls if ms < LIMIT_MS], summary)
                        self.assertEqual([ms for ms in window if ms >= LIMIT_MS], [])
        finally:
            for process in spinners:
                process.kill()
                process.wait()
            if driver is not None:
                driver.close()
            if home is not None:
                home.cleanup()
            os.remove(launcher)
            os.rmdir(folder)


if __name__ == "__main__":
    BINARY, TEMPLATE = os.path.abspath(sys.argv[1]), sys.argv[2]
    if len(sys.argv) > 3:
        ROUNDS = int(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
