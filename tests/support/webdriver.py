"""A small W3C WebDriver client over the standard library, for WebKitWebDriver.

Starts the driver on a free loopback port, opens one session on a custom browser binary and
offers the few commands the shell's tests use. Nothing here reaches beyond 127.0.0.1.
"""
import base64
import fcntl
import json
import os
import random
import signal
import socket
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import zlib


# The claims of this process on loopback ports (see free_port): open, locked files, kept
# until the process ends.
_claimed_ports = []


def _claim_port(port):
    """Claims `port` among the tests' processes, as tests/support/loopback.hpp does: an
    exclusive lock on a file named after it, held until this process ends."""
    folder = os.path.join(tempfile.gettempdir(), f"vorna-test-ports-{os.getuid()}")
    os.makedirs(folder, exist_ok=True)
    fd = os.open(os.path.join(folder, f"{port}.lock"), os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _claimed_ports.append(fd)
    return True


def _bindable(port):
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port():
    """A free port on 127.0.0.1 for a server or core the test starts. It lies below the range
    the kernel picks from for bind(0) and connect(), so no other program can be handed it
    meanwhile, and it is claimed among the tests' processes, so no other test picks it while this
    one runs. (A port bound to 0 and closed again could be handed straight on.)"""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
        low = int(ports.read().split()[0])
    first = max(1024, low - 12768)  # the ports below the kernel's range that tests pick from
    if low - first < 1024:
        raise RuntimeError("no loopback ports below the kernel's own range")
    for _ in range(100000):
        port = random.randrange(first, low)
        if _claim_port(port) and _bindable(port):
            return port
    raise RuntimeError("no free loopback port")


def _start_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[19])
    except (OSError, ValueError, IndexError):
        return None


# The key under which W3C WebDriver names an element in its answers.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


# The page's bridge call: how its promise ended, the value or the rejection's text.
_INVOKE = """
const [cmd, args, done] = arguments;
window.__VORNA_BRIDGE__.invoke(cmd, args).then((value) => done({resolved: value}), (reason) => done({failed: String(reason)}));
"""
_SEND = """
const [cmd, args, done] = arguments;
window.__VORNA_BRIDGE__.invoke(cmd, args).catch(() => undefined);
done(true);
"""


# The WebDriver values of the keys the window tests press.
KEYS = {"Tab": "\ue004", "Enter": "\ue007", "Shift": "\ue008", "Escape": "\ue00c", "Space": " ",
        "ArrowUp": "\ue013", "ArrowDown": "\ue015"}


class WebDriverError(Exception):
    pass


class Driver:
    """One WebKitWebDriver process and at most one session."""

    def __init__(self, driver="WebKitWebDriver", start_timeout=120, log=None):
        """`log` is a file to keep what the driver, the browser and its web process write to
        standard error; without it a temporary one holds it."""
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        # A file, never a pipe: nobody reads a pipe while the session runs, and a browser that
        # filled one would stop at its next write.
        self.log = open(log, "w+b") if log else tempfile.TemporaryFile()
        self.process = subprocess.Popen([driver, f"--port={self.port}", "--host=127.0.0.1"],
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.session = None
        deadline = time.monotonic() + start_timeout
        # The driver is ready when its status endpoint answers; poll its socket until then.
        while True:
            if self.process.poll() is not None:
                raise WebDriverError("WebKitWebDriver ended: " + self.written())
            try:
                if self._request("GET", "/status").get("ready"):
                    break
            except (OSError, urllib.error.URLError):
                pass
            if time.monotonic() > deadline:
                raise WebDriverError("WebKitWebDriver did not start")
            time.sleep(0.05)

    def _request(self, method, path, body=None, timeout=300):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {error.code} {detail}") from None

    def start(self, binary, args=(), timeout=300, accept_insecure_certs=False):
        """Opens the session; accept_insecure_certs lets the page load from a self-signed loopback server."""
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        if accept_insecure_certs:
            capabilities["capabilities"]["alwaysMatch"]["acceptInsecureCerts"] = True
        self.session = self._request("POST", "/session", capabilities, timeout=timeout)["sessionId"]
        # Scripts wait for events of the page; a loaded machine must not turn them into failures.
        self.command("POST", "/timeouts", {"script": timeout * 1000})

    def written(self):
        """What the driver and the processes it started have written to standard error so far."""
        # Read from the start: the file's offset is the writers' own.
        fd = self.log.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode(errors="replace")

    def command(self, method, path, body=None):
        return self._request(method, f"/session/{self.session}{path}", body)

    def run(self, script, *args):
        """Runs an async script; it ends by calling its last argument with the result."""
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """Calls a command through the page's bridge: {"resolved": value} or {"failed": text}."""
        return self.run(_INVOKE, cmd, {} if args is None else args)

    def send(self, cmd, args=None):
        """Sends a command through the page's bridge without waiting for its answer."""
        self.run(_SEND, cmd, {} if args is None else args)

    def find(self, css):
        """The first element matching a CSS selector (WebDriverError when there is none)."""
        return self.command("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def find_all(self, css):
        return [found[ELEMENT] for found in self.command("POST", "/elements", {"using": "css selector", "value": css})]

    def click(self, element):
        """A real pointer click at the element's centre, as a user makes it."""
        self.command("POST", f"/element/{element}/click", {})

    def type(self, element, text):
        """Focuses the element and sends the text as key strokes."""
        self.command("POST", f"/element/{element}/value", {"text": text})

    def press(self, *keys, held=()):
        """Presses each key in turn (WebDriver key values, see KEYS) with the `held` keys down."""
        strokes = [{"type": "keyDown", "value": key} for key in held]
        for key in keys:
            strokes += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        strokes += [{"type": "keyUp", "value": key} for key in reversed(held)]
        self.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": strokes}]})

    def clear(self, element):
        self.command("POST", f"/element/{element}/clear", {})

    def text(self, element):
        return self.command("GET", f"/element/{element}/text")

    def title(self):
        return self.command("GET", "/title")

    def url(self):
        return self.command("GET", "/url")

    def window_rect(self):
        return self.command("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self.command("POST", "/window/rect", rect)

    def screenshot(self):
        return base64.b64decode(self.command("GET", "/screenshot"))

    def browser_pids(self):
        """The processes the driver started (the browser and what it started), by pid."""
        table = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        table.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
                except OSError:
                    pass
        found, todo = [], list(table.get(self.process.pid, []))
        while todo:
            pid = todo.pop()
            found.append((pid, _start_ticks(pid)))
            todo.extend(table.get(pid, []))
        return found

    def process_running(self, binary):
        """The pid of the started process that runs `binary` (a launcher may stand between), or None."""
        real = os.path.realpath(binary)
        for pid, _ in self.browser_pids():
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == real:
                    return pid
            except OSError:
                continue
        return None

    def close(self):
        # The browser outlives the driver unless the session's end closes it; a second start
        # of a single-instance program would then hand over to it instead of starting.
        browser = self.browser_pids()
        try:
            if self.session is not None:
                self._request("DELETE", f"/session/{self.session}", timeout=60)
        except (OSError, WebDriverError):
            pass
        finally:
            self.session = None
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
            for pid, started in browser:
                if _start_ticks(pid) == started:  # still the same process, not a reused number
                    try:
                        os.kill(pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
            self.log.close()


def png_pixels(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG, non-interlaced."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    offset, chunks, header = 8, [], None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        payload = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            chunks.append(payload)
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unsupported PNG layout")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows
