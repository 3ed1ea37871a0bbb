#!/usr/bin/env python3
"""Results through the bridge in the real window: large ones taken by a one-use token through
the page extension, small ones and failures inside the reply message, and a large argument
sent through the extension; and the same values, all in the messages, when the program runs
without its page extension.

Run by CTest inside the loopback guard, `xvfb-run -a` and `dbus-run-session`:
  large_reply_test.py <vorna binary> <state.json whose settings and routing to start with>
The program starts without servers; the test adds its own, all on loopback addresses. Without
the extension means the same executable from a folder of its own, where no module lies beside it.
"""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import open_in_home  # noqa: E402

BINARY = STATE = None
SUMMARY = ["id", "name", "address", "port", "protocol", "latency_ms", "subscription_id"]
# 600 servers make a list far above the size from which a result is taken by token.
COUNT = 600
TAKE = "__VORNA_TAKE_REPLY__"

# The messages and replies are watched where the page's bridge meets WebKit's message handler.
# Every token the shell handed out is offered to the extension again after the bridge has used
# it, and one token is guessed.
CALLS = """
const [links, done] = arguments;
const handler = window.webkit.messageHandlers.vorna;
const post = handler.postMessage;
const posted = [], seen = [], texts = [];
// The interface makes calls of its own meanwhile: only this script's are recorded (the bridge
// posts a call before its invoke returns).
let ours = false;
handler.postMessage = function (message) {
  const reply = post.call(this, message);
  if (ours) {
    posted.push(Object.keys(JSON.parse(message)));
    texts.push(message);
    reply.then((text) => seen.push(JSON.parse(text)));
  }
  return reply;
};
const bridge = window.__VORNA_BRIDGE__;
const call = (cmd, args) => {
  ours = true;
  const outcome = bridge.invoke(cmd, args);
  ours = false;
  return outcome.then((value) => ({value}), (reason) => ({type: typeof reason, text: String(reason)}));
};
const take = window.__VORNA_TAKE_REPLY__;
const takeAgain = (token) => new Promise((resolve, reject) => take(token, resolve, reject))
  .then(() => "resolved", () => "rejected");
(async () => {
  const added = await call("add_links", {links});
  const servers = await call("get_servers", {});
  const status = await call("get_status", {});
  const missing = await call("connect", {serverId: "no-such-server"});
  // A large argument: through the extension, never posted, when the page has it.
  const large = await call("ping_server", {serverId: "x".repeat(100000)});
  handler.postMessage = post;
  const tokens = seen.filter((envelope) => "take" in envelope).map((envelope) => envelope.take);
  const again = [];
  let nul = null;
  if (typeof take === "function") {
    for (const token of [...tokens, "0".repeat(32), 42]) again.push(await takeAgain(token));
    // The list asked for once more, its token offered with a NUL and more after it, then alone.
    const fresh = JSON.parse(await post.call(handler, texts[1])).take;
    nul = [await takeAgain(fresh + "\0more"), await takeAgain(fresh)];
    // A message with a NUL and more after it is ignored (WebKit settles the post without an
    // envelope of ours), not read up to the NUL and answered.
    nul.push(await post.call(handler, texts[2] + "\0more").then((reply) => reply === undefined ? "ignored" : reply));
  }
  let stranger = null;
  const send = window.__VORNA_SEND_CALL__;
  if (typeof send === "function") {
    // A large call without the shell's token is ignored: no envelope, a rejection.
    const message = JSON.stringify({call: 1, cmd: "get_status", args: {pad: "x".repeat(100000)}, token: "0".repeat(32)});
    stranger = await new Promise((resolve, reject) => send(message, resolve, reject)).then(String, () => "rejected");
    // Page script cannot put another function in its place.
    try { window.__VORNA_TAKE_REPLY__ = () => {}; } catch (e) { /* strict code would throw */ }
  }
  done({added, servers, status, missing, large, again, nul, stranger, posted, kept: window.__VORNA_TAKE_REPLY__ === take,
        takeType: typeof take, envelopes: seen.map((envelope) => Object.keys(envelope)),
        tokens: tokens.map((token) => /^[0-9a-f]{32}$/.test(token)), distinct: new Set(tokens).size,
        addedKeys: added.value?.map(Object.keys), serverKeys: servers.value?.map(Object.keys)});
})().catch((e) => { handler.postMessage = post; done({failed: String(e)}); });
"""


def fresh_state():
    with open(STATE) as text:
        state = json.load(text)
    state.update(servers=[], subscriptions=[], sessions=[], active_server_id=None)
    return state


def run_calls(binary):
    home, driver = open_in_home(binary, fresh_state(), "vorna-large-reply-")
    try:
        # Names beyond ASCII of each length: Latin-1, the rest of the plane, and beyond it.
        links = "\n".join(f"trojan://secret{i}@127.0.{i // 250}.{i % 250 + 1}:443#Big%20{i}%20%E2%9C%93%20%C3%9C%F0%9F%8C%8D"
                          for i in range(COUNT))
        return driver.run(CALLS, links)
    finally:
        driver.close()
        home.cleanup()


class LargeReplyTest(unittest.TestCase):
    def check_values(self, outcome):
        """What the page sees is the same on either road."""
        self.assertNotIn("failed", outcome)
        added, servers = outcome["added"]["value"], outcome["servers"]["value"]
        self.assertEqual([server["name"] for server in added], [f"Big {i} \u2713 \u00dc\U0001F30D" for i in range(COUNT)])
        self.assertEqual(servers, added)
        self.assertEqual((outcome["addedKeys"], outcome["serverKeys"]), ([SUMMARY] * COUNT, [SUMMARY] * COUNT))
        self.assertIs(outcome["status"]["value"]["connected"], False)
        self.assertEqual(outcome["missing"], {"type": "string", "text": "Server not found"})
        self.assertEqual(outcome["large"], {"type": "string", "text": "Server not found"})

    def test_large_results_are_taken_once_by_token_and_small_ones_and_failures_come_in_the_reply(self):
        outcome = run_calls(BINARY)
        self.check_values(outcome)
        # The large argument's call is not among the posted ones.
        self.assertEqual(outcome["posted"], [["call", "cmd", "args", "token", "take"]] * 4)
        self.assertEqual(outcome["stranger"], "rejected")
        self.assertEqual(outcome["envelopes"], [["ok", "take"], ["ok", "take"], ["ok", "value"], ["ok", "error"]])
        self.assertEqual((outcome["tokens"], outcome["distinct"]), ([True, True], 2))
        # Each token gave its result once; offered again, guessed, or no text, it gives nothing.
        self.assertEqual(outcome["again"], ["rejected"] * 4)
        # A NUL ends neither a token nor a message early.
        self.assertEqual(outcome["nul"], ["rejected", "resolved", "ignored"])
        self.assertTrue(outcome["kept"])

    def test_without_the_page_extension_large_results_come_in_the_reply(self):
        folder = tempfile.mkdtemp(prefix="vorna-no-extension-")
        try:
            alone = os.path.join(folder, "vorna")
            shutil.copy2(BINARY, alone)
            outcome = run_calls(alone)
        finally:
            shutil.rmtree(folder)
        self.check_values(outcome)
        self.assertEqual(outcome["takeType"], "undefined")
        self.assertEqual(outcome["posted"], [["call", "cmd", "args", "token"]] * 5)
        self.assertEqual(outcome["envelopes"], [["ok", "value"]] * 3 + [["ok", "error"]] * 2)


if __name__ == "__main__":
    BINARY, STATE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
