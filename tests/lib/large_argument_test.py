#!/usr/bin/env python3
"""Large arguments through the bridge in the real window, on a busy machine: an `import_config`
of a real export of 100,000 servers (over 100 MB of text) and the same export padded with
blanks to 200 MB, ten times each, while the program and its web process share two processors
with two processes that spin. Every call is answered, the program stays up, and a status poll
sent meanwhile is answered within a second during each call.

Run by CTest inside `xvfb-run -a` and `dbus-run-session`:
  large_argument_test.py <vorna binary> <state.json whose server to copy> [rounds]
"""
import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import open_in_home  # noqa: E402

BINARY = TEMPLATE = None
ROUNDS = 10
SERVERS = 100_000
PADDED = 200_000_000
POLL_LIMIT_MS = 1000

# The export is taken once and kept in the page; each round imports it as it is and padded.
EXPORT = """
const done = arguments[0];
window.__VORNA_BRIDGE__.invoke("export_config", {}).then((text) => {
  window.__exported = text;
  done({chars: text.length});
}, (reason) => done({failed: String(reason)}));
"""
# One large call, with status polls sent one after another for as long as it is outstanding:
# how long each poll took to be answered.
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
  const polls = [];
  while (pending) {
    const sent = performance.now();
    const status = await bridge.invoke("get_status", {}).then(() => true, () => false);
    polls.push(status ? performance.now() - sent : -1);
  }
  const outcome = await call;
  done({size, ...outcome, ms: performance.now() - began, polls});
})().catch((e) => done({failed: String(e)}));
"""


def state_with(count):
    with open(TEMPLATE) as text:
        state = json.load(text)
    template = state["servers"][0]
    servers = []
    for i in range(count):
        one = copy.deepcopy(template)
        one.update(id=f"00000000-0000-4000-8000-{i:012d}", name=f"Node {i}",
                   address=f"203.0.113.{i % 250 + 1}", port=1000 + i % 60000, subscription_id=None, latency_ms=None)
        servers.append(one)
    state.update(servers=servers, subscriptions=[], sessions=[], active_server_id=None, onboarding_completed=True)
    state["settings"]["animation"] = "none"
    return state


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
                        summary = {key: value for key, value in outcome.items() if key != "polls"}
                        polls = outcome.get("polls", [])
                        print(f"round {round}: {outcome.get('size', 0) / 1e6:.0f} MB answered in "
                              f"{outcome.get('ms', 0):.0f} ms, {len(polls)} polls, slowest "
                              f"{max(polls, default=0):.0f} ms", flush=True)
                        self.assertEqual(outcome.get("value"), f"Imported {SERVERS} servers, 0 subscriptions", summary)
                        self.assertGreaterEqual(outcome["size"], padded)
                        self.assertTrue(polls, summary)
                        self.assertTrue(all(0 <= ms < POLL_LIMIT_MS for ms in polls), polls)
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
