#!/usr/bin/env python3
"""Offers of subscription links in the real window under Xvfb, across the page's life.

Run by CTest inside `xvfb-run -a dbus-run-session`:
  link_offer_window_test.py <vorna binary> <artefact folder> <state.json to start with>
Local HTTP servers stand for the subscriptions' hosts and record every request they get. Each
test starts the program in a home of its own, through a launcher that keeps its log.
"""
import json
import os
import re
import signal
import struct
import subprocess
import sys
import unittest
import urllib.parse
import zlib

from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import LIMIT, PAGE_READY, WAIT_FOR, WAIT_FOR_NONE, ProgramHome, wait_until  # noqa: E402
from webdriver import Driver  # noqa: E402
from recording_server import RecordingServer  # noqa: E402
from web_process import web_process_of  # noqa: E402
from x11_window import vorna_windows  # noqa: E402

BINARY = ARTEFACTS = STATE = None
LINKS = "trojan://pw@one.example:443#One\n"

# Ends with [selector, text] of the first of the selectors that matches, once one does.
WAIT_FOR_ANY = """
  const [selectors, done] = arguments;
  const found = () => {
    for (const selector of selectors) {
      const element = document.querySelector(selector);
      if (element) return [selector, element.textContent];
    }
    return null;
  };
  if (found()) return done(found());
  new MutationObserver((_, observer) => {
    const hit = found();
    if (hit) { observer.disconnect(); done(hit); }
  }).observe(document, {subtree: true, childList: true, characterData: true});
"""

# Whether a pointer at the centre of the element would reach it (nothing drawn above it).
ON_TOP = """
  const [selector, done] = arguments;
  const element = document.querySelector(selector);
  const box = element.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  done(hit !== null && (hit === element || element.contains(hit)));
"""

ROUND_TRIP = """
  const done = arguments[0];
  window.__VORNA_BRIDGE__.invoke("get_subscriptions", {}).then((subs) => done(subs.length), (e) => done(String(e)));
"""


def import_link(url):
    return "vorna://import/" + urllib.parse.quote(url, safe="")


