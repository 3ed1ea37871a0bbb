#!/usr/bin/env python3
"""The program as a process: start-up, the ways out, the single instance and deep links.

Run by CTest inside `xvfb-run -a dbus-run-session`: app_test.py <vorna binary>. Each test gets
a temporary home with its own XDG folders and the GNOME proxy keys on the keyfile back end, so
the system proxy the program switches is a file of the test's own.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from Xlib import display as xdisplay

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from webdriver import Driver  # noqa: E402
from x11_window import close_window, vorna_windows  # noqa: E402

BINARY = PANIC_PROGRAM = None
LINK = "vorna://import/https%3A%2F%2Fexample.test%2Fsub"
PROXY = "org.gnome.system.proxy"
# Generous limits for a loaded machine; every wait ends as soon as its event is seen.
LIMIT = 120


def wait_until(predicate, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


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


class AppTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vorna-app-")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        GSETTINGS_BACKEND="keyfile")
        self.env.pop("VORNA_LOG", None)
        self.xd = xdisplay.Display()
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.kill()
        self.xd.close()
        shutil.rmtree(self.home, ignore_errors=True)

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

    def gsettings(self, *args):
        return subprocess.run(["gsettings", *args], env=self.env, check=True, capture_output=True,
                              text=True).stdout.strip()

    def set_proxy(self, host, port):
        self.gsettings("set", f"{PROXY}.http", "host", host)
        self.gsettings("set", f"{PROXY}.http", "port", str(port))
        self.gsettings("set", PROXY, "mode", "manual")

    def proxy_mode(self):
        return self.gsettings("get", PROXY, "mode")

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
                self.set_proxy("127.0.0.1", 10809)
                leave(program, window)
                self.assertEqual(program.wait(), 0, program.stderr())
                self.assertEqual(self.proxy_mode(), "'none'")
                self.assertEqual(vorna_windows(self.xd), [])

    def test_start_up_switches_off_a_proxy_left_on_our_port_and_leaves_others_alone(self):
        cases = (("127.0.0.1", 10809, "'none'", True), ("192.0.2.7", 3128, "'manual'", False))
        for host, port, mode_after, warned in cases:
            with self.subTest(host=host):
                self.set_proxy(host, port)
                program = self.start(VORNA_LOG="warn")
                self.wait_for_window(program)
                self.assertEqual(self.proxy_mode(), mode_after)
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0, program.stderr())
                self.assertEqual("from an earlier run" in program.stderr(), warned, program.stderr())
                if not warned:
                    self.assertEqual(self.gsettings("get", f"{PROXY}.http", "host"), f"'{host}'")

    def test_a_panic_on_the_window_thread_switches_the_proxy_off_and_exits_101(self):
        program = self.start(binary=PANIC_PROGRAM)
        self.wait_for_window(program)
        self.set_proxy("127.0.0.1", 10809)
        program.process.send_signal(signal.SIGWINCH)
        self.assertEqual(program.wait(), 101, program.stderr())
        self.assertIn("thread 'main' panicked: the window thread panicked on purpose", program.stderr())
        self.assertEqual(self.proxy_mode(), "'none'")

    def test_a_panic_in_a_task_rejects_the_call_and_the_program_stays_up(self):
        program = self.start(binary=PANIC_PROGRAM)
        window = self.wait_for_window(program)
        self.set_proxy("127.0.0.1", 10809)
        program.process.send_signal(signal.SIGUSR2)
        program.wait_for_line("task answered: Internal error: a task panicked on purpose")
        self.assertIsNone(program.process.poll())
        self.assertEqual(self.proxy_mode(), "'none'")
        close_window(self.xd, window)
        self.assertEqual(program.wait(), 0, program.stderr())

    def test_a_second_start_hands_its_link_over_and_ends_with_0(self):
        primary = self.start(VORNA_LOG="info")
        self.wait_for_window(primary)
        self.set_proxy("127.0.0.1", 10809)
        second = subprocess.run([BINARY, LINK], env=self.env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(second.returncode, 0, second.stderr)
        primary.wait_for_line(f"Deep link received: {LINK}")
        self.assertEqual(len(vorna_windows(self.xd)), 1)
        # The second start neither switched the proxy nor ran the start-up of its own.
        self.assertEqual(self.proxy_mode(), "'manual'")
        self.assertNotIn("Resource dir", second.stderr)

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
        os.environ.update({k: self.env[k] for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                    "GSETTINGS_BACKEND")})
        driver = Driver()
        try:
            driver.start(BINARY, ["--automation"])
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
    unittest.main(verbosity=2)
