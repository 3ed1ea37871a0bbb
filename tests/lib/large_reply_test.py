#!/usr/bin/env python3
"""Results through the bridge in the real window: every call sent through the page extension,
none as a script message, large results taken by a one-use token through it, small ones and
failures inside the envelope; and the same values, all in script messages and their replies,
when the program runs without its page extension.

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

# The calls are watched where the page's bridge meets WebKit: the texts the bridge makes (by
# JSON.stringify, at the call) and what it posts to the message handler. Where the page has the
# extension every call goes through __VORNA_SEND_CALL__, which the bridge took at document
# start and no script can wrap, so the envelopes are seen by sending the bridge's own texts
# once more on the road it took. Every token seen is taken once and then offered again, and
# one token is guessed.
CALLS = """
const [links, done] = arguments;
const handler = window.webkit.messageHandlers.vorna;
const post = handler.postMessage;
const stringify = JSON.stringify;
const posted = [], texts = [];
// The interface makes calls of its own meanwhile: only this script's are recorded (the bridge
// makes and sends a call's text before its invoke returns).
let ours = false;
handler.postMessage = function (message) {
  if (ours) posted.push(Object.keys(JSON.parse(message)));
  return post.call(this, message);
};
JSON.stringify = function (...values) {
  const text = stringify.apply(this, values);
  if (ours) texts.push(text);
  return text;
};
const bridge = window.__VORNA_BRIDGE__;
const call = (cmd, args) => {
  ours = true;
  const outcome = bridge.invoke(cmd, args);
  ours = false;
  return outcome.then((value) => ({value}), (reason) => ({type: typeof reason, text: String(reason)}));
};
const take = window.__VORNA_TAKE_REPLY__;
const send = window.__VORNA_SEND_CALL__;
const takeAgain = (token) => new Promise((resolve, reject) => take(token, resolve, reject))
  .then(() => "resolved", () => "rejected");
const road = typeof send === "function"
  ? (text) => new Promise((resolve, reject) => send(text, resolve, reject)).then(String, () => "rejected")
  : (text) => post.call(handler, text).then((reply) => reply === undefined ? "ignored" : reply);
(async () => {
  const added = await call("add_links", {links});
  const servers = await call("get_servers", {});
  const status = await call("get_status", {});
  const missing = await call("connect", {serverId: "no-such-server"});
  // A large argument, on the same road as the others.
  const large = await call("ping_server", {serverId: "x".repeat(100000)});
  handler.postMessage = post;
  JSON.stringify = stringify;
  // The add again last: it adds its servers a second time.
  const seen = [];
  for (const text of [...texts.slice(1), texts[0]]) seen.push(JSON.parse(await road(text)));
  const tokens = seen.filter((envelope) => "take" in envelope).map((envelope) => envelope.take);
  const taken = [], again = [];
  let nul = null;
  if (typeof take === "function") {
    for (const token of tokens) taken.push(await takeAgain(token));
    for (const token of [...tokens, "0".repeat(32), 42]) again.push(await takeAgain(token));
    // The list asked for once more, its token offered with a NUL and more after it, then alone.
    const fresh = JSON.parse(await road(texts[1])).take;
    nul = [await takeAgain(fresh + "\\0more"), await takeAgain(fresh)];
    // A message with a NUL and more after it is refused, on either road (a post is settled by
    // WebKit without an envelope of ours), not read up to the NUL and answered.
    nul.push(await road(texts[2] + "\\0more"));
    nul.push(await post.call(handler, texts[2] + "\\0more").then((reply) => reply === undefined ? "ignored" : reply));
  }
  let stranger = null;
  if (typeof send === "function") {
    // A call without the shell's token is ignored: no envelope, a rejection.
    stranger = await road(JSON.stringify({call: 1, cmd: "get_status", args: {}, token: "0".repeat(32)}));
    // Page script cannot put another function in its place.
    try { window.__VORNA_TAKE_REPLY__ = () => {}; } catch (e) { /* strict code would throw */ }
  }
  done({added, servers, status, missing, large, taken, again, nul, stranger, posted, kept: window.__VORNA_TAKE_REPLY__ === take,
        takeType: typeof take, sendType: typeof send, made: texts.map((text) => Object.keys(JSON.parse(text))),
        envelopes: seen.map((envelope) => Object.keys(envelope)),
        tokens: tokens.map((token) => /^[0-9a-f]{32}$/.test(token)), distinct: new Set(tokens).size,
        addedKeys: added.value?.map(Object.keys), serverKeys: servers.value?.map(Object.keys)});
})().catch((e) => { handler.postMessage = post; JSON.stringify = stringify; done({failed: String(e)}); });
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

    def test_with_the_page_extension_every_call_goes_through_it_and_large_results_are_taken_once_by_token(self):
        outcome = run_calls(BINARY)
        self.check_values(outcome)
        self.assertEqual(outcome["sendType"], "function")
        # No call is a script message: none leaves a script value in the shell's process.
        self.assertEqual(outcome["posted"], [])
        self.assertEqual(outcome["made"], [["call", "cmd", "args", "token", "take"]] * 5)
        self.assertEqual(outcome["stranger"], "rejected")
        # get_servers, get_status, the missing server, the large argument, add_links.
        self.assertEqual(outcome["envelopes"], [["ok", "take"], ["ok", "value"], ["ok", "error"], ["ok", "error"],
                                                ["ok", "take"]])
        self.assertEqual((outcome["tokens"], outcome["distinct"]), ([True, True], 2))
        # Each token gives its result once; offered again, guessed, or no text, it gives nothing.
        self.assertEqual(outcome["taken"], ["resolved"] * 2)
        self.assertEqual(outcome["again"], ["rejected"] * 4)
        # A NUL ends neither a token nor a message early.
        self.assertEqual(outcome["nul"], ["rejected", "resolved", "rejected", "ignored"])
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
        self.assertEqual((outcome["takeType"], outcome["sendType"]), ("undefined", "undefined"))
        self.assertEqual(outcome["posted"], [["call", "cmd", "args", "token"]] * 5)
        self.assertEqual(outcome["made"], [["call", "cmd", "args", "token"]] * 5)
        self.assertEqual(outcome["envelopes"], [["ok", "value"]] * 2 + [["ok", "error"]] * 2 + [["ok", "value"]])


if __name__ == "__main__":
    BINARY, STATE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
