#!/usr/bin/env python3
"""HTTPS server of the updater tests, on 127.0.0.1 only.

Serves the files of --dir. A file "<name>.status" beside a path answers that status instead (204,
404, ...); "<name>.nolength" sends the body without Content-Length; "<name>.delay" holds the answer
back for the seconds it gives. Every request's path is appended
to requests.log in the folder. Prints "port N" once listening; ends on SIGTERM or after --seconds.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--seconds", type=int, default=300)
    args = parser.parse_args()
    root = os.path.realpath(args.dir)

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write(self.path + "\n")
            path = os.path.realpath(os.path.join(root, self.path.lstrip("/")))
            if not path.startswith(root + os.sep):
                self.send_error(404)
                return
            if os.path.exists(path + ".delay"):
                with open(path + ".delay") as f:
                    time.sleep(float(f.read().strip()))
            if os.path.exists(path + ".status"):
                with open(path + ".status") as f:
                    status = int(f.read().strip())
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            if not os.path.exists(path + ".nolength"):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(0, len(body), 65536):
                self.wfile.write(body[i:i + 65536])

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port", server.server_address[1], flush=True)
    timer = threading.Timer(args.seconds, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