class LinkOfferWindowTest(unittest.TestCase):
    def setUp(self):
        self.servers = [RecordingServer(LINKS), RecordingServer(LINKS)]
        self.home = ProgramHome(prefix="vorna-link-offer-")
        with open(STATE) as text:
            self.state = json.load(text)
        self.state["onboarding_completed"] = True
        self.state["settings"]["language"] = "en"
        self.driver = None
        self.xd = xdisplay.Display()

    def tearDown(self):
        if os.environ.get("VORNA_TEST_SHOW_LOG") and os.path.exists(getattr(self, "log", "")):
            print(self.log_text()[-3000:], file=sys.stderr)
        if self.driver is not None:
            self.driver.close()
        self.xd.close()
        for server in self.servers:
            server.shutdown()
        self.home.cleanup()

    def url(self, server, path):
        return f"http://127.0.0.1:{server.port}{path}"

    def open(self, *args):
        """The window of a start with `args`, through a launcher that keeps the log in `log`."""
        self.home.write_state(self.state)
        self.log = os.path.join(self.home.root, "log")
        launcher = os.path.join(self.home.root, "start")
        with open(launcher, "w") as script:
            script.write(f"#!/bin/sh\nexec '{BINARY}' \"$@\" 2>>'{self.log}'\n")
        os.chmod(launcher, 0o755)
        self.home.env["VORNA_LOG"] = "debug"
        self.home.apply()
        self.driver = Driver()
        try:
            self.driver.start(launcher, ["--automation", *args], timeout=LIMIT)
            self.driver.run(PAGE_READY)
        except BaseException:
            self.driver.close()
            self.driver = None
            raise

    def hand_over(self, link):
        second = subprocess.run([BINARY, link], env=self.home.env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(second.returncode, 0, second.stderr)

    def log_text(self):
        with open(self.log, errors="replace") as text:
            return text.read()

    def keep_screenshot(self, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        with open(os.path.join(ARTEFACTS, name), "wb") as out:
            out.write(self.driver.screenshot())

    def answer(self, button):
        self.driver.click(self.driver.find(button))
        self.driver.run(WAIT_FOR_NONE, ".deep-link-host")

    def stored_urls(self):
        return [sub["url"] for sub in self.home.read_state()["subscriptions"]]

    def test_the_offer_names_the_host_that_is_fetched_or_the_link_is_refused(self):
        # Two readings of one text: a browser's ends the authority at the backslash (port A),
        # the HTTP client's takes everything up to "@" as user information (port B).
        shown, other = self.servers
        url = f"http://127.0.0.1:{shown.port}\\@127.0.0.1:{other.port}/sub"
        self.open()
        self.hand_over(import_link(url))
        selector, text = self.driver.run(WAIT_FOR_ANY, [".deep-link-host", ".toast-error span"])
        self.keep_screenshot("link-offer-two-readings.png")
        self.driver.run(ROUND_TRIP)
        self.assertEqual(shown.seen() + other.seen(), [], "a link made the program fetch before the user answered")
        if selector == ".toast-error span":
            self.assertIn("backslash", text)
            self.assertEqual(self.stored_urls(), [sub["url"] for sub in self.state["subscriptions"]])
            return
        # Offered: whatever is fetched after Add is what the dialog named.
        self.answer(".deep-link-add")
        self.driver.run(WAIT_FOR_ANY, [".toast-success span", ".toast-error span"])
        fetched = [server for server in self.servers if server.seen()]
        for server in fetched:
            self.assertEqual(text, f"127.0.0.1:{server.port}", "the program fetched from a host it did not name")
        unnamed = [server for server in self.servers if text != f"127.0.0.1:{server.port}"]
        for server in unnamed:
            self.assertEqual(server.seen(), [], "a request reached a port the dialog did not name")

    def test_many_links_give_a_bounded_number_of_offers_one_per_address(self):
        server = self.servers[0]
        self.open()
        # The same address three ways: one offer.
        same = self.url(server, "/same")
        for link in (import_link(same), "VORNA://IMPORT/" + urllib.parse.quote(same, safe=""), import_link(same)):
            self.hand_over(link)
        for number in range(150):
            self.hand_over(import_link(self.url(server, f"/sub/{number}")))
        # Every hand-over has reached the shell: its link was logged.
        wait_until(lambda: f"/sub/149" in self.log_text() or "%2Fsub%2F149" in self.log_text(), "the last link")
        offers = self.waiting_offers()
        self.assertGreaterEqual(len(offers), 1)
        self.assertLessEqual(len(offers), 8, "the offers are not bounded")
        urls = [offer["url"] for offer in offers]
        self.assertEqual(len(set(urls)), len(urls), "one address offered twice")
        self.assertEqual(urls.count(same), 1)
        self.assertIn("Deep link refused", self.log_text())
        # Each offer takes one answer, and then none is left.
        for left in range(len(offers) - 1, -1, -1):
            self.driver.run(WAIT_FOR, ".deep-link-host")
            self.driver.click(self.driver.find(".deep-link-cancel"))
            wait_until(lambda: len(self.waiting_offers()) == left, "the answer taken")
        self.driver.run(WAIT_FOR_NONE, ".deep-link-host")
        self.assertEqual(server.seen(), [])

    def waiting_offers(self):
        answer = self.driver.invoke("plugin:deep-link|get_offers")
        self.assertIn("resolved", answer, answer)
        return answer["resolved"]

    def test_an_answered_start_up_link_is_not_offered_again_after_the_web_process_dies(self):
        first, second = self.servers
        url = self.url(first, "/start")
        self.open(import_link(url))
        self.assertEqual(self.driver.run(WAIT_FOR, ".deep-link-host"), f"127.0.0.1:{first.port}")
        self.answer(".deep-link-add")
        self.driver.run(WAIT_FOR, ".toast-success span")
        self.assertEqual(first.seen(), ["/start"])
        program = self.driver.process_running(BINARY)
        window = self.window()
        # WebDriver ends its session with the page; the window is watched as X shows it from here.
        self.kill_web_process(program)
        wait_until(lambda: "loading the page again" in self.log_text(), "the page loaded again")
        # The new page has asked what waits, and nothing does.
        wait_until(lambda: self.offers_asked_after("loading the page again") == ["0"], "the new page's question")
        wait_until(lambda: drawn(window), "the page drawn again")
        before = window_pixels(window)
        # A later link's offer is drawn over the page: the page showed none before it.
        self.hand_over(import_link(self.url(second, "/later")))
        wait_until(lambda: share_changed(before, window_pixels(window)) > 0.5, "the later link's offer over the page")
        self.keep_x_screenshot(window, "link-offer-after-reload.png")
        self.assertEqual(self.stored_urls().count(url), 1)
        self.assertEqual(len(self.stored_urls()), len(self.state["subscriptions"]) + 1)
        self.assertEqual(first.seen(), ["/start"])
        self.assertEqual(second.seen(), [])

    def window(self):
        return wait_until(lambda: vorna_windows(self.xd), "the window")[0]

    def kill_web_process(self, program, replaced=True):
        web = wait_until(lambda: web_process_of(program), "the web process")
        os.kill(web, signal.SIGKILL)
        wait_until(lambda: web_process_of(program) != web, "the web process gone")
        if replaced:
            wait_until(lambda: web_process_of(program) not in (None, web), "a new web process")

    def offers_asked_after(self, marker):
        """The counts of waiting offers each page question got since the last `marker` line."""
        text = self.log_text()
        start = text.rfind(marker)
        return re.findall(r"The page asked for the link offers: (\d+) waiting", text[start:]) if start >= 0 else []

    def keep_x_screenshot(self, window, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        geometry = window.get_geometry()
        with open(os.path.join(ARTEFACTS, name), "wb") as out:
            out.write(png_of_bgrx(window_pixels(window), geometry.width, geometry.height))

    def test_a_first_start_from_a_link_shows_the_offer_usable_above_the_tour(self):
        server = self.servers[0]
        self.state["onboarding_completed"] = False
        self.open(import_link(self.url(server, "/first")))
        self.assertEqual(self.driver.run(WAIT_FOR, ".deep-link-host"), f"127.0.0.1:{server.port}")
        self.keep_screenshot("link-offer-first-start.png")
        self.assertTrue(self.driver.run(ON_TOP, ".deep-link-add"), "the offer is covered")
        self.assertTrue(self.driver.run(ON_TOP, ".deep-link-cancel"), "the offer is covered")
        self.answer(".deep-link-add")
        self.driver.run(WAIT_FOR, ".toast-success span")
        self.assertEqual(server.seen(), ["/first"])
        # The tour comes once the offer is answered.
        self.driver.run(WAIT_FOR, ".onboarding-overlay")

    def test_a_spent_reload_budget_shows_a_message_whose_button_loads_the_page_again(self):
        self.open()
        program = self.driver.process_running(BINARY)
        window = self.window()
        for crash in range(3):
            self.kill_web_process(program)
            wait_until(lambda: self.log_text().count("loading the page again") == crash + 1, "a reload")
            # A web process killed before it has made its page ends the whole program (WebKit's
            # own check): the next crash waits for the page's first question.
            wait_until(lambda: self.offers_asked_after("loading the page again"), "the page loaded")
        self.kill_web_process(program, replaced=False)
        wait_until(lambda: "the page is not loaded again" in self.log_text(), "the budget spent")
        # The notice, its button in the interface's accent colour, instead of an empty window.
        wait_until(lambda: accent_share(window_pixels(window)) > 0.001, "the notice drawn")
        self.keep_x_screenshot(window, "reload-notice.png")
        self.assertEqual(self.offers_asked_after("the page is not loaded again"), [], "the page came back by itself")
        # Its button has the focus: Return loads the page, which asks what waits once more.
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.xd.sync()
        for kind in (X.KeyPress, X.KeyRelease):
            xtest.fake_input(self.xd, kind, self.xd.keysym_to_keycode(XK.string_to_keysym("Return")))
        self.xd.sync()
        wait_until(lambda: self.offers_asked_after("the page is not loaded again") == ["0"], "the page back")
        # The stored state's light theme: the page has loaded what it shows, not only drawn.
        wait_until(lambda: drawn(window) and brightness(window_pixels(window)) > 160, "the stored state drawn")
        self.keep_x_screenshot(window, "reload-notice-page-back.png")
        self.assertIsNotNone(self.driver.process_running(BINARY))


def window_pixels(window):
    geometry = window.get_geometry()
    return window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF).data


def drawn(window):
    return len(set(window_pixels(window)[::4 * 97])) > 8


def share_changed(before, after):
    """The share of 4-byte pixels that differ between two grabs of one window size."""
    count = min(len(before), len(after)) // 4
    changed = sum(1 for i in range(0, count * 4, 4) if before[i:i + 3] != after[i:i + 3])
    return changed / max(count, 1)


def brightness(pixels):
    sample = pixels[::4 * 89]
    return sum(sample) / max(len(sample), 1)


ACCENT = bytes((0xff, 0x5c, 0x7c))  # #7c5cff as blue, green, red


def accent_share(pixels):
    count = len(pixels) // 4
    return sum(1 for i in range(0, count * 4, 4) if pixels[i:i + 3] == ACCENT) / max(count, 1)


def png_of_bgrx(pixels, width, height):
    rows = b"".join(b"\0" + bytes(pixels[(y * width + x) * 4 + c] for x in range(width) for c in (2, 1, 0))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

if __name__ == "__main__":
    BINARY, ARTEFACTS, STATE = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
