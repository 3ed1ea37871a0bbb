#!/usr/bin/env python3
"""Soak benchmark: the program's memory over a long connected session with a large server list.

  soak_bench.py <vorna> [--minutes 20] [--warmup 10] [--idle-minutes 0] [--servers 1000]
                [--traffic-every 5] [--calls-in-a-row 0] [--flags-url https://127.0.0.1:18950/flags]

Run by hand, not in CI, inside the loopback guard (a network namespace of its own where every
address is local; it fails when a packet to or from an address beyond 127.0.0.0/8 and ::1
shows, such as a core's DNS query or a flag image from the public service):

  tests/support/loopback_guard.py xvfb-run -a dbus-run-session -- \
    python3 tests/e2e/bench/soak_bench.py build/src/vorna --idle-minutes 3

The program must be built with its flag images on loopback, at the address given by
--flags-url (the bench serves small flag images there over TLS with a certificate of its own,
which the WebDriver session accepts):
  VORNA_FLAG_IMAGE_BASE_URL=https://127.0.0.1:18950/flags cmake --build build --target vorna

What it does: a temporary home holds a stored state of --servers servers (the first a
shadowsocks server on loopback served by Debian's ss-server, the others generated) with core
type Xray-core; the data folder's bin/ holds the `xray` shim over Debian's v2ray; the
program's supervisor is the one beside <vorna>. The real program starts through
WebKitWebDriver; the bench selects the loopback server and connects by clicks, and keeps the
home page open (status poll, traffic poll, connection clock running). Every --traffic-every
seconds it fetches a page of a local HTTP server through the program's HTTP proxy.

It samples the PSS (/proc/<pid>/smaps_rollup) of the program and its web processes at the
start and every minute, with each one's share of a processor over that minute, and the core
(the supervisor and the core under it) separately; the program's short-lived children
(gsettings) are left out. At the end it prints the
growth per hour after the warm-up (least-squares slope of the samples from --warmup minutes
on) against the growth over the warm-up itself and, with --idle-minutes, against the same
window idle and disconnected before the connection; each process's anonymous growth beside
its goal (under 0.5 MiB/h, marked met or missed) and its idle slope; and each process's growth
by kind of memory (glibc's main heap and its per-thread arenas, the web engine's own reserved
regions, code written at run time, the other anonymous mappings, libraries' written data,
shared memory), which tells whose memory grows.

With --calls-in-a-row N, once connected and before the connected phase, the page calls each
command it polls (the traffic totals, the status) N times in a row, and then waits as long
without calls; it prints each process's growth by kind over each, per 1000 calls: what a
call leaves behind shows there in a minute, in the soak only after hours.
"""
import argparse
import http.server
import json
import os
import random
import socket
import ssl
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from program_home import ProgramHome, open_window, wait_until  # noqa: E402
from webdriver import ELEMENT, WebDriverError, free_port  # noqa: E402

SHIM = os.path.join(HERE, "..", "xray-shim")
SUPERVISOR = "vorna-core-supervisor"
# WebKit's processes by the 15 characters of their name the kernel keeps.
WEB_PROCESS_NAMES = {"WebKitWebProces": "web", "WebKitNetworkPr": "network", "WebKitGPUProces": "gpu"}
SS_METHOD, SS_PASSWORD = "aes-256-gcm", "soak-secret"
LOOPBACK_NAME = "Soak loopback shadowsocks"
BACKSPACE = "\ue003"  # the WebDriver key code

# Names as subscriptions give them: most carry a flag, so the list loads flag images.
PLACES = [("\U0001F1E9\U0001F1EA", "Frankfurt"), ("\U0001F1F3\U0001F1F1", "Amsterdam"),
          ("\U0001F1EB\U0001F1EE", "Helsinki"), ("\U0001F1FA\U0001F1F8", "New York"),
          ("\U0001F1EF\U0001F1F5", "Tokyo"), ("\U0001F1F8\U0001F1EC", "Singapore"),
          ("\U0001F1EC\U0001F1E7", "London"), ("\U0001F1E8\U0001F1E6", "Toronto"), ("", "Relay")]

INVOKE = """
const [cmd, args, done] = arguments;
window.__VORNA_BRIDGE__.invoke(cmd, args).then((value) => done({value}), (error) => done({error: String(error)}));
"""

# arguments[1] calls of the command arguments[0], one after the other as fast as they answer.
CALLS_IN_A_ROW = """
const [cmd, count, done] = arguments;
(async () => {
  let failed = 0;
  for (let i = 0; i < count; i++) {
    try { await window.__VORNA_BRIDGE__.invoke(cmd, {}); } catch (e) { failed++; }
  }
  done(failed);
})();
"""
# The commands the connected home page polls: what each call costs is what the hours cost.
POLLED = ("get_traffic_stats", "get_status")
CALL_KINDS = ("heap", "arenas", "engine", "other anon")

# The drawn server card of the name arguments[0] (when arguments[1]: only if it is selected), or null.
CARD_NAMED = """
const [name, selected, done] = arguments;
done([...document.querySelectorAll(".server-card")].find((card) =>
  card.querySelector(".server-name")?.textContent === name &&
  (!selected || card.classList.contains("active"))) ?? null);
"""

# How the drawn cards show their flags: loaded images, images still loading or failed, badges.
FLAGS_DRAWN = """
const done = arguments[0];
const images = [...document.querySelectorAll("img.flag-icon")];
done({loaded: images.filter((i) => i.complete && i.naturalWidth > 0).length,
      other: images.filter((i) => !(i.complete && i.naturalWidth > 0)).length,
      badges: document.querySelectorAll(".flag-fallback").length});
"""

FLAG_SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">'
            b'<circle cx="256" cy="256" r="256" fill="#3a7"/></svg>')


def stored_server(**fields):
    """One server in the state file's form: every key, the absent ones null."""
    tls = {"enabled": False, "server_name": None, "insecure": False, "alpn": [], "fingerprint": None,
           "reality": None, "disable_sni": False, "min_version": None, "max_version": None, "cipher_suites": [],
           "curve_preferences": [], "certificate": None, "certificate_path": None,
           "certificate_public_key_sha256": [], "client_certificate": None, "client_certificate_path": None,
           "client_key": None, "client_key_path": None, "utls_enabled": False}
    tls.update(fields.pop("tls", {}))
    server = {key: None for key in ("uuid", "password", "method", "flow", "alter_id", "ssh_settings",
                                     "wireguard_settings", "tun_settings", "ws", "grpc", "xhttp", "httpupgrade",
                                     "kcp", "quic", "subscription_id", "latency_ms", "json_config")}
    server.update(id=str(uuid.uuid4()), transport="tcp", tls=tls)
    server.update(fields)
    return server


def generated_server(index, rng):
    flag, city = PLACES[index % len(PLACES)]
    protocol = ("vless", "vmess", "trojan", "shadowsocks")[index % 4]
    name = f"{flag} {city} {index:04d}".strip()
    common = dict(name=name, address=f"node-{index:04d}.soak.test", port=rng.choice((443, 8443, 2053, 8388)),
                  protocol=protocol, latency_ms=rng.choice((None, rng.randint(20, 900))))
    if protocol == "vless":
        return stored_server(**common, uuid=str(uuid.uuid4()), flow="xtls-rprx-vision",
                             tls={"enabled": True, "server_name": f"node-{index:04d}.soak.test", "alpn": ["h2"]})
    if protocol == "vmess":
        return stored_server(**common, uuid=str(uuid.uuid4()), alter_id=0)
    if protocol == "trojan":
        return stored_server(**common, password=f"trojan-{index}",
                             tls={"enabled": True, "server_name": f"node-{index:04d}.soak.test"})
    return stored_server(**common, method="chacha20-ietf-poly1305", password=f"ss-{index}")


def soak_state(count, ss_port, socks_port, http_port):
    rng = random.Random(18)
    servers = [stored_server(name=LOOPBACK_NAME, address="127.0.0.1", port=ss_port, protocol="shadowsocks",
                             method=SS_METHOD, password=SS_PASSWORD)]
    servers += [generated_server(index, rng) for index in range(1, count)]
    settings = {"theme": "dark", "style": "default", "socks_port": socks_port, "http_port": http_port,
                "auto_connect": False, "language": "en", "vpn_mode": "proxy", "auto_reconnect": False,
                "hwid_enabled": True, "animation": "smooth"}
    return {"servers": servers, "subscriptions": [], "active_server_id": None, "selected_core": "xray",
            "settings": settings, "sessions": [], "routing_rules": [], "default_route": "proxy",
            "onboarding_completed": True}


class LocalWeb:
    """The token page the traffic goes to and the flag images, on loopback."""

    def __init__(self, port=0, tls=None):
        token = os.urandom(8).hex().encode() * 512  # 8 KiB a fetch

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.startswith("/flags/") and self.path.endswith(".svg"):
                    body, kind = FLAG_SVG, "image/svg+xml"
                else:
                    body, kind = token, "text/plain"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.body = token
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def self_signed(folder):
    """A certificate and key for 127.0.0.1, made by openssl: (certificate path, key path)."""
    cert, key = os.path.join(folder, "flags-cert.pem"), os.path.join(folder, "flags-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    return cert, key


def process_table():
    """Parent pid to child pids, and pid to command name, of every process."""
    children, names = {}, {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
            except OSError:
                continue
            names[int(entry)] = text[text.index("(") + 1:text.rindex(")")]
            children.setdefault(int(text.rsplit(")", 1)[1].split()[1]), []).append(int(entry))
    return children, names


def subtree(children, pid):
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def rollup_kib(pid):
    """{field: KiB} of /proc/<pid>/smaps_rollup; empty once the process is gone."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                name, _, value = line.partition(":")
                if value.strip().endswith("kB"):
                    fields[name] = int(value.split()[0])
    except OSError:
        pass
    return fields


def memory_kib(pid):
    """(PSS, anonymous) in KiB. PSS divides the pages of the libraries among every process of
    the machine that maps them, so it moves with whatever else runs. The anonymous part (heap
    and stacks, resident or swapped out, plus our share of shared memory) does not, nor does a
    moment's forked copy halve it: it is what a leak makes grow."""
    fields = rollup_kib(pid)
    return Memory(fields.get("Pss", 0), fields.get("Anonymous", 0) + fields.get("Pss_Shmem", 0) + fields.get("Swap", 0),
                  cpu_seconds(pid))


class Memory(tuple):
    """(pss, anon) in KiB and the processor time used so far in seconds, added member by member."""

    def __new__(cls, pss=0, anon=0, cpu=0.0):
        return super().__new__(cls, (pss, anon, cpu))

    pss = property(lambda self: self[0])
    anon = property(lambda self: self[1])
    cpu = property(lambda self: self[2])

    def __add__(self, other):
        return Memory(*(mine + theirs for mine, theirs in zip(self, other)))


def cpu_seconds(pid):
    """User and system time of the process so far."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def forked_copies(program):
    """The program's children that are still copies of it (forked, not yet running another
    program): they share its pages, and so take part of its PSS meanwhile. Read from the
    threads' child lists, which is quick enough to bracket a sample."""
    found = []
    try:
        own = os.readlink(f"/proc/{program}/exe")
        for thread in os.listdir(f"/proc/{program}/task"):
            with open(f"/proc/{program}/task/{thread}/children") as listed:
                for child in listed.read().split():
                    try:
                        if os.readlink(f"/proc/{child}/exe") == own:
                            found.append(int(child))
                    except OSError:
                        pass
    except OSError:
        pass
    return found


def sample(program, tries=200):
    """{process name: Memory} of the program and its web processes, the core's Memory (with its
    supervisor), and the core's pids. Taken when no forked copy of the program is about
    (a child it starts, such as gsettings, is one for a moment)."""
    for _ in range(tries):
        if forked_copies(program):
            time.sleep(0.01)
            continue
        taken = sample_once(program)
        if not forked_copies(program):
            return taken
    return sample_once(program)


def program_processes(program):
    """{process name: [pids]} of the program and its web processes, and the core's pids (with its
    supervisor)."""
    children, names = process_table()
    named, core_pids = {"vorna": [program]}, []
    for child in children.get(program, []):
        name = names.get(child, "")
        if name.startswith(SUPERVISOR[:15]):  # the kernel keeps 15 characters of a name
            core_pids = subtree(children, child)
        elif name.startswith("WebKit"):
            for pid in subtree(children, child):
                named.setdefault(WEB_PROCESS_NAMES.get(names.get(pid, ""), names.get(pid, "?")), []).append(pid)
        # Anything else is a short run of the program's (gsettings).
    return named, core_pids


def sample_once(program):
    named, core_pids = program_processes(program)
    own = {name: sum((memory_kib(pid) for pid in pids), Memory()) for name, pids in named.items()}
    return own, sum((memory_kib(pid) for pid in core_pids), Memory()), tuple(sorted(core_pids))


# glibc gives a thread that allocates its own arena: a heap of at most 64 MiB at an address
# aligned to its size. The web engine reserves regions of gigabytes for its own allocators
# (JavaScriptCore's cages, libpas), often at such addresses too: a mapping larger than an
# arena's heap is the engine's. Growth there, in the main heap, in code written at run time or
# in the rest of the anonymous mappings (blocks mapped on their own, the engine's smaller
# regions, stacks) points at different owners.
ARENA_ALIGNMENT = 64 * 1024 * 1024
MEMORY_KINDS = ("heap", "arenas", "engine", "jit", "other anon", "library data", "shared")
GOAL_MIB_PER_HOUR = 0.5  # each process's anonymous memory, connected, after the warm-up


def memory_kinds_kib(pid):
    """{kind: KiB} of one process's anonymous memory (with swap) and its share of shared memory:
    together its anonymous figure above."""
    kinds, kind = dict.fromkeys(MEMORY_KINDS, 0), None
    try:
        with open(f"/proc/{pid}/smaps") as maps:
            for line in maps:
                head = line.split(None, 5)
                if not head[0].endswith(":"):
                    start, end = (int(address, 16) for address in head[0].split("-"))
                    perms, name = head[1], head[5].strip() if len(head) > 5 else ""
                    kind = ("heap" if name == "[heap]" else
                            "library data" if name and not name.startswith("[") else
                            "jit" if "x" in perms else
                            "engine" if end - start > ARENA_ALIGNMENT else
                            "arenas" if start % ARENA_ALIGNMENT == 0 else "other anon")
                elif head[0] in ("Anonymous:", "Swap:"):
                    kinds[kind] += int(head[1])
    except OSError:
        pass
    kinds["shared"] = rollup_kib(pid).get("Pss_Shmem", 0)  # the single mappings do not show it
    return kinds


def kinds_by_process(program):
    """{process name: {kind: KiB}} of the program and its web processes."""
    named, _ = program_processes(program)
    found = {}
    for name, pids in named.items():
        each = [memory_kinds_kib(pid) for pid in pids]  # one read of a process's maps, every kind
        found[name] = {kind: sum(kinds[kind] for kinds in each) for kind in MEMORY_KINDS}
    return found


def slope_per_hour(points):
    """Least-squares slope of (minutes, KiB) points, in MiB per hour."""
    if len(points) < 2:
        return float("nan")
    mean_t = sum(t for t, _ in points) / len(points)
    mean_v = sum(v for _, v in points) / len(points)
    spread = sum((t - mean_t) ** 2 for t, _ in points)
    return sum((t - mean_t) * (v - mean_v) for t, v in points) / spread * 60 / 1024


class Traffic:
    """Fetches the token page through the program's HTTP proxy every few seconds."""

    def __init__(self, url, http_port, expected, every):
        self.ok = self.failed = 0
        self.last_error = None
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({"http": f"http://127.0.0.1:{http_port}"}))
        self.stop = threading.Event()

        def run():
            while not self.stop.wait(every):
                try:
                    with opener.open(url, timeout=20) as reply:
                        good = reply.read() == expected
                except OSError as error:
                    good, self.last_error = False, str(error)
                if good:
                    self.ok += 1
                else:
                    self.failed += 1

        threading.Thread(target=run, daemon=True).start()


