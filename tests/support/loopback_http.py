"""A small HTTP server on loopback that answers every GET with one body (a subscription)."""
import http.server
import threading


class LoopbackHttp:
    """Serves `body` with status 200 for any path; `before_answer`, if given, runs first in the
    request's own thread with the request's path (to make answers slow)."""

    def __init__(self, body, before_answer=None):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if before_answer is not None:
                    before_answer(self.path)
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
