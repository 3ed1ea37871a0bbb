#!/usr/bin/env python3
"""A small HTTP(S) server for the subscription download tests.

Listens on 127.0.0.1 at an ephemeral port and prints the port as the first line of its
standard output. Every request head is appended, raw, to the log file, followed by a line
"--- end of request ---". Replies are written byte for byte, so tests control every header.

Routes come from a JSON file: {"/path": route}, where route holds
  "status"        reply status (200)
  "headers"       [[name, value_hex], ...] sent in this order (value as hex of its bytes)
  "body_hex"      the body bytes as hex ("")
  "stall_before"  seconds to wait before anything is sent
  "stall_after"   seconds to wait after the headers and the first "partial" bytes of the body
  "partial"       how many body bytes go out before the stall (default all)
  "hold_until"    a file path: the reply waits until that file exists (tests release it)
Built-in paths:
  /redirect/N[/rest]  302 to /redirect/N-1[/rest] while N > 0, then the route "/rest" (or "/")
  /to-ftp             302 to an ftp:// URL
  /big/N              N bytes of "a", streamed
A request line in absolute form (through a proxy) is served by its path as well.

Usage: http_server.py ROUTES_JSON LOG_FILE [CERT KEY]
"""

import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
from urllib.parse import urlsplit


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_handler(routes, log_path, log_lock):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            conn = self.request
            conn.settimeout(30)
            head = b""
            try:
                if isinstance(conn, ssl.SSLSocket):
                    conn.do_handshake()  # here, not in the accepting thread
                while b"\r\n\r\n" not in head:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                    if len(head) > 1 << 20:
                        return
            except (OSError, ssl.SSLError):
                return
            head = head.split(b"\r\n\r\n", 1)[0]
            with log_lock, open(log_path, "ab") as log:
                log.write(head + b"\r\n--- end of request ---\r\n")
            target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
            path = urlsplit(target).path or "/"
            try:
                self.reply(conn, path)
            except (OSError, ssl.SSLError):
                pass

        def send_head(self, conn, status, headers, length):
            lines = [b"HTTP/1.1 %d X" % status]
            lines += [name.encode() + b": " + value for name, value in headers]
            if length is not None:
                lines.append(b"Content-Length: %d" % length)
            lines.append(b"Connection: close")
            conn.sendall(b"\r\n".join(lines) + b"\r\n\r\n")

        def reply(self, conn, path):
            parts = path.split("/")
            if len(parts) >= 3 and parts[1] == "redirect":
                left = int(parts[2])
                rest = "/".join(parts[3:])
                if left > 0:
                    location = "/redirect/%d" % (left - 1) + ("/" + rest if rest else "")
                    self.send_head(conn, 302, [("Location", location.encode()),
                                               ("profile-title", b"Hop %d" % left)], 0)
                    return
                path = "/" + rest
            if path == "/to-ftp":
                self.send_head(conn, 302, [("Location", b"ftp://127.0.0.1/list.txt")], 0)
                return
            if len(parts) == 3 and parts[1] == "big":
                size = int(parts[2])
                self.send_head(conn, 200, [("Content-Type", b"text/plain")], size)
                block = b"a" * 65536
                while size > 0:
                    conn.sendall(block[:size])
                    size -= min(size, len(block))
                return
            route = routes.get(path)
            if route is None:
                self.send_head(conn, 404, [("Content-Type", b"text/html")], 9)
                conn.sendall(b"not found")
                return
            time.sleep(route.get("stall_before", 0))
            hold = route.get("hold_until")
            deadline = time.monotonic() + 120
            while hold and not os.path.exists(hold) and time.monotonic() < deadline:
                time.sleep(0.01)
            body = bytes.fromhex(route.get("body_hex", ""))
            headers = [(name, bytes.fromhex(value)) for name, value in route.get("headers", [])]
            self.send_head(conn, route.get("status", 200), headers, len(body))
            partial = route.get("partial", len(body))
            conn.sendall(body[:partial])
            if route.get("stall_after", 0):
                time.sleep(route["stall_after"])
            conn.sendall(body[partial:])

    return Handler


def main():
    routes_path, log_path = sys.argv[1], sys.argv[2]
    with open(routes_path, encoding="utf-8") as f:
        routes = json.load(f)
    open(log_path, "wb").close()
    server = Server(("127.0.0.1", 0), make_handler(routes, log_path, threading.Lock()))
    if len(sys.argv) == 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