def page_text(driver, css):
    try:
        return driver.text(driver.find(css))
    except WebDriverError:  # a missing element reads as no text
        return ""


def connect_by_clicks(driver):
    search = driver.find(".search-input")
    driver.type(search, "loopback")
    card = wait_until(lambda: driver.run(CARD_NAMED, LOOPBACK_NAME, False), "the loopback server's card")
    driver.click(card[ELEMENT])
    wait_until(lambda: driver.run(CARD_NAMED, LOOPBACK_NAME, True), "the server selected")
    # Key strokes, not a clear: the list must see the change to draw every server again.
    driver.type(search, BACKSPACE * len("loopback"))
    wait_until(lambda: len(driver.find_all(".server-card")) > 1, "the whole list drawn again")
    driver.click(driver.find(".connect-btn"))
    wait_until(lambda: page_text(driver, ".status-label") == "Connected", "the status panel to say Connected")


def mib(kib):
    return f"{kib / 1024:.1f}"


def cpu_share(later, earlier, seconds):
    return f"{(later.cpu - earlier.cpu) / seconds:.0%}" if earlier is not None and seconds > 0 else "-"


def report_line(minute, parts, core, traffic_totals, note="", before=None):
    """`before`: the previous sample's parts, a minute earlier, for each process's processor share."""
    total = sum(parts.values(), Memory())
    detail = " ".join(f"{name} {mib(memory.pss)}/{mib(memory.anon)} cpu {cpu_share(memory, (before or {}).get(name), 60)}"
                      for name, memory in parts.items())
    print(f"  {minute:5.1f} min  program+web PSS {mib(total.pss):>6} MiB, anon {mib(total.anon):>6} MiB ({detail})   "
          f"core {mib(core.pss)}/{mib(core.anon)} MiB   traffic shown {' / '.join(traffic_totals)}{note}", flush=True)


