#!/usr/bin/python3
"""The loopback guard fails a command that reaches beyond loopback, and only then."""
import os
import subprocess
import sys
import unittest

GUARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loopback_guard.py")

# Python one-liners run inside the guard; each swallows its own error, as a careless program would.
CONNECT = """
import socket, sys
family = socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET
with socket.socket(family) as s:
    s.settimeout(5)
    try: s.connect((sys.argv[1], 80))
    except OSError: pass
"""
# As GLib asks (AI_ADDRCONFIG): on a machine with loopback addresses only no query would be sent.
LOOKUP = """
import socket
try: socket.getaddrinfo("flow.vorna.test", 80, flags=socket.AI_ADDRCONFIG)
except OSError: pass
"""
LOOPBACK = """
import socket
with socket.socket() as listener:
    listener.bind(("127.0.0.1", 0)); listener.listen()
    with socket.create_connection(listener.getsockname()) as c, listener.accept()[0] as a:
        c.sendall(b"x"); assert a.recv(1) == b"x"
with socket.socket(socket.AF_INET6) as listener:
    listener.bind(("::1", 0)); listener.listen()
    with socket.create_connection(listener.getsockname()[:2]) as c:
        pass
"""


def guarded(*command):
    return subprocess.run([sys.executable, GUARD, *command], capture_output=True, text=True, timeout=60)


class LoopbackGuardTest(unittest.TestCase):
    def test_reaching_another_address_fails_the_run(self):
        for address in ("192.0.2.1", "2001:db8::1"):
            with self.subTest(address=address):
                done = guarded(sys.executable, "-c", CONNECT, address)
                self.assertEqual(done.returncode, 3, done.stderr)
                self.assertIn(f"-> {address}:80", done.stderr)

    def test_a_name_lookup_through_the_system_resolver_fails_the_run(self):
        with open("/etc/resolv.conf") as conf:
            servers = [line.split()[1] for line in conf if line.startswith("nameserver")]
        if not servers or all(server.startswith("127.") or server == "::1" for server in servers):
            self.skipTest("the system resolver is on loopback: a lookup never leaves it")
        done = guarded(sys.executable, "-c", LOOKUP)
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn(":53", done.stderr)

    def test_loopback_traffic_passes_and_the_status_is_the_commands(self):
        done = guarded(sys.executable, "-c", LOOPBACK)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(guarded("sh", "-c", "exit 7").returncode, 7)


if __name__ == "__main__":
    unittest.main(verbosity=2)
