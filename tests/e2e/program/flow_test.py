#!/usr/bin/python3
"""The whole program as a new user meets it, in the real window, with only loopback peers.

Run by CTest inside the loopback guard (tests/support/loopback_guard.py), `xvfb-run -a` and
`dbus-run-session`:
  flow_test.py <program> <xray shim> <artefact folder>
The program is driven by clicks and typing through WebKitWebDriver. Its peers: ss-server as the
remote, the `xray` shim over Debian's v2ray as Xray-core (placed in the data folder's `bin`),
and a local HTTP server for the token page and for a subscription. Key moments are kept as
screenshots in the artefact folder.
"""
import base64
import http.client
import os
import random
import re
import sys
import time
import unittest
import urllib.error
import urllib.request

from Xlib import display as xdisplay

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from program_home import ProgramHome, wait_until  # noqa: E402
from webdriver import free_port  # noqa: E402
from x11_window import close_window, vorna_windows  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_run  # noqa: E402
from program_run import SS_METHOD, Peer, Web, processes_naming, ss_link  # noqa: E402

PROGRAM = SHIM = ARTEFACTS = None
HTTP_PORT = 10809  # the port a fresh program's HTTP inbound uses
# Names without a country in them: no flag image is asked for.
FIRST_SERVER = "Loopback remote"
SUBSCRIPTION_SERVERS = ("Sub one", "Sub two", "Sub three")

# The tour's step and whether its tooltip is shown (after its target was measured) or not.
TOUR_STEP = """
const done = arguments[0];
const content = document.querySelector(".onboarding-step-content:not(.leaving)");
const tooltip = content?.querySelector(".onboarding-tooltip");
done(content ? `${content.dataset.step}:${tooltip?.style.visibility ?? "card"}` : "none");
"""
# The points of the home page's speed sparkline (none until it has two speeds).
SPARKLINE_POINTS = """
const line = document.querySelector(".traffic-sparkline polyline");
arguments[0](line ? line.getAttribute("points").trim().split(/\\s+/).length : 0);
"""
# A poll a second: the speeds of a minute (the store's speedHistoryLimit).
POLLS_OF_A_MINUTE = 60
BACKGROUND = "arguments[0](getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim())"


class Run(program_run.Run):
    """program_run's start of the program, with the flow's own steps."""

    def __init__(self, test, home, name):
        super().__init__(PROGRAM, home, name, ARTEFACTS)
        self.test = test

    # --- looking and acting ---------------------------------------------------------------

    def choose_xray(self):
        self.page("Settings")
        self.click_text(".core-radio", "Xray-core")
        self.find_text(".core-radio.active", "Xray-core")

    def import_and_select(self, link, name):
        """The link through the home page's import box; its server then selected."""
        self.page("Home")
        self.click_text(".server-list-actions .btn", "+ Import")
        self.driver.type(self.find_text("textarea.import-textarea", ""), link)
        self.click_text(".import-actions .btn", "Import")
        self.click(self.find_text(".server-card .server-name", name))
        self.find_text(".server-card.active .server-name", name)

    # --- the way out --------------------------------------------------------------------------

    def close_window(self):
        """Closes the window as a window manager does and returns the program's exit status."""
        xd = xdisplay.Display()
        try:
            window = wait_until(lambda: vorna_windows(xd), "the window")[0]
            close_window(xd, window)
            wait_until(lambda: self.exit_status() is not None, "the program's end")
            wait_until(lambda: not vorna_windows(xd), "the window gone")
        finally:
            xd.close()
        self.closed = True
        self.driver.close()
        return self.exit_status()


