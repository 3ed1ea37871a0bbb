"""A loopback HTTP server that stands for a subscription's host: it answers every GET with one
body of share links and records the paths asked for, in order."""
import http.server
import threading


class RecordingServer(http.server.ThreadingHTTPServer):
    def __init__(self, body):
        self.body = body.encode()
        self.paths = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), RecordingHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def port(self):
        return self.server_address[1]

    def seen(self):
        with self.lock:
            return list(self.paths)


class RecordingHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with self.server.lock:
            self.server.paths.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(self.server.body)))
        self.end_headers()
        self.wfile.write(self.server.body)

    def log_message(self, *args):
        pass
