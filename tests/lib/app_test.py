#!/usr/bin/env python3
"""The program as a process: start-up, the ways out, the single instance and deep links.

Run by CTest inside `xvfb-run -a dbus-run-session`:
  app_test.py <vorna binary> <panic program> <fake core> <held set-up program>
Each test gets a throw-away program home (tests/support/program_home.py), so the data folder and
the system proxy the program switches are files of the test's own. The fake core is installed as
`sing-box` in the data folder's bin/ where a connection needs one.
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

from Xlib import X, display as xdisplay

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_core_state import SERVER_ID, fake_core_state  # noqa: E402
from program_home import (LIMIT, PAGE_READY, PROXY, WAIT_FOR, ProgramHome, open_window, process_gone,  # noqa: E402
                          process_state, wait_until)
from webdriver import Driver, WebDriverError, free_port  # noqa: E402
from web_process import parent_of, web_process_of  # noqa: E402
from x11_window import close_window, vorna_windows  # noqa: E402

BINARY = PANIC_PROGRAM = FAKE_CORE = HELD_PROGRAM = None
LINK = "vorna://import/https%3A%2F%2Fexample.test%2Fsub"
# The program's name on the session bus (its application identifier).
BUS_NAME = "com.cordane.vorna"

# The same, timed inside the page: the call's own time, not the driver's round trip.
TIMED_INVOKE = """
const [cmd, args, done] = arguments;
const began = performance.now();
window.__VORNA_BRIDGE__.invoke(cmd, args).then((value) => done({resolved: value, ms: performance.now() - began}),
  (reason) => done({failed: String(reason)}));
"""
# Sends the program's own calls in order and keeps how each ends; then asks the deep-link plugin
# and listens for an event, and returns once those two have answered, with the calls answered
# by then.
SEND_IN_ORDER = """
const [calls, done] = arguments;
const bridge = window.__VORNA_BRIDGE__;
const answered = window.__answered = [];
window.__answers = Promise.all(calls.map(([cmd, args], index) => bridge.invoke(cmd, args).then(
  (value) => ["resolved", value], (reason) => ["failed", String(reason)]).then((answer) => {
    answered.push(index);
    return answer;
  })));
const listened = bridge.invoke("plugin:event|listen", {event: "vorna-test", target: {kind: "Any"},
  handler: bridge.registerCallback(() => undefined, false)});
Promise.all([bridge.invoke("plugin:deep-link|get_current", {}), listened]).then(
  ([current, id]) => done({current, listened: Number.isInteger(id), answered: answered.slice()}),
  (reason) => done({failed: String(reason)}));
"""
# The answers of SEND_IN_ORDER's calls once all have come, and the order in which they came.
ANSWERS_IN_ORDER = """
const done = arguments[0];
window.__answers.then((answers) => done({answers, order: window.__answered}));
"""
# Sends the calls and returns at once, without waiting for their answers.
FIRE_AND_FORGET = """
const [cmd, list, done] = arguments;
for (const args of list) window.__VORNA_BRIDGE__.invoke(cmd, args).catch(() => undefined);
done(true);
"""




def read_text(path):
    """The file's text, or None while there is none."""
    try:
        with open(path) as text:
            return text.read()
    except FileNotFoundError:
        return None


class EndlessServer:
    """A loopback HTTP server that answers every request with headers and then never sends the
    body; it counts the requests it holds."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.held = []
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._hold, args=(client,), daemon=True).start()

    def _hold(self, client):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = client.recv(4096)
            if not chunk:
                return
            request += chunk
        client.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
        with self.lock:
            self.held.append(client)

    def holding(self):
        with self.lock:
            return len(self.held)

    def close(self):
        self.listener.close()
        with self.lock:
            for client in self.held:
                client.close()


class Program:
    """One started program with its standard error collected line by line."""

    def __init__(self, args=(), env=None, binary=None):
        self.process = subprocess.Popen([binary or BINARY, *args], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        env=env, text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append(line)

    def stderr(self):
        with self.lock:
            return "".join(self.lines)

    def wait_for_line(self, text):
        return wait_until(lambda: text in self.stderr(), repr(text))

    def wait(self):
        status = self.process.wait(timeout=LIMIT)
        self.reader.join(timeout=LIMIT)
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=LIMIT)
        self.process.stderr.close()


def browser_pid(driver, binary=None):
    """The program the WebDriver session started (the driver's child running our binary)."""
    pid = driver.process_running(binary or BINARY)
    if pid is None:
        raise AssertionError("the program is not among the driver's processes")
    return pid


def window_pixels(window):
    geometry = window.get_geometry()
    return window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF).data


def share_changed(before, after):
    """The share of 4-byte pixels that differ between two grabs of one window size."""
    count = min(len(before), len(after)) // 4
    changed = sum(1 for i in range(0, count * 4, 4) if before[i:i + 3] != after[i:i + 3])
    return changed / max(count, 1)


def viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except Exception:  # a window that went away while we looked
        return False


class AppTest(unittest.TestCase):
    def setUp(self):
        self.home = ProgramHome(prefix="vorna-app-")
        self.env = self.home.env
        self.xd = xdisplay.Display()
        self.programs = []
        self.gates = []

    def fresh_home(self):
        """A new home in place of this test's, for a case that must start from nothing."""
        self.home.cleanup()
        self.home = ProgramHome(prefix="vorna-app-")
        self.env = self.home.env

    def tearDown(self):
        # A program still waiting at its gate would not end: its read thread is let go first.
        for gate in self.gates:
            try:
                os.close(os.open(gate, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:  # nobody waits there (any more)
                pass
        for program in self.programs:
            program.kill()
        self.xd.close()
        self.home.cleanup()

    def start(self, *args, binary=None, **env):
        program = Program(args, dict(self.env, **env), binary)
        self.programs.append(program)
        return program

    def wait_for_window(self, program):
        def ready():
            if program.process.poll() is not None:
                raise AssertionError(f"the program ended with {program.process.returncode}:\n{program.stderr()}")
            return vorna_windows(self.xd)
        return wait_until(ready, "the window")[0]

    def proxy_mode(self):
        return self.home.proxy_mode()

    def test_without_a_display_the_program_ends_with_101_and_says_why(self):
        env = dict(self.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        program = Program((), env)
        self.programs.append(program)
        self.assertEqual(program.wait(), 101)
        self.assertIn("error while running Vorna:", program.stderr())

    def test_the_resource_folder_is_logged_at_info_only(self):
        for level, expected in ((None, False), ("info", True)):
            with self.subTest(level=level):
                program = self.start(**({"VORNA_LOG": level} if level else {}))
                self.wait_for_window(program)
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0, program.stderr())
                self.assertEqual('Resource dir: "' in program.stderr(), expected, program.stderr())

    def test_window_close_and_polite_signals_switch_our_proxy_off_and_exit_0(self):
        ways_out = {
            "WM_DELETE_WINDOW": lambda program, window: close_window(self.xd, window),
            "SIGTERM": lambda program, window: program.process.send_signal(signal.SIGTERM),
            "SIGINT": lambda program, window: program.process.send_signal(signal.SIGINT),
            "SIGHUP": lambda program, window: program.process.send_signal(signal.SIGHUP),
        }
        for name, leave in ways_out.items():
            with self.subTest(way_out=name):
                program = self.start()
                window = self.wait_for_window(program)
                # What a connection sets: 127.0.0.1 and the stored HTTP port (10809 when fresh).
                self.home.set_proxy("127.0.0.1", 10809)
                leave(program, window)
                self.assertEqual(program.wait(), 0, program.stderr())
                self.assertEqual(self.proxy_mode(), "'none'")
                self.assertEqual(vorna_windows(self.xd), [])

    def test_start_up_switches_off_a_proxy_left_on_our_port_and_leaves_others_alone(self):
        cases = (("127.0.0.1", 10809, "'none'", True), ("192.0.2.7", 3128, "'manual'", False))
        for host, port, mode_after, warned in cases:
            with self.subTest(host=host):
                self.home.set_proxy(host, port)
                program = self.start(VORNA_LOG="warn")
                self.wait_for_window(program)
                self.assertEqual(self.proxy_mode(), mode_after)
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0, program.stderr())
                self.assertEqual("from an earlier run" in program.stderr(), warned, program.stderr())
                if not warned:
                    self.assertEqual(self.home.proxy_http(), (host, port))

    def test_a_panic_on_the_window_thread_switches_the_proxy_off_and_exits_101(self):
        program = self.start(binary=PANIC_PROGRAM)
        self.wait_for_window(program)
        self.home.set_proxy("127.0.0.1", 10809)
        program.process.send_signal(signal.SIGWINCH)
        self.assertEqual(program.wait(), 101, program.stderr())
        self.assertIn("thread 'main' panicked: the window thread panicked on purpose", program.stderr())
        self.assertEqual(self.proxy_mode(), "'none'")

    def test_a_destroy_hook_that_throws_takes_the_panic_way_out_with_the_proxy_off(self):
        # The hook runs inside GTK's "destroy" emission, reached from the window manager's close
        # (GTK's own event handling below the loop) or from a polite signal (our quit).
        ways_out = {
            "WM_DELETE_WINDOW": lambda program, window: close_window(self.xd, window),
            "SIGTERM": lambda program, window: program.process.send_signal(signal.SIGTERM),
        }
        for name, leave in ways_out.items():
            with self.subTest(way_out=name):
                program = self.start(binary=PANIC_PROGRAM, VORNA_TEST_THROWING_DESTROY="1")
                window = self.wait_for_window(program)
                self.home.set_proxy("127.0.0.1", 10809)
                leave(program, window)
                self.assertEqual(program.wait(), 101, program.stderr())
                self.assertIn("thread 'main' panicked: the window's destroy hook threw on purpose", program.stderr())
                self.assertEqual(self.proxy_mode(), "'none'")

    def test_a_panic_in_a_task_rejects_the_call_and_the_program_stays_up(self):
        program = self.start(binary=PANIC_PROGRAM)
        window = self.wait_for_window(program)
        self.home.set_proxy("127.0.0.1", 10809)
        program.process.send_signal(signal.SIGUSR2)
        program.wait_for_line("task answered: Internal error: a task panicked on purpose")
        self.assertIsNone(program.process.poll())
        self.assertEqual(self.proxy_mode(), "'none'")
        close_window(self.xd, window)
        self.assertEqual(program.wait(), 0, program.stderr())

    def test_a_failing_background_task_switches_the_proxy_off_and_the_program_stays_up(self):
        program = self.start(binary=PANIC_PROGRAM, VORNA_TEST_BACKGROUND_FAILURE="1")
        window = self.wait_for_window(program)
        self.home.set_proxy("127.0.0.1", 10809)
        program.process.send_signal(signal.SIGUSR2)
        program.wait_for_line("the test's background task failed: a background task failed on purpose")
        wait_until(lambda: self.proxy_mode() == "'none'", "the proxy off")
        self.assertIsNone(program.process.poll())
        close_window(self.xd, window)
        self.assertEqual(program.wait(), 0, program.stderr())

    def connect_through_the_page(self, sigterm_file=None, binary=None, before_connect=None):
        """Starts the program (or `binary`) through WebDriver with the fake core as sing-box and
        connects, after `before_connect` where given. With `sigterm_file`, the core's SIGTERM
        stops (SIGSTOP) the program at once and then creates that file. Hands back the driver,
        the program's pid, the core's pid and its supervisor's pid."""
        socks_port, http_port = free_port(), free_port()
        pid_file = os.path.join(self.home.root, "core.pid")
        fake = {"pid_file": pid_file, "listen_port": socks_port}
        if sigterm_file:
            fake.update(sigterm_file=sigterm_file, sigterm_stops_program=True)
        self.home.write_state(fake_core_state(socks_port, http_port, fake))
        self.home.install_core("sing-box", FAKE_CORE)
        self.home.apply()
        driver = open_window(binary or BINARY)
        try:
            if before_connect:
                before_connect()
            status = driver.invoke("connect", {"serverId": SERVER_ID})
            self.assertIn("resolved", status, status)
            self.assertEqual(status["resolved"]["connected"], True, status)
            self.assertEqual(self.home.proxy_http(), ("127.0.0.1", http_port))
            self.assertEqual(self.proxy_mode(), "'manual'")
            with open(pid_file) as text:
                core = int(text.read().split()[0])
            self.assertFalse(process_gone(core))
            return driver, browser_pid(driver, binary or BINARY), core, parent_of(core)
        except BaseException:
            driver.close()
            raise

    def test_every_way_out_while_connected_leaves_no_core(self):
        ways_out = {
            "WM_DELETE_WINDOW": lambda program: close_window(self.xd, vorna_windows(self.xd)[0]),
            "SIGTERM": lambda program: os.kill(program, signal.SIGTERM),
            "SIGKILL": lambda program: os.kill(program, signal.SIGKILL),
        }
        for name, leave in ways_out.items():
            with self.subTest(way_out=name):
                self.fresh_home()
                driver, program, core, supervisor = self.connect_through_the_page()
                try:
                    leave(program)
                    wait_until(lambda: process_gone(program), "the program's end")
                    wait_until(lambda: process_gone(core) and process_gone(supervisor), "the core's end")
                    # A killed client's window goes once the X server has seen its connection close.
                    wait_until(lambda: not vorna_windows(self.xd), "the window's end")
                finally:
                    driver.close()
                self.assertEqual(self.proxy_mode(), "'none'")
                if name != "SIGKILL":
                    self.assertIsNotNone(self.home.read_state()["sessions"][-1]["disconnected_at"])
                    continue
                # The core's supervisor put the proxy back; nothing could close the record. The
                # next start does, before its window opens: it ends when the state was last saved.
                left_open = self.home.read_state()["sessions"][-1]
                self.assertIsNone(left_open["disconnected_at"])
                saved_at = int(os.stat(os.path.join(self.home.data, "state.json")).st_mtime)
                program = self.start(VORNA_LOG="warn")
                self.wait_for_window(program)
                self.assertEqual(self.proxy_mode(), "'none'")
                closed = self.home.read_state()["sessions"][-1]
                self.assertEqual(closed["connected_at"], left_open["connected_at"])
                self.assertEqual(closed["disconnected_at"], saved_at)
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0, program.stderr())
                self.assertNotIn("from an earlier run", program.stderr())

    def test_every_death_of_the_program_puts_the_users_own_proxy_back_at_once(self):
        # The user's own settings, kept at connect and put back by the core's supervisor, which
        # outlives the program; nothing is started again before they are checked. Set once the
        # window is open: the driver reaches the window through the desktop's proxy, and nothing
        # may leave loopback.
        own = {"mode": "'manual'", "http host": "'192.0.2.7'", "http port": "3128",
               "ignore hosts": "['192.0.2.0/24', 'intranet.example']"}
        ends = {
            "SIGKILL of the program": lambda program: os.kill(program, signal.SIGKILL),
            "SIGKILL of the web process's parent": lambda program: os.kill(parent_of(web_process_of(program)),
                                                                           signal.SIGKILL),
            "SIGTRAP raised inside the program": lambda program: os.kill(program, signal.SIGUSR2),
        }
        for name, end in ends.items():
            with self.subTest(end=name):
                self.fresh_home()
                def users_own():
                    self.home.gsettings("set", PROXY, "ignore-hosts", own["ignore hosts"])
                    self.home.set_proxy("192.0.2.7", 3128)
                binary = None
                if name.startswith("SIGTRAP"):
                    self.home.env["VORNA_TEST_TRAP"] = "1"
                    binary = PANIC_PROGRAM
                driver, program, core, supervisor = self.connect_through_the_page(binary=binary,
                                                                                  before_connect=users_own)
                try:
                    self.assertEqual(self.home.proxy_http()[0], "127.0.0.1")
                    if name.startswith("SIGKILL of the web"):
                        wait_until(lambda: web_process_of(program), "the web process")
                    began = time.monotonic()
                    end(program)
                    wait_until(lambda: self.users_proxy() == own, "the user's own proxy")
                    back_after = time.monotonic() - began
                    self.assertTrue(process_gone(program), "the proxy was put back before the program ended")
                    wait_until(lambda: process_gone(core) and process_gone(supervisor), "the core's end")
                finally:
                    driver.close()
                print(f"{name}: the user's own proxy back after {back_after:.2f} s", file=sys.stderr)
                self.assertLess(back_after, 2.0)

    def users_proxy(self):
        return {"mode": self.proxy_mode(), "http host": self.home.gsettings("get", f"{PROXY}.http", "host"),
                "http port": self.home.gsettings("get", f"{PROXY}.http", "port"),
                "ignore hosts": self.home.gsettings("get", PROXY, "ignore-hosts")}

    def test_connect_does_not_wait_behind_endless_downloads(self):
        driver, _, _, _ = self.connect_through_the_page()
        server = EndlessServer()
        try:
            def timed(command, args):
                answer = driver.run(TIMED_INVOKE, command, args)
                self.assertIn("resolved", answer)
                return answer["ms"]

            timed("disconnect", {})
            alone = []
            for _ in range(3):
                alone.append(timed("connect", {"serverId": SERVER_ID}))
                timed("disconnect", {})
            downloads = [{"url": f"http://127.0.0.1:{server.port}/sub/{n}", "name": None} for n in range(4)]
            driver.run(FIRE_AND_FORGET, "add_subscription", downloads)
            wait_until(lambda: server.holding() == 4, "four downloads in flight")
            behind = timed("connect", {"serverId": SERVER_ID})
            self.assertEqual(server.holding(), 4, "the downloads ended before the connect")
            print(f"connect alone {alone} ms, behind four downloads {behind:.0f} ms", file=sys.stderr)
            self.assertLess(behind, 2 * max(alone), (alone, behind))
        finally:
            driver.close()
            server.close()

    def test_closing_the_window_while_downloads_hang_ends_the_program_cleanly(self):
        # The commands still waiting at the end are dropped with the runtime; each one's answer
        # then goes nowhere, which must not touch the window's parts already gone.
        status_file = os.path.join(self.home.root, "status")
        launcher = os.path.join(self.home.root, "launcher")
        with open(launcher, "w") as script:
            script.write(f'#!/bin/sh\n"{BINARY}" "$@"\necho $? > "{status_file}"\n')
        os.chmod(launcher, 0o755)
        self.home.apply()
        server = EndlessServer()
        driver = open_window(launcher)
        try:
            downloads = [{"url": f"http://127.0.0.1:{server.port}/sub/{n}", "name": None} for n in range(4)]
            driver.run(FIRE_AND_FORGET, "add_subscription", downloads)
            wait_until(lambda: server.holding() == 4, "four downloads in flight")
            close_window(self.xd, vorna_windows(self.xd)[0])
            wait_until(lambda: os.path.exists(status_file) and os.path.getsize(status_file) > 0,
                       "the program's end")
            with open(status_file) as text:
                self.assertEqual(text.read().strip(), "0")
        finally:
            driver.close()
            server.close()

    def test_without_a_session_bus_a_second_copy_leaves_the_proxy_of_the_running_one_on(self):
        # Each start is a primary instance of its own then. An address where no bus listens:
        # with none at all, GLib would launch a bus for the display.
        self.home.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.home.root, "no-bus")
        driver, first, core, _ = self.connect_through_the_page()
        try:
            second = self.start(VORNA_LOG="info")
            wait_until(lambda: len(vorna_windows(self.xd)) == 2 or second.process.poll() is not None,
                       "the second copy's window")
            self.assertIsNone(second.process.poll(), second.stderr())
            self.assertEqual(self.proxy_mode(), "'manual'")
            self.assertNotIn("from an earlier run", second.stderr())
            self.assertIn("another running copy started", second.stderr())
            second.kill()
            self.assertFalse(process_gone(core))
        finally:
            driver.close()
        wait_until(lambda: process_gone(first) and process_gone(core), "the first copy's end")
        # With the copy and its core gone, the proxy on its port is a leftover.
        self.home.set_proxy("127.0.0.1", self.home.read_state()["settings"]["http_port"])
        third = self.start(VORNA_LOG="warn")
        self.wait_for_window(third)
        self.assertEqual(self.proxy_mode(), "'none'")
        self.assertIn("from an earlier run", third.stderr())

    def name_owner(self):
        """The pid of the process that holds the program's name on the session bus, or None."""
        def call(method, *args):
            return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                   "/org/freedesktop/DBus", "--method", f"org.freedesktop.DBus.{method}", *args],
                                  env=self.env, capture_output=True, text=True, timeout=LIMIT)
        owner = call("GetNameOwner", BUS_NAME)
        if owner.returncode != 0:
            return None
        pid = call("GetConnectionUnixProcessID", owner.stdout.strip().strip("()',"))
        return int(pid.stdout.strip().strip("(),").split()[-1]) if pid.returncode == 0 else None

    def watch_name_requests(self):
        """Watches the session bus for requests of the program's name; returns once the watch
        is in place (the monitor has been told it became one)."""
        rule = f"type='method_call',interface='org.freedesktop.DBus',member='RequestName',arg0='{BUS_NAME}'"
        watch = self.start("-c", f'exec dbus-monitor --session "{rule}" 1>&2', binary="/bin/sh")
        watch.wait_for_line("member=NameLost")
        return watch

    def test_a_start_while_the_first_shuts_down_becomes_the_primary_and_offers_its_link(self):
        # The moment: the first copy is inside its shut-down (its core has been sent SIGTERM,
        # so its quit has begun and it turns hand-overs away) and still holds the name on the
        # bus. The core itself freezes it there (SIGSTOP) as the SIGTERM comes: a freeze by the
        # test after it saw the core's mark would race the core's grace, after which the first
        # copy ends and gives the name up. The test starts the second, and lets the first go on
        # once the second has asked for the name. The second is then turned away (its
        # registration fails, or the first answers its hand-over with "try again") and tries
        # again until the first has given the name up; then it is the primary and its own window
        # offers its link. Nothing in this shut-down comes near the second's 20 s limit, so
        # its giving up (101) or handing the link to the ending copy (0 without a window) are
        # both faults. The rounds repeat the moment: which refusal comes first depends on where
        # the first copy is when it goes on.
        rounds = int(os.environ.get("VORNA_SHUTDOWN_ROUNDS", "3"))
        host = "127.0.0.1:9"
        refusals = []
        for number in range(rounds):
            with self.subTest(round=number):
                self.fresh_home()
                # The core takes its whole grace to end, and marks when it was asked to.
                asked = os.path.join(self.home.root, "core-sigterm")
                driver, program, core, supervisor = self.connect_through_the_page(sigterm_file=asked)
                second = None
                frozen = False
                watch = self.watch_name_requests()
                try:
                    # The process the core stops is its supervisor's parent.
                    self.assertEqual(parent_of(supervisor), program)
                    os.kill(program, signal.SIGTERM)
                    frozen = True  # from the core's SIGTERM on, which comes before its mark
                    wait_until(lambda: os.path.exists(asked), "the first start's stop of its core")
                    # The stop is on its way when the mark is made: every thread of the first
                    # copy must still reach it.
                    wait_until(lambda: process_state(program) == "T", "the first start held")
                    self.assertEqual(self.name_owner(), program, "the first start gave its name up before it was held")
                    link = f"vorna://import/http%3A%2F%2F{host.replace(':', '%3A')}%2Fsub%2F{number}"
                    started = {}

                    def start_second():
                        try:
                            started["driver"] = self.start_through_the_driver(link, VORNA_LOG="info")[0]
                        except BaseException as error:  # reported on the test's own thread
                            started["error"] = error

                    # The driver's start returns only once the window is there, so it runs beside.
                    starter = threading.Thread(target=start_second, daemon=True)
                    starter.start()
                    watch.wait_for_line(f'string "{BUS_NAME}"')
                    os.kill(program, signal.SIGCONT)
                    frozen = False
                    status, errors = (os.path.join(self.home.root, name) for name in ("status", "stderr"))
                    wait_until(lambda: not starter.is_alive() or read_text(status) is not None,
                               "the second start's window or its end")
                    if starter.is_alive():
                        self.fail(f"the second start ended with {read_text(status)!r} before its window came:\n"
                                  f"{read_text(errors)}")
                    if "error" in started:
                        raise started["error"]
                    second = started["driver"]
                    wait_until(lambda: process_gone(program) and process_gone(core), "the first start's end")
                    self.assertIsNotNone(second, read_text(errors))
                    # It took the first one's place: its own window offers the link.
                    self.assertEqual(second.run(WAIT_FOR, ".deep-link-host"), host)
                    # Ended by us, not by the driver's end, which may take the launcher with it.
                    os.kill(browser_pid(second), signal.SIGTERM)
                    self.assertEqual(wait_until(lambda: read_text(status), "the second start's end"), "0\n")
                    tries = [line for line in read_text(errors).splitlines() if "The running instance is ending" in line]
                    self.assertTrue(tries, read_text(errors))
                    self.assertNotIn("did not take over", read_text(errors))
                    refusals.append(tries[0].split("ending (", 1)[1].rsplit(");", 1)[0])
                finally:
                    if frozen:
                        os.kill(program, signal.SIGCONT)
                    # A round that failed may leave the first copy stopped (its core stops it at
                    # any SIGTERM, the driver's end included) and holding the name on the bus:
                    # it must not be the next round's running instance.
                    if not process_gone(program):
                        os.kill(program, signal.SIGKILL)
                    watch.kill()
                    driver.close()
                    if second is not None:
                        second.close()
        print(f"second starts turned away first by: {refusals}", file=sys.stderr)

    def start_through_the_driver(self, link, **env):
        """Starts the program with `link` (and `env` added to its environment) through WebDriver.
        Hands back the driver once the page has drawn (None when the program ended first), and
        the files that will hold its exit status and its standard error."""
        launcher = os.path.join(self.home.root, "start-with-link")
        status, errors = os.path.join(self.home.root, "status"), os.path.join(self.home.root, "stderr")
        settings = "".join(f"{name}='{value}' " for name, value in env.items())
        with open(launcher, "w") as script:
            script.write(f"#!/bin/sh\n{settings}'{BINARY}' \"$@\" '{link}' 2>'{errors}'\necho $? > '{status}.part'\n"
                         f"mv '{status}.part' '{status}'\n")
        os.chmod(launcher, 0o755)
        self.home.apply()
        driver = Driver()
        try:
            driver.start(launcher, ["--automation"], timeout=LIMIT)
            driver.run(PAGE_READY)
            return driver, status, errors
        except WebDriverError:
            driver.close()
            return None, status, errors

    def test_a_refused_data_folder_is_neither_written_nor_run_from_and_the_window_says_so(self):
        # Another user's data folder, with a core of theirs in its bin/.
        folder = self.home.data
        marker = os.path.join(self.home.root, "their-core-ran")
        os.makedirs(os.path.join(folder, "bin"))
        with open(os.path.join(folder, "bin", "sing-box"), "w") as script:
            script.write(f"#!/bin/sh\ntouch '{marker}'\nexec sleep 600\n")
        os.chmod(os.path.join(folder, "bin", "sing-box"), 0o755)
        for path in (folder, os.path.join(folder, "bin"), os.path.join(folder, "bin", "sing-box")):
            os.chown(path, 65534, 65534)
        before = sorted(os.listdir(folder))
        runtime_dir = os.path.join(self.home.root, "runtime")
        os.makedirs(runtime_dir, mode=0o700)
        self.home.env["XDG_RUNTIME_DIR"] = runtime_dir
        self.home.apply()
        driver = open_window(BINARY)
        try:
            main = vorna_windows(self.xd)[0]
            notices = wait_until(lambda: [w for w in self.xd.screen().root.query_tree().children
                                          if viewable(w) and getattr(w.get_wm_transient_for(), "id", None) == main.id],
                                 "the notice over the window")
            self.assertEqual(len(notices), 1)
            added = driver.invoke("add_links", {"links": "ss://YWVzLTI1Ni1nY206cGFzcw@127.0.0.1:9#One"})
            self.assertIn("resolved", added)
            servers = driver.invoke("get_servers", {})["resolved"]
            answer = driver.invoke("connect", {"serverId": servers[0]["id"]})
            self.assertIn("failed", answer)
            self.assertIn(os.path.join(runtime_dir, "vorna"), answer["failed"])
        finally:
            driver.close()
        self.assertFalse(os.path.exists(marker), "a core in the refused folder was run")
        self.assertEqual(sorted(os.listdir(folder)), before)
        self.assertTrue(os.path.exists(os.path.join(runtime_dir, "vorna", "running_config.json")))
        self.assertEqual(os.stat(os.path.join(runtime_dir, "vorna")).st_mode & 0o777, 0o700)

    def held_setup(self):
        """A FIFO the held-set-up program's read thread waits on, named in this home's environment."""
        gate = os.path.join(self.home.root, "setup-gate")
        os.mkfifo(gate)
        self.gates.append(gate)
        self.home.env["VORNA_TEST_SETUP_GATE"] = gate
        return gate

    @staticmethod
    def open_gate(gate, text):
        # Opening the write end waits for the program to open its read end: no guessed time.
        with open(gate, "w") as writer:
            writer.write(text)

    def test_commands_sent_before_the_set_up_is_done_wait_and_run_in_their_order(self):
        gate = self.held_setup()
        self.home.write_state(fake_core_state(1080, 1081, {}))
        self.home.apply()
        # The page loads and draws while the set-up waits at the gate, after the state's read.
        driver = open_window(HELD_PROGRAM)
        try:
            # Names no command bears are answered inside the dispatch, so their answers come
            # in the order the calls were dispatched; the others run as tasks of their own.
            early = driver.run(SEND_IN_ORDER, [["first_unknown", {}], ["get_servers", {}], ["second_unknown", {}],
                                               ["get_status", {}], ["third_unknown", {}], ["get_settings", {}]])
            # The plugin commands were answered while none of the program's own was.
            self.assertEqual(early, {"current": None, "listened": True, "answered": []})
            self.assertEqual(vorna_windows(self.xd), [], "the window opened before the set-up was done")
            self.open_gate(gate, "go")
            answers = driver.run(ANSWERS_IN_ORDER)
            # The page's own start-up calls, sent before ours, came through as well.
            self.assertEqual(driver.run(WAIT_FOR, ".server-card .server-name"), "Fake core")
            wait_until(lambda: vorna_windows(self.xd), "the window, once the set-up is done")
        finally:
            driver.close()
        unknown = [answers["answers"][index] for index in (0, 2, 4)]
        self.assertEqual(unknown, [["failed", f"Command {name} not found"]
                                   for name in ("first_unknown", "second_unknown", "third_unknown")])
        order = [index for index in answers["order"] if index in (0, 2, 4)]
        self.assertEqual(order, [0, 2, 4])
        (servers_how, servers), (status_how, status), (settings_how, settings) = (
            answers["answers"][index] for index in (1, 3, 5))
        self.assertEqual((servers_how, status_how, settings_how), ("resolved",) * 3, answers)
        self.assertEqual([server["name"] for server in servers], ["Fake core"])
        # The set-up had handed the stored ports to the core control before the first command ran.
        self.assertEqual((status["socks_port"], status["http_port"]), (1080, 1081))
        self.assertEqual((settings["socks_port"], settings["http_port"]), (1080, 1081))

    def test_a_polite_end_while_the_state_is_read_ends_with_0_and_opens_no_window(self):
        gate = self.held_setup()
        program = self.start(binary=HELD_PROGRAM)
        # The write end opens without waiting only once the read thread holds the read end.
        def at_the_gate():
            try:
                return os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None
        writer = wait_until(at_the_gate, "the read thread at the gate")
        program.process.send_signal(signal.SIGTERM)
        os.close(writer)  # the read goes on; the way out waits for it, whether or not the set-up ran
        self.assertEqual(program.wait(), 0, program.stderr())
        self.assertEqual(vorna_windows(self.xd), [])

    def test_a_panic_while_the_state_is_read_ends_with_101_and_says_why(self):
        gate = self.held_setup()
        program = self.start(binary=HELD_PROGRAM)
        self.open_gate(gate, "panic")
        self.assertEqual(program.wait(), 101, program.stderr())
        self.assertIn("the state's read panicked on purpose", program.stderr())
        self.assertEqual(vorna_windows(self.xd), [])

    def test_get_status_shows_the_stored_ports_from_the_first_command_on(self):
        self.home.write_state(fake_core_state(1080, 1081, {}))
        self.home.apply()
        driver = open_window(BINARY)
        try:
            # Ours is the first call of this test; the page's own start-up load sends its six at
            # the same time. Either way none is handled before the stored ports are in place.
            status = driver.invoke("get_status")
            self.assertEqual(status, {"resolved": {"connected": False, "server_name": None, "core_type": "SingBox",
                                                   "socks_port": 1080, "http_port": 1081,
                                                   "connection_lost": False, "manual_proxy": None}})
        finally:
            driver.close()

    def test_a_second_start_hands_its_link_over_and_ends_with_0(self):
        primary = self.start(VORNA_LOG="info")
        self.wait_for_window(primary)
        self.home.set_proxy("127.0.0.1", 10809)
        second = subprocess.run([BINARY, LINK], env=self.env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(second.returncode, 0, second.stderr)
        primary.wait_for_line(f"Deep link received: {LINK}")
        self.assertEqual(len(vorna_windows(self.xd)), 1)
        # The second start neither switched the proxy nor ran the start-up of its own.
        self.assertEqual(self.proxy_mode(), "'manual'")
        self.assertNotIn("Resource dir", second.stderr)

    def test_a_crashed_web_process_is_replaced_and_the_page_works_again(self):
        self.home.apply()
        program = self.start(VORNA_LOG="info")
        window = self.wait_for_window(program)
        first = wait_until(lambda: web_process_of(program.process.pid), "the web process")
        drawn = lambda: len(set(window_pixels(window)[::4 * 97])) > 8  # noqa: E731
        wait_until(drawn, "the page drawn")
        os.kill(first, signal.SIGKILL)
        wait_until(lambda: web_process_of(program.process.pid) not in (None, first), "a new web process")
        program.wait_for_line("The window's web process crashed; loading the page again")
        # The new page is drawn and listens: a link handed over now shows its offer over the page.
        wait_until(drawn, "the page drawn again")
        before = window_pixels(window)
        second = subprocess.run([BINARY, LINK], env=self.env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(lambda: share_changed(before, window_pixels(window)) > 0.5, "the link's offer over the page")
        self.assertIsNone(program.process.poll())

    def test_gio_open_hands_the_link_over_through_a_desktop_entry(self):
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "vorna-test.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Vorna test\n"
                        f"Exec={BINARY} %u\nMimeType=x-scheme-handler/vorna;\n")
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as defaults:
            defaults.write("[Default Applications]\nx-scheme-handler/vorna=vorna-test.desktop\n")
        primary = self.start(VORNA_LOG="info")
        self.wait_for_window(primary)
        subprocess.run(["gio", "open", LINK], env=self.env, check=True, timeout=LIMIT)
        # The escapes arrive unchanged: %3A and %2F are not decoded on the way.
        primary.wait_for_line(f"Deep link received: {LINK}\n")
        self.assertEqual(len(vorna_windows(self.xd)), 1)

    def test_the_page_sees_new_url_then_deep_link_received_twice(self):
        self.home.apply()
        driver = open_window(BINARY)
        try:
            driver.run("""
              const done = arguments[0];
              const bridge = window.__VORNA_BRIDGE__;
              window.__seen = [];
              const listen = (event) => bridge.invoke("plugin:event|listen", {event, target: {kind: "Any"},
                handler: bridge.registerCallback((message) => window.__seen.push([event, message.payload]), false)});
              listen("deep-link://new-url").then(() => listen("deep-link-received")).then(() => done(true));
            """)
            second = subprocess.run([BINARY, "VORNA://import/x", LINK], env=self.env, capture_output=True,
                                    timeout=LIMIT)
            self.assertEqual(second.returncode, 0)
            second = subprocess.run([BINARY, LINK], env=self.env, capture_output=True, timeout=LIMIT)
            self.assertEqual(second.returncode, 0)
            seen = driver.run("""
              const done = arguments[0];
              const check = () => window.__seen.length >= 4 ? done(window.__seen) : setTimeout(check, 20);
              check();
            """)
            # Two arguments: nothing recorded, only the raw link of the prefix walk. One: the
            # recording's array and its announcement, then the raw argument.
            self.assertEqual(seen, [["deep-link-received", LINK], ["deep-link://new-url", [LINK]],
                                    ["deep-link-received", LINK], ["deep-link-received", LINK]])
            current = driver.run("""
              const done = arguments[0];
              window.__VORNA_BRIDGE__.invoke("plugin:deep-link|get_current", {}).then(done);
            """)
            self.assertEqual(current, [LINK])
        finally:
            driver.close()


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    PANIC_PROGRAM = os.path.abspath(sys.argv.pop(1))
    FAKE_CORE = os.path.abspath(sys.argv.pop(1))
    HELD_PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
