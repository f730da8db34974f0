#!/usr/bin/env python3
"""A scripted HTTP server on 127.0.0.1 for the sync client's tests.

    scripted_http_server.py PLAN LOG PORT_FILE

PLAN is a JSON list of answers, one per request in order (the last one repeats):
  {"status": 503, "headers": [["Retry-After", "2"]], "body": "text"}
  {"reset": true}                       close the connection with a TCP reset, nothing answered
  {"stall": 5}                          say nothing for that many seconds, then close
  {"status": 200, "cut": 10, "length": 100, "body": "..."}
                                        announce `length` bytes, send the first `cut` of the body, close
  {"status": 200, "fill": 1000}         a body of that many "x" ("chunked": true sends it without a length)
"{port}" in a body stands for the server's port.
Every request is appended to LOG as one JSON line: method, path, headers, body length.
The port chosen by the system is written to PORT_FILE once the server listens.
"""
import json
import os
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

plan = json.load(open(sys.argv[1]))
log_path = sys.argv[2]
lock = threading.Lock()
served = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with lock:
            answer = plan[min(served[0], len(plan) - 1)]
            served[0] += 1
            with open(log_path, "a") as log:
                log.write(json.dumps({"method": self.command, "path": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()],
                                      "length": len(body)}) + "\n")
        if answer.get("reset"):
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return
        if "stall" in answer:
            time.sleep(answer["stall"])
            self.close_connection = True
            return
        data = answer.get("body", "").encode()
        data = data.replace(b"{port}", str(self.server.server_address[1]).encode())
        if "fill" in answer:
            data = b"x" * answer["fill"]
        self.send_response_only(answer.get("status", 200))
        for name, value in answer.get("headers", []):
            self.send_header(name, value)
        if answer.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(data), 1000):
                piece = data[at:at + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return
        self.send_header("Content-Length", str(answer.get("length", len(data))))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data[: answer["cut"]] if "cut" in answer else data)
        self.wfile.flush()
        if "cut" in answer:
            self.close_connection = True

    do_GET = do_PUT = do_POST = do_HEAD = do_DELETE = do_PROPFIND = do_MKCOL = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[3] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[3] + ".tmp", sys.argv[3])
server.serve_forever()
