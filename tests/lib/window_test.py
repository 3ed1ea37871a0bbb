#!/usr/bin/env python3
"""The real window under Xvfb, driven through WebKitWebDriver.

Run by CTest inside `xvfb-run -a dbus-run-session`:
  window_test.py <vorna binary> <artefact folder> <state.json to start with>
The program gets a temporary home whose data folder holds that state, and the keyfile settings
back end.
"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import open_in_home  # noqa: E402
from webdriver import png_pixels  # noqa: E402

BINARY = ARTEFACTS = STATE = None

# Calls the bridge and hands back how the promise ended: the value, or the type and text of
# the rejection (the contract is a plain string).
INVOKE = """
const [cmd, args, done] = arguments;
window.__VORNA_BRIDGE__.invoke(cmd, args).then(
  (value) => done({resolved: value}),
  (reason) => done({type: typeof reason, text: String(reason)}));
"""


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(STATE) as text:
            cls.state = json.load(text)
        cls.home, cls.driver = open_in_home(BINARY, cls.state, "vorna-window-")

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.home.cleanup()

    def invoke(self, cmd, args=None):
        return self.driver.run(INVOKE, cmd, {} if args is None else args)

    def test_page_origin_and_title(self):
        self.assertEqual(self.driver.url(), "vorna-app://localhost/index.html")
        self.assertEqual(self.driver.title(), "Vorna")

    def test_window_opens_at_960_by_640_and_stops_at_700_by_500(self):
        rect = self.driver.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (960, 640))
        try:
            smaller = self.driver.set_window_rect(width=300, height=200)
            self.assertEqual((smaller["width"], smaller["height"]), (700, 500))
        finally:
            self.driver.set_window_rect(width=960, height=640)

    def test_rejections_are_plain_strings(self):
        cases = [
            ("no_such_command", {}, "Command no_such_command not found"),
            ("plugin:shell|kill", {"pid": 1}, "Command plugin:shell|kill not allowed by ACL"),
            ("plugin:window|set_title", {"value": "x"}, "Command plugin:window|set_title not allowed by ACL"),
            ("plugin:window|title", {}, "Command plugin:window|title is not available"),
            ("plugin:shell|execute", {"program": "pcores/xray"}, "Command plugin:shell|execute is not available"),
            ("plugin:event|listen", {"target": {"kind": "Any"}, "handler": 1},
             "invalid args `event` for command `listen`: command listen missing required key event"),
        ]
        for cmd, args, message in cases:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.invoke(cmd, args), {"type": "string", "text": message})

    def test_the_interface_shows_the_stored_state_it_loaded_at_start(self):
        # The interface's start-up load applies its six answers only when all six succeed; a
        # failure shows as one short-lived toast. Each must answer, or the look never arrives.
        self.assertEqual(self.state["settings"]["style"], "minimal")
        startup = ["get_servers", "get_status", "get_settings", "get_subscriptions", "get_routing_rules",
                   "get_onboarding_completed"]
        refused = {cmd: answer["text"] for cmd in startup if "resolved" not in (answer := self.invoke(cmd))}
        self.assertEqual(refused, {}, "the interface's start-up load cannot succeed")
        outcome = self.driver.run("""
          const done = arguments[0];
          const root = document.documentElement;
          const seen = () => {
            if (root.classList.contains("style-minimal")) return {styled: true};
            const failed = document.querySelector(".toast-error span");
            return failed ? {failed: failed.textContent} : null;
          };
          if (seen()) return done(seen());
          new MutationObserver((_, observer) => {
            if (seen()) { observer.disconnect(); done(seen()); }
          }).observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
        """)
        self.assertEqual(outcome, {"styled": True})
        servers = self.invoke("get_servers")["resolved"]
        self.assertEqual([server["id"] for server in servers], [server["id"] for server in self.state["servers"]])
        self.assertEqual(self.invoke("connect", {"serverId": "no-such-server"}),
                         {"type": "string", "text": "Server not found"})
        self.assertEqual(self.invoke("remove_server", {}),
                         {"type": "string",
                          "text": "invalid args `serverId` for command `remove_server`: "
                                  "command remove_server missing required key serverId"})

    def test_results_reach_the_page_with_the_keys_in_the_records_order(self):
        # Read in the page: the keys as the page's objects hold them, and the values.
        outcome = self.driver.run("""
          const done = arguments[0];
          const bridge = window.__VORNA_BRIDGE__;
          Promise.all([bridge.invoke("get_servers", {}), bridge.invoke("get_settings", {})]).then(
            ([servers, settings]) => done({servers, serverKeys: servers.map(Object.keys), settings,
                                           settingsKeys: Object.keys(settings)}),
            (reason) => done({error: String(reason)}));
        """)
        self.assertNotIn("error", outcome)
        # The summary's own declaration order, which is not the alphabetical one.
        summary = ["id", "name", "address", "port", "protocol", "latency_ms", "subscription_id"]
        self.assertEqual(outcome["serverKeys"], [summary] * len(self.state["servers"]))
        self.assertEqual(outcome["servers"], [{key: server[key] for key in summary} for server in self.state["servers"]])
        # The state file is written in the records' order, as the settings record declares it.
        self.assertEqual(outcome["settingsKeys"], list(self.state["settings"]))
        self.assertNotEqual(outcome["settingsKeys"], sorted(outcome["settingsKeys"]))
        self.assertEqual(outcome["settings"], self.state["settings"])

    def test_startup_links_are_null_without_a_link(self):
        self.assertEqual(self.invoke("plugin:deep-link|get_current"), {"resolved": None})

    def test_an_emitted_event_reaches_the_page_listener_once_and_not_after_unlisten(self):
        result = self.driver.run("""
          const done = arguments[0];
          const bridge = window.__VORNA_BRIDGE__;
          const seen = [];
          const handler = bridge.registerCallback((message) => seen.push(message), false);
          (async () => {
            const id = await bridge.invoke("plugin:event|listen", {event: "test-event", target: {kind: "Any"}, handler});
            await bridge.invoke("plugin:event|emit", {event: "test-event", payload: {text: "é\\u2028\\"</script>"}});
            await bridge.invoke("plugin:event|unlisten", {event: "test-event", eventId: id});
            await bridge.invoke("plugin:event|emit", {event: "test-event", payload: 2});
            // A listen answered after both emits: every delivery queued before it has run.
            await bridge.invoke("plugin:deep-link|get_current", {});
            done({id, seen});
          })().catch((e) => done({failed: String(e)}));
        """)
        self.assertEqual(result["seen"], [{"event": "test-event", "id": result["id"],
                                           "payload": {"text": "é\u2028\"</script>"}}])

    def test_the_scheme_serves_the_page_for_unknown_paths_without_a_policy_header(self):
        result = self.driver.run("""
          const done = arguments[0];
          const script = document.querySelector("script[type=module]").getAttribute("src");
          Promise.all(["/subscriptions", script, "/index.html"].map(async (path) => {
            const reply = await fetch(path);
            const body = await reply.text();
            return [path, reply.status, reply.headers.get("content-type"),
                    reply.headers.get("content-security-policy"), body.includes("<title>Vorna</title>")];
          })).then(done, (e) => done(String(e)));
        """)
        script = result[1][0]
        self.assertRegex(script, r"^/assets/index-[\w-]{8}\.js$")
        self.assertEqual(result, [
            ["/subscriptions", 200, "text/html; charset=utf-8", None, True],
            [script, 200, "text/javascript", None, False],
            ["/index.html", 200, "text/html; charset=utf-8", None, True],
        ])

    def test_frames_other_than_the_top_frame_get_no_bridge_and_are_not_answered(self):
        # A frame's first document needs no navigation (the navigation policy would stop any).
        result = self.driver.run("""
          const done = arguments[0];
          const frame = document.createElement("iframe");
          document.body.appendChild(frame);
          const inner = frame.contentWindow;
          const handler = inner.webkit?.messageHandlers?.vorna;
          const posted = handler === undefined ? Promise.resolve("no handler")
            : handler.postMessage(JSON.stringify({call: 1, cmd: "plugin:deep-link|get_current", args: {}, token: ""}))
                .then((reply) => "answered " + reply, (e) => "refused " + (e instanceof Error));
          posted.then((outcome) => { frame.remove(); done({bridge: "__VORNA_BRIDGE__" in inner, outcome}); });
        """)
        # Ignored: WebKit settles the post itself, without an envelope of ours.
        self.assertEqual(result, {"bridge": False, "outcome": "answered undefined"})

    def test_the_bridge_global_cannot_be_replaced_by_the_page(self):
        result = self.driver.run("""
          const done = arguments[0];
          const before = window.__VORNA_BRIDGE__;
          try { window.__VORNA_BRIDGE__ = {}; } catch (e) {}
          done(window.__VORNA_BRIDGE__ === before && Object.isFrozen(before));
        """)
        self.assertTrue(result)

    def test_zz_screenshot_shows_the_interface(self):
        text = self.driver.run("""
          const done = arguments[0];
          requestAnimationFrame(() => requestAnimationFrame(() => done(document.getElementById("root").innerText)));
        """)
        self.assertIn("Vorna", text)
        png = self.driver.screenshot()
        os.makedirs(ARTEFACTS, exist_ok=True)
        with open(os.path.join(ARTEFACTS, "window.png"), "wb") as out:
            out.write(png)
        width, height, rows = png_pixels(png)
        self.assertGreaterEqual((width, height), (700, 500))
        colours = {pixel for row in rows[::8] for pixel in row[::8]}
        self.assertGreater(len(colours), 20, "the window looks blank")


if __name__ == "__main__":
    BINARY, ARTEFACTS, STATE = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
