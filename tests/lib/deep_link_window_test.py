#!/usr/bin/env python3
"""A subscription offered by a deep link, in the real window under Xvfb.

Run by CTest inside `xvfb-run -a dbus-run-session`:
  deep_link_window_test.py <vorna binary> <artefact folder> <state.json to start with>
A second start hands the link over, as a browser's scheme handler does. A local HTTP server
stands for the subscription's host and records every request it gets: none may arrive before
the user has answered the window's question with "Add", and exactly one after.
"""
import http.server
import json
import os
import subprocess
import sys
import threading
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import LIMIT, WAIT_FOR, WAIT_FOR_NONE, ProgramHome, open_window  # noqa: E402

BINARY = ARTEFACTS = STATE = None
LINKS = ("trojan://pw@one.example:443#One\n"
         "vless://5f1c8f3e-3a4b-4c2d-9e8f-0a1b2c3d4e5f@two.example:8443?security=tls#Two\n")


# A round trip through the bridge and the back end: whatever the page had started by then has
# reached the back end.
ROUND_TRIP = """
  const done = arguments[0];
  window.__VORNA_BRIDGE__.invoke("get_subscriptions", {}).then((subs) => done(subs.length), (e) => done(String(e)));
"""


class RecordingServer(http.server.ThreadingHTTPServer):
    def __init__(self):
        self.paths = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), RecordingHandler)

    def seen(self):
        with self.lock:
            return list(self.paths)


class RecordingHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with self.server.lock:
            self.server.paths.append(self.path)
        body = LINKS.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class DeepLinkWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = RecordingServer()
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.home = ProgramHome(prefix="vorna-deep-link-")
        with open(STATE) as text:
            cls.state = json.load(text)
        cls.state["onboarding_completed"] = True
        cls.home.write_state(cls.state)
        cls.home.apply()
        try:
            cls.driver = open_window(BINARY)
        except Exception:
            cls.home.cleanup()
            cls.server.shutdown()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.home.cleanup()
        cls.server.shutdown()

    def url(self, path):
        return f"http://127.0.0.1:{self.server.server_address[1]}{path}"

    def hand_over(self, path):
        link = "vorna://import/" + urllib.parse.quote(self.url(path), safe="")
        second = subprocess.run([BINARY, link], env=self.home.env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(second.returncode, 0, second.stderr)

    def answer(self, button):
        self.driver.click(self.driver.find(button))
        self.driver.run(WAIT_FOR_NONE, ".modal-overlay")

    def test_a_linked_subscription_is_fetched_only_after_add_and_then_once(self):
        host = f"127.0.0.1:{self.server.server_address[1]}"
        self.hand_over("/declined")
        self.assertEqual(self.driver.run(WAIT_FOR, ".deep-link-host"), host)
        # Named by the host alone unless the provider sends a title.
        self.assertTrue(self.driver.run(WAIT_FOR, ".deep-link-name").startswith("127.0.0.1 ("))
        # The stored state's language is Russian.
        self.assertEqual(self.driver.run(WAIT_FOR, ".modal-header h3"), "Добавить подписку по ссылке?")
        self.assertEqual(self.driver.run(WAIT_FOR, ".deep-link-add"), "Добавить")
        self.assertEqual(self.driver.run(WAIT_FOR, ".deep-link-cancel"), "Отмена")
        self.driver.run(ROUND_TRIP)
        self.assertEqual(self.server.seen(), [], "a link made the program fetch before the user answered")
        os.makedirs(ARTEFACTS, exist_ok=True)
        with open(os.path.join(ARTEFACTS, "deep-link-offer.png"), "wb") as out:
            out.write(self.driver.screenshot())
        self.answer(".deep-link-cancel")
        self.driver.run(ROUND_TRIP)
        self.assertEqual(self.server.seen(), [])

        self.hand_over("/accepted")
        self.assertEqual(self.driver.run(WAIT_FOR, ".deep-link-host"), host)
        self.driver.run(ROUND_TRIP)
        self.assertEqual(self.server.seen(), [])
        self.answer(".deep-link-add")
        # The import ends on the Subscriptions page with its card.
        self.assertEqual(self.driver.run(WAIT_FOR, ".toast-success span"), "Подписка добавлена")
        cards = self.driver.run("""
          const done = arguments[0];
          done([...document.querySelectorAll(".sub-card .sub-url")].map((url) => url.textContent));
        """)
        self.assertIn(self.url("/accepted"), cards)
        self.assertEqual(self.server.seen(), ["/accepted"])
        stored = [sub["url"] for sub in self.home.read_state()["subscriptions"]]
        self.assertEqual(stored.count(self.url("/accepted")), 1)
        self.assertNotIn(self.url("/declined"), stored)


if __name__ == "__main__":
    BINARY, ARTEFACTS, STATE = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
