#!/usr/bin/env python3
"""A proxy on 127.0.0.1 in front of a WebDAV server, which can hold image downloads. Tests only.

    holding_proxy.py UPSTREAM_PORT PORT_FILE HOLD_FILE LOG

Every request goes to 127.0.0.1:UPSTREAM_PORT as it came. A GET of an image (a path holding
"/images/") is first noted in LOG as one line "GET <path>", then waits while HOLD_FILE exists,
so that a sync cycle stays in its image download for as long as the test wants.
The port chosen by the system is written to PORT_FILE once the proxy listens.
"""
import http.client
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

upstream_port = int(sys.argv[1])
port_file, hold_file, log_path = sys.argv[2], sys.argv[3], sys.argv[4]
lock = threading.Lock()
# Hop-by-hop headers are the proxy's own business.
hop = {"connection", "keep-alive", "transfer-encoding", "te", "trailer", "upgrade", "proxy-connection"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def forward(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        if self.command == "GET" and "/images/" in self.path:
            with lock, open(log_path, "a") as log:
                log.write(f"GET {self.path}\n")
            while os.path.exists(hold_file):
                time.sleep(0.05)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in hop}
        headers["Host"] = f"127.0.0.1:{upstream_port}"
        upstream = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=60)
        try:
            upstream.request(self.command, self.path, body=body, headers=headers)
            answer = upstream.getresponse()
            data = answer.read()
        except OSError:
            self.send_error(502)
            return
        finally:
            upstream.close()
        self.send_response(answer.status, answer.reason)
        for k, v in answer.getheaders():
            if k.lower() not in hop and k.lower() != "content-length":
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    do_GET = do_PUT = do_HEAD = do_DELETE = do_POST = forward
    do_PROPFIND = do_MKCOL = do_MOVE = do_COPY = do_OPTIONS = forward


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
