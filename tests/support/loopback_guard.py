#!/usr/bin/env python3
"""Runs a command in a network namespace of its own where nothing can leave loopback, and fails
when the command tried to reach any other address.

Usage: loopback_guard.py COMMAND [ARG...]

The namespace has only `lo`, and every IPv4 and IPv6 address is routed to it as a local
address: an attempt to reach 192.0.2.1 or the system's DNS server becomes a packet on `lo`
instead of an "unreachable" error that a program might swallow. A packet socket on `lo`
records every packet whose source or destination lies outside 127.0.0.0/8 and ::1. The
status is the command's own when nothing was recorded, else 3 with the packets listed.
Xvfb's and D-Bus's abstract sockets belong to the namespace too, so the command starts them.
"""
import ipaddress
import os
import socket
import struct
import subprocess
import sys
import threading

INSIDE = "VORNA_LOOPBACK_GUARD_INSIDE"
ETH_P_ALL = 0x0003
FOREIGN_STATUS = 3
# lo up, every address local, and one documentation address of each family on lo: a resolver
# asked with AI_ADDRCONFIG (GLib, WebKit) sends no query at all on a machine with loopback
# addresses only, so without them a lookup of a name would fail unseen.
NAMESPACE_SET_UP = (
    ["ip", "link", "set", "lo", "up"],
    ["ip", "route", "add", "local", "default", "dev", "lo"],
    ["ip", "-6", "route", "add", "local", "default", "dev", "lo"],
    ["ip", "address", "add", "192.0.2.254/32", "dev", "lo"],
    ["ip", "-6", "address", "add", "2001:db8::fe/128", "dev", "lo", "nodad"],
)
LOOPBACK = (ipaddress.ip_network("127.0.0.0/8"), ipaddress.ip_network("::1/128"))


def foreign(address):
    return not any(address in network for network in LOOPBACK)


def describe(frame):
    """The foreign endpoints of an Ethernet frame seen on lo, or None for a loopback one."""
    if len(frame) < 14:
        return None
    kind = struct.unpack("!H", frame[12:14])[0]
    packet = frame[14:]
    if kind == 0x0800 and len(packet) >= 20:
        protocol, source, target = packet[9], packet[12:16], packet[16:20]
        body = packet[(packet[0] & 0x0F) * 4:]
    elif kind == 0x86DD and len(packet) >= 40:
        protocol, source, target = packet[6], packet[8:24], packet[24:40]
        body = packet[40:]
    else:
        return None
    source, target = ipaddress.ip_address(source), ipaddress.ip_address(target)
    if not (foreign(source) or foreign(target)):
        return None
    name = {6: "tcp", 17: "udp", 1: "icmp", 58: "icmpv6"}.get(protocol, f"protocol {protocol}")
    if protocol in (6, 17) and len(body) >= 4:
        source_port, target_port = struct.unpack("!HH", body[:4])
        return f"{name} {source}:{source_port} -> {target}:{target_port}"
    return f"{name} {source} -> {target}"


class Sniffer:
    def __init__(self):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.bind(("lo", 0))
        self.sock.settimeout(0.2)
        self.seen = []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                frame = self.sock.recv(65535)
            except socket.timeout:
                if self.stopping.is_set():
                    return
                continue
            found = describe(frame)
            if found is not None:
                self.seen.append(found)

    def stop(self):
        # Whatever is queued is still read: the loop ends only on a quiet socket.
        self.stopping.set()
        self.thread.join()
        self.sock.close()


def run(command):
    for step in NAMESPACE_SET_UP:
        subprocess.run(step, check=True)
    sniffer = Sniffer()
    try:
        status = subprocess.call(command)
    finally:
        sniffer.stop()
    if sniffer.seen:
        unique = list(dict.fromkeys(sniffer.seen))
        sys.stderr.write("loopback guard: the command tried to reach beyond loopback:\n  " +
                         "\n  ".join(unique[:50]) + "\n")
        return FOREIGN_STATUS
    return status


def main():
    command = sys.argv[1:]
    if not command:
        sys.stderr.write(__doc__)
        return 64
    if os.environ.get(INSIDE) != "1":
        # Root needs only the network namespace; anyone else maps themselves to root in a
        # user namespace to get the right to configure it and to open the packet socket.
        unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
        environment = dict(os.environ, **{INSIDE: "1"})
        return subprocess.call([*unshare, sys.executable, os.path.abspath(__file__), *command], env=environment)
    os.environ.pop(INSIDE)
    return run(command)


if __name__ == "__main__":
    sys.exit(main())
