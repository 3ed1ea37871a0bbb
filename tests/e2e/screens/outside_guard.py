"""A proxy on loopback that refuses everything: the desktop's proxy setting of a test home.

Whatever the program's web view would fetch from outside (flag images of a public service)
goes to this proxy instead of the network, is refused and recorded by host, so a test can
tell what was asked for; no name is looked up and nothing leaves 127.0.0.1.
"""
import socket
import threading


class OutsideGuard:
    def __init__(self):
        self.hosts = []
        self._lock = threading.Lock()
        self._server = socket.create_server(("127.0.0.1", 0))
        self.port = self._server.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self._server.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(10)
                try:
                    head = connection.recv(4096).decode("latin-1")
                    connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    continue
            self._record(head)

    def _record(self, head):
        parts = head.split("\r\n", 1)[0].split()
        if len(parts) < 2:
            return
        target = parts[1]
        # CONNECT names host:port; a plain request names a whole URL.
        host = target.split("://", 1)[-1].split("/", 1)[0].rsplit(":", 1)[0]
        with self._lock:
            self.hosts.append(host)

    def seen(self):
        with self._lock:
            return set(self.hosts)

    def route(self, home):
        """Points the home's desktop proxy setting (and the proxy variables) at this guard."""
        for scheme in ("http", "https", "ftp"):
            home.gsettings("set", f"org.gnome.system.proxy.{scheme}", "host", "127.0.0.1")
            home.gsettings("set", f"org.gnome.system.proxy.{scheme}", "port", str(self.port))
        home.gsettings("set", "org.gnome.system.proxy", "ignore-hosts", "['localhost', '127.0.0.0/8', '::1']")
        home.gsettings("set", "org.gnome.system.proxy", "mode", "manual")
        address = f"http://127.0.0.1:{self.port}"
        # GLib reads the desktop's setting only on a GNOME desktop; elsewhere the variables count.
        home.env.update(XDG_CURRENT_DESKTOP="GNOME", http_proxy=address, https_proxy=address,
                        all_proxy=address, no_proxy="localhost,127.0.0.1,::1,127.0.0.0/8")

    def close(self):
        try:
            self._server.shutdown(socket.SHUT_RDWR)  # wakes the waiting accept
        except OSError:
            pass
        self._server.close()
        self._thread.join(timeout=10)
