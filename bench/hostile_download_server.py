#!/usr/bin/env python3
"""A web server on 127.0.0.1 whose answers would cost a downloader without end, for
bench/download_limits.sh. Prints its port on the first line of standard output, then serves:
  /endless-404, /endless-500  an error page without length or end
  /endless                    200 without length or end
  /unknown-300mb              200 without length: 300 MB, then the connection closes
  /trickle                    200 announcing 5 MB, then one byte a second
  /gzip-bomb                  200 marked gzip: 1 GB of zeros packed into a few MB
  /FILE                       the file FILE of the folder given as the only argument
"""
import gzip
import http.server
import os
import socketserver
import sys
import time

CHUNK = b"x" * (1 << 16)
folder = sys.argv[1] if len(sys.argv) > 1 else "."
# Packed before the port is printed, so that no measurement waits for it.
bomb = gzip.compress(bytes(1 << 30), compresslevel=1)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()

    def do_GET(self):
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self):
        path = self.path
        if path in ("/endless-404", "/endless-500", "/endless"):
            self.head({"/endless-404": 404, "/endless-500": 500, "/endless": 200}[path], [])
            while True:
                self.wfile.write(CHUNK)
        elif path == "/unknown-300mb":
            self.head(200, [])
            for _ in range(300 * 16):
                self.wfile.write(CHUNK)
        elif path == "/trickle":
            self.head(200, [("Content-Length", str(5 << 20))])
            while True:
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(1)
        elif path == "/gzip-bomb":
            body = bomb
            self.head(200, [("Content-Encoding", "gzip"), ("Content-Length", str(len(body)))])
            self.wfile.write(body)
        else:
            name = os.path.join(folder, os.path.basename(path))
            if not os.path.isfile(name):
                self.head(404, [("Content-Length", "0")])
                return
            with open(name, "rb") as f:
                data = f.read()
            self.head(200, [("Content-Length", str(len(data)))])
            self.wfile.write(data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
