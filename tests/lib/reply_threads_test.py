#!/usr/bin/env python3
"""Many page calls answered from the runtime's threads at once, some of them carrying 100 MB.

Run by CTest inside `xvfb-run -a dbus-run-session`:
  reply_threads_test.py <vorna binary> <artefact folder>
Every task command answers from a worker thread while the window thread hands replies to the
page; a reply handle released on the wrong thread brings the program down (or, in the
sanitizer build, makes the sanitizer report). The program runs under a launcher that keeps its
standard error, so that a report of the sanitizers fails the test.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback_http import LoopbackHttp  # noqa: E402
from program_home import ProgramHome, open_window, process_gone, wait_until  # noqa: E402
from seeds import seeded_random  # noqa: E402

BINARY = ARTEFACTS = None
CALLS = 200
BIG_EVERY = 40  # one call in forty carries the large argument
BIG_SIZE = 100 * 1024 * 1024
SUBSCRIPTION = b"ss://YWVzLTI1Ni1nY206c2VjcmV0@127.0.0.1:9#one\n"
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: UndefinedBehavior")

# Sends all calls before any answer can come, and ends with how each one ended.
STORM = """
const [count, bigEvery, bigSize, base, done] = arguments;
const bridge = window.__VORNA_BRIDGE__;
const big = "x".repeat(bigSize);
const calls = [];
for (let i = 0; i < count; i++) {
  const call = i % bigEvery === 0
    ? bridge.invoke("import_config", {data: big})
    : bridge.invoke("add_subscription", {url: base + i, name: "slow " + i});
  calls.push(call.then((value) => ({resolved: typeof value}), (reason) => ({type: typeof reason, text: String(reason)})));
}
Promise.all(calls).then(done);
"""
INVOKE = """
const [cmd, done] = arguments;
window.__VORNA_BRIDGE__.invoke(cmd, {}).then((value) => done({resolved: value}), (reason) => done({text: String(reason)}));
"""


def call_number(path):
    """The number at the end of a subscription's path ("/sub/17" is call 17)."""
    return int(path.rsplit("/", 1)[1])


class ReplyThreadsTest(unittest.TestCase):
    def setUp(self):
        self.home = ProgramHome(prefix="vorna-replies-")
        self.addCleanup(self.home.cleanup)
        # Each subscription comes after a short, random delay, so that the answers come back
        # from the runtime's threads scattered over the run. The delays are drawn here, one per
        # call, and looked up by the call's path: the same seed gives each call the same delay
        # whatever order the requests arrive in.
        moments = seeded_random(self.id())
        delays = [moments.uniform(0.02, 0.3) for _ in range(CALLS)]
        self.web = LoopbackHttp(SUBSCRIPTION, lambda path: time.sleep(delays[call_number(path)]))
        self.addCleanup(self.web.close)
        os.makedirs(ARTEFACTS, exist_ok=True)
        self.log = os.path.join(ARTEFACTS, "reply-threads.log")
        launcher = os.path.join(self.home.root, "vorna.sh")
        with open(launcher, "w") as out:
            out.write(f'#!/bin/sh\nexec "{BINARY}" "$@" 2>"{self.log}"\n')
        os.chmod(launcher, 0o755)
        self.home.apply()
        self.driver = open_window(launcher)
        self.addCleanup(self.driver.close)

    def program_log(self):
        with open(self.log, errors="replace") as text:
            return text.read()

    def test_concurrent_task_calls_with_large_arguments_all_come_back(self):
        base = f"{self.web.base}/sub/"
        outcomes = self.driver.run(STORM, CALLS, BIG_EVERY, BIG_SIZE, base)
        self.assertEqual(len(outcomes), CALLS)
        for index, outcome in enumerate(outcomes):
            with self.subTest(call=index):
                # Every call ends with a value or a plain-string message, never by being dropped.
                if "resolved" not in outcome:
                    self.assertEqual(outcome["type"], "string")
                    self.assertNotIn("ended without an answer", outcome["text"])
                if index % BIG_EVERY != 0:
                    self.assertEqual(outcome, {"resolved": "object"})
        # The program is still there and answering.
        self.assertIn("resolved", self.driver.run(INVOKE, "get_status"))
        # The leak check reports as the program ends: wait for it before reading the log.
        started = self.driver.browser_pids()
        self.driver.close()
        wait_until(lambda: all(process_gone(pid) for pid, _ in started), "the program to end")
        log = self.program_log()
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, log, log[-4000:])


if __name__ == "__main__":
    BINARY, ARTEFACTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
