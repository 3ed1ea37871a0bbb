#!/usr/bin/python3
"""The tests' loopback ports: a port handed out is handed to no one else while the test runs."""
import os
import shutil
import subprocess
import sys
import unittest

import webdriver

HERE = os.path.dirname(os.path.abspath(__file__))
# In a network namespace of its own, with a small range of its own for bind(0): a port is
# handed out, then the whole range is taken with bind(0), as other programs would take it
# meanwhile. Prints whether the kernel gave the port handed out, and how many it gave.
EXHAUST = """
import errno, socket, subprocess, sys
sys.path.insert(0, sys.argv[1])
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
with open("/proc/sys/net/ipv4/ip_local_port_range", "w") as ports:
    ports.write("40000 40999")
import webdriver
handed = webdriver.free_port()
given, held = set(), []
while True:
    probe = socket.socket()
    try:
        probe.bind(("127.0.0.1", 0))
    except OSError as error:
        assert error.errno == errno.EADDRINUSE, error
        break
    held.append(probe)
    given.add(probe.getsockname()[1])
print(handed in given, len(given))
"""
CLAIM = """
import sys
sys.path.insert(0, sys.argv[1])
import webdriver
print(sum(webdriver._claim_port(int(port)) for port in sys.argv[2:]))
"""


class FreePortTest(unittest.TestCase):
    def test_the_kernel_never_hands_the_port_on(self):
        if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
            self.skipTest("needs root, unshare and ip for a network namespace of its own")
        done = subprocess.run(["unshare", "--net", sys.executable, "-c", EXHAUST, HERE],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.split(), ["False", "1000"])

    def test_no_other_process_gets_a_port_this_one_holds(self):
        ports = [webdriver.free_port() for _ in range(50)]
        self.assertEqual(len(set(ports)), len(ports))
        done = subprocess.run([sys.executable, "-c", CLAIM, HERE, *map(str, ports)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), "0", "another process claimed ports this one holds")


if __name__ == "__main__":
    unittest.main(verbosity=2)