def run_phase(driver, program, minutes, label, start, traffic=None):
    """Samples at the phase's start and every minute; returns [(minute, own Memory, core Memory,
    {process name: Memory}, {process name: {kind: KiB}})]."""
    print(f"{label}:", flush=True)
    points, core_seen = [], set()
    for index in range(int(minutes) + 1):
        wait = start + index * 60 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        parts, core, core_pids = sample(program)
        if core_pids:
            core_seen.add(core_pids[0])
        note = f"   fetches {traffic.ok} ok {traffic.failed} failed" if traffic else ""
        points.append((index, sum(parts.values(), Memory()), core, parts, kinds_by_process(program)))
        totals = [driver.text(element) for element in driver.find_all(".traffic-total")]
        report_line(index, parts, core, totals, note, points[-2][3] if len(points) > 1 else None)
    return points, core_seen


def verdict(met):
    return "met" if met else "missed"


def print_growth(points, idle, warmup):
    """The figures of the connected phase `points` (and the idle one) as run_phase gives them."""
    print("results (MiB; PSS, and the anonymous memory, which other programs' use of the libraries leaves alone):")
    first, last = points[0], points[-1]
    print(f"  program+web at the start PSS {mib(first[1].pss)} anon {mib(first[1].anon)}, at the end "
          f"PSS {mib(last[1].pss)} anon {mib(last[1].anon)}; core at the start PSS {mib(first[2].pss)} "
          f"anon {mib(first[2].anon)}, at the end PSS {mib(last[2].pss)} anon {mib(last[2].anon)}")
    settled = [point for point in points if point[0] >= warmup]
    # Minute 0 is taken while the page is still drawing the list and loading its flags.
    idle_settled = [point for point in idle if point[0] >= 1]
    for what, pick in (("PSS", lambda m: m.pss), ("anon", lambda m: m.anon)):
        warm = slope_per_hour([(t, pick(own)) for t, own, *_ in points if t <= warmup])
        after = slope_per_hour([(t, pick(own)) for t, own, *_ in settled])
        core = slope_per_hour([(t, pick(c)) for t, _, c, *_ in settled])
        line = (f"  {what:4} growth after the first {warmup:g} min: {after:+.2f} MiB/h program+web, "
                f"{core:+.2f} MiB/h core; over the warm-up {warm:+.2f} MiB/h")
        if idle:
            base = slope_per_hour([(t, pick(own)) for t, own, *_ in idle_settled])
            line += (f"; idle and disconnected {base:+.2f} MiB/h, end connected/idle "
                     f"{pick(last[1]) / pick(idle[-1][1]):.3f}")
        print(line)
    def apart(phase, name):
        return slope_per_hour([(t, parts[name].anon) for t, _, _, parts, _ in phase if name in parts])

    def against_idle(name):
        return f", idle {apart(idle_settled, name):+.2f}" if len(idle_settled) > 1 else ""

    by_process = "; ".join(f"{name} {apart(settled, name):+.2f} (goal < {GOAL_MIB_PER_HOUR:g}: "
                           f"{verdict(apart(settled, name) < GOAL_MIB_PER_HOUR)}{against_idle(name)})"
                           for name in last[3])
    print(f"  anon growth after the first {warmup:g} min by process, MiB/h: {by_process}")
    for name in last[4]:
        by_kind = ", ".join(
            f"{kind} {slope_per_hour([(t, kinds[name][kind]) for t, *_, kinds in settled if name in kinds]):+.2f}"
            f" (at the end {mib(last[4][name][kind])})" for kind in MEMORY_KINDS)
        print(f"    {name} by kind, MiB/h: {by_kind}")
    def shares(phase):
        start, end = phase[0], phase[-1]
        seconds = (end[0] - start[0]) * 60
        return ", ".join(f"{name} {cpu_share(memory, start[3].get(name), seconds)}" for name, memory in end[3].items())

    print(f"  processor share after the first {warmup:g} min: {shares(settled)}"
          + (f"; idle and disconnected: {shares(idle)}" if len(idle) > 1 else ""))


