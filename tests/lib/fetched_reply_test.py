#!/usr/bin/env python3
"""Results through the bridge in the real window: large ones fetched from a one-use address of
our page scheme, small ones and failures inside the reply message.

Run by CTest inside the loopback guard, `xvfb-run -a` and `dbus-run-session`:
  fetched_reply_test.py <vorna binary> <state.json whose settings and routing to start with>
The program starts without servers; the test adds its own, all on loopback addresses.
"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import open_in_home  # noqa: E402

BINARY = STATE = None
SUMMARY = ["id", "name", "address", "port", "protocol", "latency_ms", "subscription_id"]
# 600 servers make a list far above the size from which a result is fetched.
COUNT = 600

# The replies are watched where the page's bridge receives them, at WebKit's message handler.
# Every address the shell handed out is asked for again after the bridge has read it, and one
# address is guessed.
CALLS = """
const [links, done] = arguments;
const handler = window.webkit.messageHandlers.vorna;
const post = handler.postMessage;
const seen = [];
// The interface makes calls of its own meanwhile: only this script's are recorded (the bridge
// posts a call before its invoke returns).
let ours = false;
handler.postMessage = function (message) {
  const reply = post.call(this, message);
  if (ours) reply.then((text) => seen.push(JSON.parse(text)));
  return reply;
};
const bridge = window.__VORNA_BRIDGE__;
const call = (cmd, args) => {
  ours = true;
  const outcome = bridge.invoke(cmd, args);
  ours = false;
  return outcome.then((value) => ({value}), (reason) => ({type: typeof reason, text: String(reason)}));
};
(async () => {
  const added = await call("add_links", {links});
  const servers = await call("get_servers", {});
  const status = await call("get_status", {});
  const missing = await call("connect", {serverId: "no-such-server"});
  handler.postMessage = post;
  const fetched = seen.filter((envelope) => "fetch" in envelope).map((envelope) => envelope.fetch);
  const again = [];
  for (const address of fetched) {
    const reply = await fetch(address);
    again.push([reply.status, reply.headers.get("cache-control"), await reply.text()]);
  }
  const guessed = await fetch("/.bridge/reply/" + "0".repeat(32));
  done({added, servers, status, missing, again, guessed: guessed.status,
        envelopes: seen.map((envelope) => Object.keys(envelope)),
        addresses: fetched.map((address) => address.replace(/[0-9a-f]{32}$/, "<token>")),
        tokens: new Set(fetched).size,
        addedKeys: added.value?.map(Object.keys), serverKeys: servers.value?.map(Object.keys)});
})().catch((e) => { handler.postMessage = post; done({failed: String(e)}); });
"""


class FetchedReplyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(STATE) as text:
            state = json.load(text)
        state.update(servers=[], subscriptions=[], sessions=[], active_server_id=None)
        cls.home, cls.driver = open_in_home(BINARY, state, "vorna-fetched-reply-")

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.home.cleanup()

    def test_large_results_are_fetched_once_and_small_ones_and_failures_come_in_the_reply(self):
        links = "\n".join(f"trojan://secret{i}@127.0.{i // 250}.{i % 250 + 1}:443#Big%20{i}%20%E2%9C%93"
                          for i in range(COUNT))
        outcome = self.driver.run(CALLS, links)
        self.assertNotIn("failed", outcome)
        added, servers = outcome["added"]["value"], outcome["servers"]["value"]
        self.assertEqual([server["name"] for server in added], [f"Big {i} \u2713" for i in range(COUNT)])
        self.assertEqual(servers, added)
        self.assertEqual((outcome["addedKeys"], outcome["serverKeys"]), ([SUMMARY] * COUNT, [SUMMARY] * COUNT))
        self.assertIs(outcome["status"]["value"]["connected"], False)
        self.assertEqual(outcome["missing"], {"type": "string", "text": "Server not found"})
        self.assertEqual(outcome["envelopes"], [["ok", "fetch"], ["ok", "fetch"], ["ok", "value"], ["ok", "error"]])
        self.assertEqual(outcome["addresses"], ["vorna-app://localhost/.bridge/reply/<token>"] * 2)
        self.assertEqual(outcome["tokens"], 2)
        # Each address served its reply once; asked again, or guessed, it serves nothing.
        self.assertEqual(outcome["again"], [[404, "no-store", "Not found"]] * 2)
        self.assertEqual(outcome["guessed"], 404)


if __name__ == "__main__":
    BINARY, STATE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
