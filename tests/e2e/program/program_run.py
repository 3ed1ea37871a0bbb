"""What the end-to-end tests of the whole program share: its loopback peers (a server program, a
local HTTP server), share links for them, one start of the program in its real window driven
through WebKitWebDriver, and the processes left behind.
"""
import base64
import http.server
import os
import signal
import subprocess
import sys
import threading
import urllib.request

from Xlib import display as xdisplay

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from program_home import open_window, process_gone, wait_until  # noqa: E402
from webdriver import ELEMENT, WebDriverError  # noqa: E402
from x11_window import close_window, vorna_windows  # noqa: E402

SS_METHOD = "aes-256-gcm"

# The first element matching a CSS selector whose text is the given one (trimmed), or null.
FIND_TEXT = """
const [css, text, done] = arguments;
done([...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text) ?? null);
"""
# No keyframe animation (an entrance or a step change) and no move of the tour's tooltip (it
# slides to its place) still running; other transitions are left out: the polls restart some
# of them every second.
SETTLED = """
const done = arguments[0];
const counts = (a) => a instanceof CSSAnimation || a.effect?.target?.closest?.(".onboarding-overlay");
done(document.getAnimations().every((a) => !counts(a) || a.playState !== "running"
  || a.effect?.getTiming().iterations === Infinity));
"""
COUNT = "arguments[1](document.querySelectorAll(arguments[0]).length)"
TEXTS = """
const [css, done] = arguments;
done([...document.querySelectorAll(css)].map((e) => e.textContent.trim()));
"""


def ss_link(name, port, password):
    user = base64.urlsafe_b64encode(f"{SS_METHOD}:{password}".encode()).decode().rstrip("=")
    return f"ss://{user}@127.0.0.1:{port}#{urllib.request.quote(name)}"


class Web:
    """The local HTTP server: fixed bodies by path; it records what it served."""

    def __init__(self, routes):
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests.append((self.headers.get("Host"), self.path))
                body = routes.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Peer:
    """A server program with its output collected."""

    def __init__(self, args):
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def output(self):
        return "".join(self.lines)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def processes_naming(text):
    """Pids of the processes whose command line contains `text`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    if text.encode() in cmdline.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


class Run:
    """One start of the program in a home, driven through WebKitWebDriver until its window closes.

    The driver starts a launcher that runs the program with its standard error in a log and
    writes its exit status to a file: the status of a process the driver started is not ours.
    """

    def __init__(self, program, home, name, artefacts):
        self.program, self.home, self.name, self.artefacts = program, home, name, artefacts
        self.status_file = os.path.join(home.root, f"{name}.status")
        self.log = os.path.join(artefacts, f"{name}.log")
        try:
            os.remove(self.status_file)
        except FileNotFoundError:
            pass
        launcher = os.path.join(home.root, f"{name}.sh")
        with open(launcher, "w") as out:
            out.write(f'#!/bin/sh\n"{program}" "$@" 2>"{self.log}"\necho $? > "{self.status_file}"\n')
        os.chmod(launcher, 0o755)
        # The program's log at info, kept beside the screenshots.
        home.env["VORNA_LOG"] = "info"
        home.apply()
        self.driver = open_window(launcher)
        self.closed = False

    # --- looking and acting ---------------------------------------------------------------

    def find_text(self, css, text, limit=60):
        found = wait_until(lambda: self.driver.run(FIND_TEXT, css, text), f"{css} with text {text!r}", limit)
        return found[ELEMENT]

    def count(self, css):
        return self.driver.run(COUNT, css)

    def texts(self, css):
        return self.driver.run(TEXTS, css)

    def wait_text(self, css, predicate, what, limit=60):
        return wait_until(lambda: (lambda found: found if predicate(found) else None)(self.texts(css)), what, limit)

    def click(self, element):
        # A toast or the end of a fade may still cover the target for a moment.
        def clicked():
            try:
                self.driver.click(element)
                return True
            except WebDriverError as error:
                if "intercepted" in str(error) or "not interactable" in str(error):
                    return False
                raise
        wait_until(clicked, "a click that lands")

    def click_text(self, css, text):
        self.click(self.find_text(css, text))

    def click_css(self, css):
        self.click(wait_until(lambda: self.driver.find_all(css)[:1], css)[0])

    def page(self, label):
        self.click_text(".sidebar-nav .nav-item", label)
        self.find_text(".sidebar-nav .nav-item.active", label)

    def shot(self, name, settled=True):
        # The picture of a settled page: no entrance or change animation still running.
        if settled:
            # A picture is only an artefact: one that will not settle is taken as it is.
            try:
                wait_until(lambda: self.driver.run(SETTLED), "the page's animations to end", limit=15)
            except AssertionError:
                sys.stderr.write(f"{name}: taken while an animation still runs\n")
        with open(os.path.join(self.artefacts, f"{name}.png"), "wb") as out:
            out.write(self.driver.screenshot())

    # --- the program's process ------------------------------------------------------------------

    def pid(self):
        """The program itself: the launcher's child running the program's binary."""
        binary = os.path.realpath(self.program)
        for pid, _ in self.driver.browser_pids():
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == binary:
                    return pid
            except OSError:
                continue
        raise AssertionError("the program is not among the driver's processes")

    # --- the ways out ---------------------------------------------------------------------------

    def close_window(self, wait=True):
        """Closes the window as a window manager does; with `wait`, returns the exit status."""
        xd = xdisplay.Display()
        try:
            window = wait_until(lambda: vorna_windows(xd), "the window")[0]
            close_window(xd, window)
            if not wait:
                return None
            wait_until(lambda: self.exit_status() is not None, "the program's end")
            wait_until(lambda: not vorna_windows(xd), "the window gone")
        finally:
            xd.close()
        return self.ended()

    def terminate(self, number=signal.SIGTERM):
        """Sends the program a signal and returns its exit status once it has ended."""
        pid = self.pid()
        os.kill(pid, number)
        wait_until(lambda: process_gone(pid), "the program's end")
        wait_until(lambda: self.exit_status() is not None, "the launcher's end")
        return self.ended()

    def ended(self):
        self.closed = True
        self.driver.close()
        return self.exit_status()

    def exit_status(self):
        try:
            with open(self.status_file) as status:
                return int(status.read())
        except (OSError, ValueError):
            return None

    def stop(self):
        if not self.closed:
            self.driver.close()

    def program_log(self):
        try:
            with open(self.log) as text:
                return text.read()
        except OSError:
            return ""