def calls_in_a_row(driver, program, count, pieces=12):
    """The polled commands `count` times each, and then as long a time without calls: each
    process's anonymous memory grown by kind, in KiB per 1000 calls, the median over `pieces`
    equal pieces (the collector of a script engine frees much at once, now and then: one
    piece shows it, the median does not). What a call leaves behind shows here in a minute;
    in the soak only after hours."""
    driver.command("POST", "/timeouts", {"script": 3_600_000})
    # First as many unmeasured: the threads' arenas and the page settle after the connect.
    for cmd in POLLED:
        driver.run(CALLS_IN_A_ROW, cmd, count)
    print(f"{count} calls of each polled command in a row, then as long without calls "
          f"(anonymous memory grown, KiB per 1000 calls, median of {pieces} pieces; after as many unmeasured):",
          flush=True)
    piece = max(1, count // pieces)
    spent = 0.0
    for cmd in (*POLLED, None):
        steps, started = [], time.monotonic()
        for _ in range(pieces):
            before, begun = kinds_by_process(program), time.monotonic()
            if cmd is None:
                time.sleep(spent / pieces)
            elif failed := driver.run(CALLS_IN_A_ROW, cmd, piece):
                sys.exit(f"{failed} of {piece} calls of {cmd} failed")
            after = kinds_by_process(program)
            steps.append({name: {kind: (after[name][kind] - before[name][kind]) * 1000 / piece for kind in CALL_KINDS}
                          for name in after if name in before})
        seconds = time.monotonic() - started
        if cmd:
            spent += seconds

        def median(name, kind):
            return statistics.median(step[name][kind] for step in steps if name in step)

        detail = "; ".join(f"{name} " + " ".join(f"{kind} {median(name, kind):+.0f}" for kind in CALL_KINDS)
                           for name in steps[-1])
        print(f"  {cmd or 'no calls, as long':18} {seconds:6.1f} s   {detail}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("vorna")
    parser.add_argument("--minutes", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=10)
    parser.add_argument("--idle-minutes", type=float, default=0)
    parser.add_argument("--servers", type=int, default=1000)
    parser.add_argument("--traffic-every", type=float, default=5, help="seconds between fetches; 0: none")
    parser.add_argument("--calls-in-a-row", type=int, default=0, metavar="N",
                        help="once connected, N calls of each polled command and as long without calls, "
                             "before the connected phase")
    parser.add_argument("--flags-url", default="https://127.0.0.1:18950/flags")
    parser.add_argument("--screenshots", help="folder for the window's pictures after connecting, at the end "
                                              "and on a failure")
    options = parser.parse_args()

    vorna = os.path.realpath(options.vorna)
    if not os.access(os.path.join(os.path.dirname(vorna), SUPERVISOR), os.X_OK):
        sys.exit(f"{SUPERVISOR} is not beside {vorna}: build it")
    flags = urllib.parse.urlsplit(options.flags_url)
    if flags.scheme != "https" or flags.hostname != "127.0.0.1" or not flags.port or flags.path != "/flags":
        sys.exit("--flags-url must be https://127.0.0.1:<port>/flags")

    interfaces = [name for _, name in socket.if_nameindex()]
    network = ("a namespace of its own (only lo)" if interfaces == ["lo"] else
               f"the machine's ({', '.join(interfaces)}): run it under tests/support/loopback_guard.py")
    home = ProgramHome("vorna-soak-")
    web = LocalWeb()
    flag_server = LocalWeb(flags.port, self_signed(home.root))
    ss_port, socks_port, http_port = free_port(), free_port(), free_port()
    ss = subprocess.Popen(["ss-server", "-s", "127.0.0.1", "-p", str(ss_port), "-k", SS_PASSWORD, "-m", SS_METHOD],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = None

    def keep(moment):
        if options.screenshots and driver and driver.session:
            os.makedirs(options.screenshots, exist_ok=True)
            with open(os.path.join(options.screenshots, f"soak-{moment}.png"), "wb") as out:
                out.write(driver.screenshot())

    try:
        home.write_state(soak_state(options.servers, ss_port, socks_port, http_port))
        os.makedirs(os.path.join(home.data, "bin"))
        os.symlink(os.path.realpath(SHIM), os.path.join(home.data, "bin", "xray"))
        home.apply()
        driver = open_window(vorna, accept_insecure_certs=True)
        program = next(pid for pid, _ in driver.browser_pids() if os.path.realpath(f"/proc/{pid}/exe") == vorna)
        listed = driver.run(INVOKE, "get_servers", {})
        if "value" not in listed or len(listed["value"]) != options.servers:
            sys.exit(f"the program did not load the stored servers: {str(listed)[:300]}")
        print(f"vorna pid {program}, {options.servers} servers, core Xray-core (shim over v2ray), "
              f"network {network}", flush=True)

        idle = []
        if options.idle_minutes > 0:
            idle, _ = run_phase(driver, program, options.idle_minutes, "idle, disconnected, home page open",
                                time.monotonic())
        connect_by_clicks(driver)
        keep("connected")
        if options.calls_in_a_row > 0:
            calls_in_a_row(driver, program, options.calls_in_a_row)
        traffic = Traffic(f"http://127.0.0.1:{web.port}/token", http_port, web.body, options.traffic_every) \
            if options.traffic_every > 0 else None
        points, cores = run_phase(driver, program, options.minutes, "connected, home page open", time.monotonic(),
                                  traffic)
        status = page_text(driver, ".status-label")
        drawn = driver.run(FLAGS_DRAWN)
        keep("end")
        if traffic:
            traffic.stop.set()

        print_growth(points, idle, options.warmup)
        print(f"  flags of the drawn cards: {drawn['loaded']} images, {drawn['other']} not loaded, "
              f"{drawn['badges']} badges")
        print(f"  status at the end: {status!r}; core processes seen: {len(cores)} (a restart adds one)")
        if traffic:
            print(f"  fetches through the proxy: {traffic.ok} ok, {traffic.failed} failed"
                  + (f" (last error: {traffic.last_error})" if traffic.last_error else ""))
        if status != "Connected" or (traffic and traffic.ok == 0):
            sys.exit(1)
    except BaseException:
        keep("failure")
        raise
    finally:
        if driver:
            driver.close()
        ss.terminate()
        ss.wait()
        web.close()
        flag_server.close()
        home.cleanup()


if __name__ == "__main__":
    main()
