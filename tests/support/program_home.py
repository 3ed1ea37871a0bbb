"""A throw-away home for one run of the program, its window opened through WebDriver, and the
waits the window tests share.

Each home has its own XDG folders and the GNOME proxy keys on the keyfile back end, so the data
folder and the system proxy the program switches are files of the test's own.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

from webdriver import Driver

PROXY = "org.gnome.system.proxy"
# Generous limits for a loaded machine; every wait ends as soon as its event is seen.
LIMIT = 120

# An async WebDriver script: ends once the interface has drawn into #root.
PAGE_READY = """
  const done = arguments[0];
  const ready = () => document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0;
  if (ready()) return done(true);
  new MutationObserver((_, observer) => { if (ready()) { observer.disconnect(); done(true); } })
    .observe(document, {subtree: true, childList: true});
  window.addEventListener("load", () => { if (ready()) done(true); });
"""

# Ends with the text of the first element matching the selector, once there is one.
WAIT_FOR = """
const [selector, done] = arguments;
const found = () => document.querySelector(selector);
if (found()) return done(found().textContent);
new MutationObserver((_, observer) => {
  if (found()) { observer.disconnect(); done(found().textContent); }
}).observe(document, {subtree: true, childList: true, characterData: true});
"""

# Ends once no element matches the selector.
WAIT_FOR_NONE = """
  const [selector, done] = arguments;
  const gone = () => document.querySelector(selector) === null;
  if (gone()) return done(true);
  new MutationObserver((_, observer) => {
    if (gone()) { observer.disconnect(); done(true); }
  }).observe(document, {subtree: true, childList: true});
"""


def open_window(binary, accept_insecure_certs=False, log=None):
    """Starts `binary` (the program, or a launcher that runs it) with --automation through
    WebKitWebDriver and hands back the driver once the page has drawn; a failed start closes
    the driver, so no browser is left behind. The program's environment is this process's:
    apply a home first. `log` keeps what the program and its web process write (see Driver)."""
    driver = Driver(log=log)
    try:
        driver.start(binary, ["--automation"], accept_insecure_certs=accept_insecure_certs)
        driver.run(PAGE_READY)
    except BaseException:
        driver.close()
        raise
    return driver


def open_in_home(binary, state, prefix):
    """A new home holding `state`, made this process's, and the program's window opened in it
    (see open_window); the home is removed again when the window does not open."""
    home = ProgramHome(prefix=prefix)
    home.write_state(state)
    home.apply()
    try:
        return home, open_window(binary)
    except BaseException:
        home.cleanup()
        raise


def process_state(pid):
    """The process's state letter in /proc ("R", "S", "T" when stopped, "Z" …), or None once it
    has no entry. A process reaped between the entry's open and its read fails the read with
    ESRCH."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


def process_gone(pid):
    """True once the process has ended: no /proc entry, or a zombie (`kill -0` succeeds on those)."""
    return process_state(pid) in (None, "Z")


def wait_until(predicate, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class ProgramHome:
    def __init__(self, prefix="vorna-"):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.env = dict(os.environ, HOME=self.root, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"), GSETTINGS_BACKEND="keyfile",
                        # The GNOME proxy switch, whatever desktop runs the tests.
                        XDG_CURRENT_DESKTOP="GNOME")
        self.env.pop("VORNA_LOG", None)
        self.data = os.path.join(self.root, "config", "vorna")

    def apply(self):
        """Makes this home the current process's (WebKitWebDriver passes its environment on)."""
        os.environ.clear()
        os.environ.update(self.env)

    def write_state(self, state):
        os.makedirs(self.data, mode=0o700, exist_ok=True)
        with open(os.path.join(self.data, "state.json"), "w") as out:
            json.dump(state, out)

    def install_core(self, name, program):
        """Puts `program` where the program looks for its cores last: the data folder's bin/."""
        folder = os.path.join(self.data, "bin")
        os.makedirs(folder, exist_ok=True)
        os.symlink(program, os.path.join(folder, name))

    def read_state(self):
        with open(os.path.join(self.data, "state.json")) as text:
            return json.load(text)

    def gsettings(self, *args):
        return subprocess.run(["gsettings", *args], env=self.env, check=True, capture_output=True,
                              text=True).stdout.strip()

    def set_proxy(self, host, port):
        self.gsettings("set", f"{PROXY}.http", "host", host)
        self.gsettings("set", f"{PROXY}.http", "port", str(port))
        self.gsettings("set", PROXY, "mode", "manual")

    def proxy_mode(self):
        return self.gsettings("get", PROXY, "mode")

    def proxy_http(self):
        """The (host, port) the desktop's HTTP proxy setting names."""
        host = self.gsettings("get", f"{PROXY}.http", "host").strip("'")
        return host, int(self.gsettings("get", f"{PROXY}.http", "port"))

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
