#!/usr/bin/python3
"""Every way a connection ends leaves the desktop's network as the user had it and the session in
the history: the core dying under a connection, SIGTERM and the window's close at any moment after
a connect.

Run by CTest like flow_test.py, inside the loopback guard, `xvfb-run -a` and `dbus-run-session`:
  session_end_test.py <program> <xray shim> <artefact folder>
The remote is ss-server, Xray-core the `xray` shim over Debian's v2ray, the system proxy the GNOME
keys on the keyfile back end, set beforehand to a proxy of the user's own.
"""
import json
import os
import random
import signal
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from program_home import ProgramHome, wait_until  # noqa: E402
from program_run import SS_METHOD, Peer, Run, Web, processes_naming  # noqa: E402
from seeds import seeded_random  # noqa: E402
from webdriver import free_port  # noqa: E402

PROGRAM = SHIM = ARTEFACTS = None
SERVER_ID = "3f6c2d1e-8a4b-4c5d-9e7f-0a1b2c3d4e5f"
SERVER_NAME = "Loopback remote"
# The user's own proxy before any connection: a loopback one nothing listens on, so that
# nothing the desktop does with it leaves the machine.
USERS_OWN = ("127.0.0.1", 3128)
LOST_TOAST = "Connection lost: the core stopped unexpectedly"
SIGTERM_ROUNDS = 30
CLOSE_ROUNDS = 10
# A stored state with every kind of server; these tests keep its shadowsocks one.
GOLDEN_STATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "model",
                            "state_golden.json")
# A body large enough for the traffic totals to be unmistakable.
BULK = os.urandom(256 * 1024)


def executable(pid):
    try:
        return os.path.realpath(f"/proc/{pid}/exe")
    except OSError:
        return None


class SessionEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.password = f"end-{random.getrandbits(32)}"
        cls.ss_port = free_port()
        cls.remote = Peer(["/usr/bin/ss-server", "-s", "127.0.0.1", "-p", str(cls.ss_port), "-k", cls.password,
                           "-m", SS_METHOD, "-v"])
        cls.web = Web({"/bulk": BULK})
        try:
            wait_until(lambda: "listening at" in cls.remote.output(), "ss-server")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.web.close()
        cls.remote.close()

    def setUp(self):
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()

    # --- a home with one server and the user's own proxy ---------------------------------------

    def home(self, auto_reconnect=False):
        home = ProgramHome("vorna-end-")
        self.cleanups.append(home.cleanup)
        home.install_core("xray", SHIM)
        self.http_port = free_port()
        with open(GOLDEN_STATE) as text:
            state = json.load(text)
        server = next(server for server in state["servers"] if server["protocol"] == "shadowsocks")
        server.update(id=SERVER_ID, name=SERVER_NAME, address="127.0.0.1", port=self.ss_port, password=self.password,
                      method=SS_METHOD)
        state.update(servers=[server], subscriptions=[], sessions=[], routing_rules=[], default_route="proxy",
                     active_server_id=None, selected_core="xray", onboarding_completed=True)
        state["settings"].update(socks_port=free_port(), http_port=self.http_port, language="en", vpn_mode="proxy",
                                 auto_connect=False, auto_reconnect=auto_reconnect, theme="dark", style="default",
                                 animation="smooth")
        home.write_state(state)
        home.set_proxy(*USERS_OWN)
        return home

    def start(self, home, name):
        run = Run(PROGRAM, home, name, ARTEFACTS)
        self.cleanups.append(run.stop)
        return run

    def proxy_is_ours(self, home):
        return home.proxy_mode() == "'manual'" and home.proxy_http() == ("127.0.0.1", self.http_port)

    def proxy_is_users_own(self, home):
        return home.proxy_mode() == "'manual'" and home.proxy_http() == USERS_OWN

    def connect_on_the_page(self, run, home):
        run.click(run.find_text(".server-card .server-name", SERVER_NAME))
        run.find_text(".server-card.active .server-name", SERVER_NAME)
        run.click_css(".connect-btn")
        run.find_text(".status-label", "Connected")
        self.assertTrue(self.proxy_is_ours(home))

    def make_traffic(self, run):
        """Fetches through the proxy until the page's traffic panel shows both totals above zero,
        so that the program has read them from the core."""
        through = urllib.request.build_opener(
            urllib.request.ProxyHandler({"http": f"http://127.0.0.1:{self.http_port}"}))
        self.assertEqual(through.open(f"http://127.0.0.1:{self.web.port}/bulk", timeout=30).read(), BULK)
        run.wait_text(".traffic-total", lambda totals: len(totals) == 2 and "0 B" not in totals, "traffic totals")

    def kill_the_core(self, home):
        """SIGKILL to v2ray itself (not its supervisor); hands back the monotonic time of the kill."""
        config = os.path.join(home.data, "running_config.json")
        v2ray = os.path.realpath("/usr/bin/v2ray")
        core = wait_until(lambda: [pid for pid in processes_naming(config) if executable(pid) == v2ray], "the core")
        self.assertEqual(len(core), 1, core)
        os.kill(core[0], signal.SIGKILL)
        return time.monotonic()

    def assert_ends_cleanly(self, run, home, status):
        self.assertEqual(status, 0, run.program_log())
        self.assertTrue(self.proxy_is_users_own(home), (home.proxy_mode(), home.proxy_http()))
        # No core, supervisor or launcher outlives the program: all name the home's folder.
        wait_until(lambda: not processes_naming(home.root), "no process of ours left", limit=30)
        open_records = [record for record in home.read_state()["sessions"] if record["disconnected_at"] is None]
        self.assertEqual(open_records, [])

    # --- the core dies under a connection -------------------------------------------------------

    def test_a_core_that_dies_gives_the_user_back_their_proxy_at_once(self):
        home = self.home()
        run = self.start(home, "core-dies")
        self.connect_on_the_page(run, home)
        self.make_traffic(run)

        killed = self.kill_the_core(home)
        wait_until(lambda: self.proxy_is_users_own(home), "the user's own proxy back", limit=30)
        proxy_back = time.monotonic() - killed
        history = wait_until(lambda: (lambda records: records if records[-1]["disconnected_at"] else None)(
            run.driver.invoke("get_connection_history")["resolved"]), "the record closed", limit=30)
        closed = time.monotonic() - killed
        sys.stderr.write(f"after the core was killed: the user's own proxy back in {proxy_back:.3f} s, "
                         f"the record closed within {closed:.3f} s\n")

        status = run.driver.invoke("get_status")["resolved"]
        self.assertEqual((status["connected"], status["connection_lost"]), (False, True), status)
        self.assertEqual(len(history), 1, history)
        record = history[0]
        self.assertIsNotNone(record["disconnected_at"], record)
        self.assertGreaterEqual(record["disconnected_at"], record["connected_at"])
        self.assertGreater(record["upload_bytes"], 0, record)
        self.assertGreaterEqual(record["download_bytes"], len(BULK), record)
        self.assertIsNone(home.read_state()["active_server_id"])

        # The page learns it from its status poll and says so.
        run.find_text(".toast.toast-error span", LOST_TOAST, limit=60)
        run.find_text(".status-label", "Disconnected")
        run.shot("core-dies-toast", settled=False)
        # The core's own lines stay on the logs page.
        run.page("Logs")
        run.wait_text(".log-line", lambda lines: any(line.startswith("V2Ray 4.") for line in lines), "the core's lines")

        self.assert_ends_cleanly(run, home, run.close_window())

    def test_auto_reconnect_repairs_a_connection_whose_core_died(self):
        home = self.home(auto_reconnect=True)
        run = self.start(home, "core-dies-reconnect")
        self.connect_on_the_page(run, home)
        self.make_traffic(run)

        self.kill_the_core(home)
        run.find_text(".toast.toast-error span", LOST_TOAST, limit=60)
        run.find_text(".toast span", "Reconnecting...", limit=60)
        wait_until(lambda: run.driver.invoke("get_status")["resolved"]["connected"], "the new connection")
        wait_until(lambda: self.proxy_is_ours(home), "the proxy pointing at the new core")
        run.find_text(".status-label", "Connected")
        history = run.driver.invoke("get_connection_history")["resolved"]
        self.assertEqual(len(history), 2, history)
        self.assertIsNotNone(history[0]["disconnected_at"], history)
        self.assertGreaterEqual(history[0]["download_bytes"], len(BULK), history)
        self.assertIsNone(history[1]["disconnected_at"], history)

        self.assert_ends_cleanly(run, home, run.close_window())

    # --- the program ends at any moment after a connect -----------------------------------------

    def leave_at_random_moments(self, way, rounds, leave):
        home = self.home()
        moments = seeded_random(f"{way}: {rounds} rounds")
        began = time.monotonic()
        connected = 0
        for index in range(rounds):
            run = self.start(home, f"{way}-{index}")
            run.driver.send("connect", {"serverId": SERVER_ID})
            delay = moments.uniform(0.0, 2.0)
            time.sleep(delay)  # the moment to leave at: a perturbation, not a wait for an event
            with self.subTest(round=index, delay=round(delay, 3)):
                self.assert_ends_cleanly(run, home, leave(run))
            connected = len(home.read_state()["sessions"])
        sys.stderr.write(f"{way}: {connected} of {rounds} rounds were connected when the program ended; "
                         f"{time.monotonic() - began:.1f} s in all\n")

    def test_sigterm_at_any_moment_after_connect(self):
        self.leave_at_random_moments("sigterm", SIGTERM_ROUNDS, lambda run: run.terminate(signal.SIGTERM))

    def test_window_close_at_any_moment_after_connect(self):
        self.leave_at_random_moments("close", CLOSE_ROUNDS, lambda run: run.close_window())


if __name__ == "__main__":
    PROGRAM, SHIM, ARTEFACTS = (os.path.abspath(arg) for arg in sys.argv[1:4])
    del sys.argv[1:4]
    os.makedirs(ARTEFACTS, exist_ok=True)
    unittest.main(verbosity=2)