class FlowTest(unittest.TestCase):
    def setUp(self):
        self.cleanups = []
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            if not run.closed:
                # The window as the failure left it.
                try:
                    run.shot(f"{run.name}-at-the-end", settled=False)
                except Exception as error:  # the window may be what failed
                    sys.stderr.write(f"no picture of {run.name}: {error}\n")
        for cleanup in reversed(self.cleanups):
            cleanup()

    def home(self, prefix):
        home = ProgramHome(prefix)
        self.cleanups.append(home.cleanup)
        return home

    def start(self, home, name):
        run = Run(self, home, name)
        self.cleanups.append(run.stop)
        self.runs.append(run)
        return run

    def start_remote(self, prefix, *options):
        """ss-server on loopback with a fresh password: (peer, port, password)."""
        password = f"{prefix}-{random.getrandbits(32)}"
        port = free_port()
        remote = Peer(["/usr/bin/ss-server", "-s", "127.0.0.1", "-p", str(port), "-k", password,
                       "-m", SS_METHOD, *options])
        self.cleanups.append(remote.close)
        return remote, port, password

    def assert_closes_cleanly(self, run, home):
        status = run.close_window()
        self.assertEqual(status, 0, run.program_log())
        self.assertEqual(home.proxy_mode(), "'none'")
        # No core, supervisor or launcher outlives the program: all name the home's folder.
        wait_until(lambda: not processes_naming(home.root), "no process of ours left", limit=30)

    def walk_tour(self, run):
        run.click_css(".onboarding-lang-btn")
        run.click_text(".onboarding-card-actions .btn", "Show me around")
        # Each spotlight step holds the window to its page and lights the step's dot.
        for page in ("Home", "Subscriptions", "Routing", "Settings"):
            run.find_text(".sidebar-nav .nav-item.active", page)
            seen = []
            wanted = f"{page.lower()}:visible"
            try:
                wait_until(lambda: seen.append(run.driver.run(TOUR_STEP)) or seen[-1] == wanted, wanted)
            except AssertionError:
                raise AssertionError(f"the tour never showed {wanted}; last seen {seen[-1:]}") from None
            run.shot(f"tour-{page.lower()}")
            run.click_text(".onboarding-tooltip-buttons .btn", "Next")
        run.click_text(".onboarding-card-actions .btn", "Start browsing")
        wait_until(lambda: run.count(".onboarding-overlay") == 0, "the tour gone")

    def test_a_second_fresh_run_skips_the_tour(self):
        home = self.home("vorna-flow-skip-")
        run = self.start(home, "skip")
        run.click_css(".onboarding-lang-btn")
        run.click_text(".onboarding-card-actions .btn", "Skip")
        wait_until(lambda: run.count(".onboarding-overlay") == 0, "the tour gone")
        run.find_text(".status-label", "Disconnected")
        wait_until(lambda: home.read_state().get("onboarding_completed"), "the tour stored as done")
        run.shot("skip-home")
        self.assert_closes_cleanly(run, home)

    def test_a_setting_that_cannot_work_is_refused_by_its_field(self):
        # A stored file loads whatever it holds; a save that keeps such a value is refused.
        home = self.home("vorna-flow-refused-")
        first = self.start(home, "refused-first")
        first.click_css(".onboarding-lang-btn")
        first.click_text(".onboarding-card-actions .btn", "Skip")
        wait_until(lambda: home.read_state().get("onboarding_completed"), "the tour stored as done")
        self.assert_closes_cleanly(first, home)
        state = home.read_state()
        state["settings"]["language"] = "../../etc"
        home.write_state(state)

        run = self.start(home, "refused")
        run.page("Settings")
        run.click_text(".theme-card", "Light")
        run.find_text(".toast-error span", 'Invalid settings: language must be one of "en", "ru"')
        run.shot("settings-refused")
        self.assertEqual(home.read_state()["settings"], state["settings"])
        # Choosing the language the page offers mends it: the next save takes the whole record.
        run.click_text(".core-radio span", "English")
        wait_until(lambda: home.read_state()["settings"] == {**state["settings"], "language": "en", "theme": "light"},
                   "the mended settings stored")
        self.assert_closes_cleanly(run, home)

    def test_a_connected_minute_leaves_only_the_core_s_own_lines(self):
        # The statistics poll asks the core once a second and the health check probes its SOCKS
        # port at each start: neither may leave a line on the logs page, the core's own stay.
        home = self.home("vorna-flow-logs-")
        home.install_core("xray", SHIM)
        _, ss_port, password = self.start_remote("logs")
        web = Web({"/token": b"token"})
        self.cleanups.append(web.close)

        run = self.start(home, "logs")
        run.click_css(".onboarding-lang-btn")
        run.click_text(".onboarding-card-actions .btn", "Skip")
        wait_until(lambda: run.count(".onboarding-overlay") == 0, "the tour gone")
        run.choose_xray()
        run.import_and_select(ss_link(FIRST_SERVER, ss_port, password), FIRST_SERVER)
        run.click_css(".connect-btn")
        run.find_text(".status-label", "Connected")

        # A minute of the home page's traffic poll: its sparkline holds one speed for each
        # answered poll after the first, up to the minute's worth the store keeps.
        wait_until(lambda: run.driver.run(SPARKLINE_POINTS) >= POLLS_OF_A_MINUTE or time.sleep(0.5),
                   f"{POLLS_OF_A_MINUTE} answered traffic polls", limit=3 * POLLS_OF_A_MINUTE)
        # Then a fetch of the user's, whose access line shows that the page holds the newest lines.
        host, port = home.proxy_http()
        through = urllib.request.build_opener(urllib.request.ProxyHandler({"http": f"http://{host}:{port}"}))
        self.assertEqual(through.open(f"http://127.0.0.1:{web.port}/token", timeout=30).read(), b"token")
        run.page("Logs")
        lines = run.wait_text(".log-line", lambda lines: any(f"127.0.0.1:{web.port}" in line for line in lines),
                              "the fetch's access line")
        run.shot("logs-after-a-minute")
        self.assertEqual([line for line in lines if "[api" in line or "insufficient header" in line], [])
        self.assertTrue(any(re.search(r"V2Ray 4\.[0-9.]+ started$", line) for line in lines), lines)
        self.assert_closes_cleanly(run, home)

    def test_the_whole_flow_of_a_new_user(self):
        home = self.home("vorna-flow-")
        # The `xray` the program finds: the data folder's bin, where a user may put a core.
        home.install_core("xray", SHIM)

        remote, ss_port, password = self.start_remote("flow", "-v")
        token = f"token-{random.getrandbits(64):x}".encode()
        subscription = "\n".join(ss_link(name, ss_port, password) for name in SUBSCRIPTION_SERVERS)
        web = Web({"/token": token, "/sub": base64.b64encode(subscription.encode())})
        self.cleanups.append(web.close)
        wait_until(lambda: "listening at" in remote.output(), "ss-server")

        run = self.start(home, "first")
        self.walk_tour(run)
        self.assertTrue(home.read_state()["onboarding_completed"])

        # Xray-core, chosen on the settings page.
        run.choose_xray()

        # An ss link through the import box, then selected.
        run.import_and_select(ss_link(FIRST_SERVER, ss_port, password), FIRST_SERVER)

        # Connect: the status panel and the desktop's proxy setting.
        run.click_css(".connect-btn")
        run.find_text(".status-label", "Connected")
        self.assertEqual(home.proxy_mode(), "'manual'")
        self.assertEqual(home.proxy_http(), ("127.0.0.1", HTTP_PORT))
        run.shot("connected")

        # The token through the proxy the system settings name; the remote made the connection.
        host, port = home.proxy_http()
        through = urllib.request.build_opener(urllib.request.ProxyHandler({"http": f"http://{host}:{port}"}))
        url = f"http://127.0.0.1:{web.port}/token"
        self.assertEqual(through.open(url, timeout=30).read(), token)
        wait_until(lambda: f"127.0.0.1:{web.port}" in remote.output(), "the remote's connection to the page")

        # The traffic panel shows totals above zero.
        run.wait_text(".traffic-total", lambda totals: len(totals) == 2 and "0 B" not in totals, "traffic totals")
        run.shot("traffic")

        # The logs page shows the core's own lines.
        run.page("Logs")
        run.wait_text(".log-line", lambda lines: any(line.startswith("V2Ray 4.") for line in lines), "the core's lines")
        run.shot("logs")

        # Disconnect: the proxy is off.
        run.page("Home")
        run.click_css(".connect-btn.connected")
        run.find_text(".status-label", "Disconnected")
        self.assertEqual(home.proxy_mode(), "'none'")

        # Statistics: one session, with its traffic.
        run.page("Statistics")
        rows = run.wait_text(".history-row", lambda rows: len(rows) >= 1, "a history row")
        self.assertEqual(len(rows), 1, rows)
        self.assertIn(FIRST_SERVER, rows[0])
        self.assertNotIn("0 B / 0 B", rows[0])
        run.find_text(".stat-card .stat-value", "1")
        run.shot("statistics")

        # A subscription from the local server: three servers.
        run.page("Subscriptions")
        run.click_text(".sub-header-actions .btn", "+ Add Subscription")
        fields = wait_until(lambda: run.driver.find_all(".modal-content .form-input"), "the dialog's fields")
        run.driver.type(fields[0], f"http://127.0.0.1:{web.port}/sub")
        run.click_text(".form-actions .btn", "Add")
        run.wait_text(".sub-card .sub-meta", lambda metas: len(metas) == 1 and metas[0].startswith("3 "),
                      "the subscription's three servers")
        run.shot("subscription")
        run.page("Home")
        names = run.wait_text(".server-card .server-name", lambda names: len(names) == 4, "four servers")
        self.assertEqual(sorted(names), sorted([FIRST_SERVER, *SUBSCRIPTION_SERVERS]))

        # Ping All: every server answers.
        run.click_text(".server-list-actions .btn", "Ping All")
        run.wait_text(".server-card .server-ping", lambda pings: len(pings) == 4 and all(p.endswith("ms") for p in pings),
                      "a latency on every card")
        run.shot("ping-all")

        # A block rule on the routing page; reconnected, the domain is refused.
        blocked = "blocked.test"
        run.page("Routing")
        run.driver.type(run.driver.find(".routing-domain-input"), blocked)
        # An option is chosen by a click on it (the W3C click of an option selects it).
        run.click_css(".routing-action-select option[value='block']")
        run.click_text(".routing-add-form .btn", "Add")
        run.find_text(".routing-rule-card .routing-rule-domain", blocked)
        wait_until(lambda: any(rule.get("domain") == blocked and rule.get("action") == "block"
                               for rule in home.read_state().get("routing_rules", [])), "the rule stored")
        run.shot("routing")
        run.page("Home")
        run.click(run.find_text(".server-card .server-name", FIRST_SERVER))
        run.click_css(".connect-btn")
        run.find_text(".status-label", "Connected")
        served = len(web.requests)
        with self.assertRaises((urllib.error.URLError, OSError, http.client.HTTPException)) as refused:
            answer = through.open(f"http://{blocked}:{web.port}/token", timeout=30)
            if answer.status == 200:
                answer.read()
                self.fail("the blocked domain was served")
        self.assertEqual(len(web.requests), served, refused.exception)
        self.assertEqual(through.open(url, timeout=30).read(), token)
        run.click_css(".connect-btn.connected")
        run.find_text(".status-label", "Disconnected")

        # The light theme, then a restart: theme and servers are still there.
        run.page("Settings")
        dark = run.driver.run(BACKGROUND)
        run.click_text(".theme-card", "Light")
        run.find_text(".theme-card.active", "Light")
        light = wait_until(lambda: (lambda now: now if now != dark else None)(run.driver.run(BACKGROUND)),
                           "the light background")
        wait_until(lambda: home.read_state().get("settings", {}).get("theme") == "light", "the theme stored")
        self.assert_closes_cleanly(run, home)

        again = self.start(home, "restart")
        names = again.wait_text(".server-card .server-name", lambda names: len(names) == 4, "the four servers")
        self.assertEqual(sorted(names), sorted([FIRST_SERVER, *SUBSCRIPTION_SERVERS]))
        self.assertEqual(again.count(".onboarding-overlay"), 0)
        wait_until(lambda: again.driver.run(BACKGROUND) == light, "the light theme after the restart")
        again.shot("restart-light")

        # Connected at the end: closing the window switches the proxy off and ends the core.
        again.click(again.find_text(".server-card .server-name", FIRST_SERVER))
        again.click_css(".connect-btn")
        again.find_text(".status-label", "Connected")
        self.assertEqual(home.proxy_mode(), "'manual'")
        self.assertTrue(processes_naming(os.path.join(home.data, "running_config.json")), "no core runs")
        self.assert_closes_cleanly(again, home)


if __name__ == "__main__":
    PROGRAM, SHIM, ARTEFACTS = (os.path.abspath(arg) for arg in sys.argv[1:4])
    del sys.argv[1:4]
    os.makedirs(ARTEFACTS, exist_ok=True)
    unittest.main(verbosity=2)
