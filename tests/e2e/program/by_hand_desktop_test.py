#!/usr/bin/python3
"""Connecting on desktops whose proxy the program cannot set, in the real window: the connect
succeeds, nothing is written to GNOME's proxy keys (whose schema is installed, as the web
engine needs it), and the window tells the user which address to set by hand.

Run by CTest inside the loopback guard, `xvfb-run -a` and `dbus-run-session`:
  by_hand_desktop_test.py <program> <fake core> <artefact folder>
The fake core, installed as `sing-box` in the data folder's bin/, stands for the core.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from fake_core_state import SERVER_NAME, fake_core_state  # noqa: E402
from fake_core_window import OUTCOME, TEXT, open_window_in, select_server  # noqa: E402
from program_home import ProgramHome, wait_until  # noqa: E402
from webdriver import free_port  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_run import SETTLED, TEXTS  # noqa: E402

PROGRAM = FAKE_CORE = ARTEFACTS = None
# Clicks Connect with every toast text recorded from then on: the notice shows for a few seconds
# only, and on a desktop whose proxy is set it never comes.
CONNECT_RECORDING_TOASTS = """
const done = arguments[0];
window.__toasts = [];
const record = () => {
  for (const toast of document.querySelectorAll(".toast span"))
    if (!window.__toasts.includes(toast.textContent)) window.__toasts.push(toast.textContent);
};
new MutationObserver(record).observe(document, {subtree: true, childList: true, characterData: true});
document.querySelector(".connect-btn").click();
done(true);
"""
NOTICE = "This desktop's system proxy cannot be set automatically. Set the HTTP and HTTPS proxy by hand to"
# Desktops set by hand: one the table names, one it does not know, and no desktop at all.
DESKTOPS = (("xfce", "XFCE"), ("unknown", "Enlightenment"), ("none", ""))


class ByHandDesktop(unittest.TestCase):
    def setUp(self):
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()

    def connect(self, name, desktop):
        home = ProgramHome(f"vorna-by-hand-{name}-")
        self.cleanups.append(home.cleanup)
        home.env["XDG_CURRENT_DESKTOP"] = desktop
        socks_port, http_port = free_port(), free_port()
        home.write_state(fake_core_state(socks_port, http_port, {"listen_port": socks_port}))
        home.install_core("sing-box", FAKE_CORE)
        driver = open_window_in(home, PROGRAM)
        self.cleanups.append(driver.close)
        select_server(driver, SERVER_NAME)
        driver.run(CONNECT_RECORDING_TOASTS)
        self.assertEqual(wait_until(lambda: driver.run(OUTCOME), "the connect's answer"), "Connected")
        # The answer and its toasts are drawn together.
        toasts = driver.run("arguments[0](window.__toasts)")
        expected = f"{NOTICE} 127.0.0.1:{http_port}"
        self.assertIn(expected, toasts)
        # The picture once the toasts' entrance has ended, while the notice is still up.
        try:
            wait_until(lambda: driver.run(SETTLED), "the page's animations to end", limit=3)
        except AssertionError:
            sys.stderr.write(f"{name}: taken while an animation still runs\n")
        picture = driver.screenshot()
        if expected in driver.run(TEXTS, ".toast-info span"):
            with open(os.path.join(ARTEFACTS, f"{name}-notice.png"), "wb") as out:
                out.write(picture)
        keyfile = os.path.join(home.root, "config", "glib-2.0", "settings", "keyfile")
        self.assertFalse(os.path.exists(keyfile), "GNOME's proxy keys were written")
        self.assertEqual(home.proxy_mode(), "'none'")
        driver.run("document.querySelector('.connect-btn.connected').click(); arguments[0](true)")
        wait_until(lambda: driver.run(TEXT, ".status-label") == "Disconnected", "the status panel disconnected")
        self.assertFalse(os.path.exists(keyfile), "GNOME's proxy keys were written")

    def test_connect_works_writes_nothing_and_names_the_address(self):
        # One program per session bus at a time: each run ends before the next starts (a start
        # would hand its window over to the one still running), and a failure ends the test.
        for name, desktop in DESKTOPS:
            try:
                self.connect(name, desktop)
            except AssertionError as failure:
                raise AssertionError(f"on the desktop {desktop!r}: {failure}") from failure
            finally:
                self.tearDown()
                self.cleanups = []


if __name__ == "__main__":
    PROGRAM, FAKE_CORE, ARTEFACTS = sys.argv[1:4]
    os.makedirs(ARTEFACTS, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
