#!/usr/bin/env python3
"""A fake of the Wikidata API over HTTPS on 127.0.0.1, for the tests of the Wikidata extension.

Answers searches ("haswbstatement:P…=value") and entity requests with canned answers chosen by the
value or the item id; some values stand for a failing service (a status, a cut or slow body, text
that is not JSON or not UTF-8). Every request is appended to --log as one JSON line {path,
userAgent, accept}. Prints "port N" once listening; ends on SIGTERM or after --seconds.
"""
import argparse
import http.server
import json
import ssl
import sys
import threading
import time
import urllib.parse


def claim(value, rank="normal"):
    return {"rank": rank, "mainsnak": {"snaktype": "value", "datavalue": {"value": value, "type": "string"}}}


def entity(item, claims, key=None):
    return {"entities": {key or item: {"type": "item", "id": item, "claims": claims}}}


MATRIX = {
    "P345": [claim("tt0133093")],
    "P4947": [claim("603")],
    "P12196": [claim("169")],
    "P6127": [claim("the-matrix", "normal"), claim("the-matrix-1999", "preferred")],
    "P1258": [claim("m/matrix", "deprecated"), claim(" m/the_matrix ")],
    "P8013": [claim("movies/the-matrix-1999")],
    "P1265": [claim("19776")],
    "P480": [claim("161026")],
}
THRONES = {
    "P345": [claim("tt0944947")],
    "P4947": [claim("1")],
    "P4983": [claim("1399")],
    "P12196": [claim("2")],
    "P4835": [claim("121361")],
    "P1265": [claim("3")],
    "P1267": [claim("7157")],
    "P8013": [claim("shows/game-of-thrones")],
}

# Search values → the item found (a text), or the name of a failure.
SEARCH = {
    "tt0133093": "Q83495", "603": "Q83495", "1399": "Q23572", "tt0944947": "Q23572",
    "tt0000001": "redirected", "tt0000002": "missing",
    "tt0000429": 429, "tt0000500": 500, "tt0000503": 503,
    "tt0000010": "slow", "tt0000011": "cut", "tt0000012": "notjson", "tt0000013": "notutf8", "tt0000014": "twohits",
}
ENTITIES = {
    "Q83495": entity("Q83495", MATRIX),
    "Q23572": entity("Q23572", THRONES),
    "Q1": entity("Q11424", {"P345": [claim("tt0000001")]}, key="Q1"),
    "Q2": {"entities": {"Q2": {"id": "Q2", "missing": ""}}},
}


def big_entity():
    """About 2 MB: every property of the site table once, and many claims of another property."""
    claims = dict(MATRIX)
    claims["P31"] = [claim(f"value-{i:07d}-" + "x" * 48) for i in range(15000)]
    return entity("Q4", claims)


BIG = json.dumps(big_entity()).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--slow", type=float, default=40)
    parser.add_argument("--seconds", type=int, default=600)
    args = parser.parse_args()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send(self, status, body, length=None):
            self.send_response(status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(body) if length is None else length))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()

        def do_GET(self):
            with lock, open(args.log, "a") as log:
                log.write(json.dumps({"path": self.path, "userAgent": self.headers.get("User-Agent"),
                                      "accept": self.headers.get("Accept")}) + "\n")
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            action = query.get("action", [""])[0]
            if action == "query":
                search = query.get("srsearch", [""])[0]
                value = search.split("=", 1)[1] if "=" in search else ""
                found = SEARCH.get(value)
                if isinstance(found, int):
                    return self.send(found, b'{"error":"busy"}')
                if found == "slow":
                    time.sleep(args.slow)
                    return self.send(200, b'{"query":{"search":[]}}')
                if found == "cut":
                    self.send(200, b'{"query":{"search":[{"ti', length=400)
                    self.close_connection = True
                    return
                if found == "notjson":
                    return self.send(200, b"<html>Wikidata is busy</html>")
                if found == "notutf8":
                    return self.send(200, b'{"query":{"search":[{"title":"Q\xff"}]}}')
                if found == "twohits":
                    hits = [{"title": "Q5"}, {"title": "Q6"}]
                elif found == "redirected":
                    hits = [{"title": "Q1"}]
                elif found == "missing":
                    hits = [{"title": "Q2"}]
                elif found:
                    hits = [{"title": found}]
                else:
                    hits = []
                return self.send(200, json.dumps({"batchcomplete": "", "query": {"search": hits}}).encode())
            if action == "wbgetentities":
                item = query.get("ids", [""])[0]
                if item == "Q4":
                    return self.send(200, BIG)
                answer = ENTITIES.get(item, {"entities": {item: {"id": item, "missing": ""}}})
                return self.send(200, json.dumps(answer).encode())
            self.send(400, b'{"error":"unknown action"}')

    http.server.ThreadingHTTPServer.daemon_threads = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    timer = threading.Timer(args.seconds, server.shutdown)
    timer.daemon = True
    timer.start()
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
