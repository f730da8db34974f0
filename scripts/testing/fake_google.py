#!/usr/bin/env python3
"""A fake of Google's sign-in, token endpoint and the Drive v3 subset the sync client uses, on 127.0.0.1.

    fake_google.py DIR

Writes the port the system chose to DIR/port once it listens, and one JSON line per request to
DIR/requests.jsonl: endpoint, method, path (query included), status. Configured and inspected by
the test through POST /_control (JSON merged into the settings; "faults" appended, "add" makes a
file or folder and answers its id) and GET /_files.

Settings: client_id, client_secret, scope (granted scope text; default: the one asked for),
no_refresh (true: no refresh_token; "null": null), refresh_tokens (more it accepts; it knows
"1//fake-refresh" from the start), expires_in (answered), lifetime (seconds a token
really lasts), expire (true: every access token stops now), auth ("code", "denied", "wrong_state",
"empty_code"), page_size, email, usage, limit, location (Location of a resumable upload, "{port}"
for the port).
A fault: {"endpoint": name, "status": n, "body": text or "rate_limit"/"quota"/"unauth", "reset": true}
answers the next request of that endpoint instead of the fake itself.
"""
import base64
import email.parser
import email.policy
import hashlib
import itertools
import json
import os
import re
import secrets
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

here = sys.argv[1]
lock = threading.Lock()
ids = itertools.count(1)
settings = {"client_id": "fake-client.apps.example", "client_secret": "fake-client-secret", "auth": "code",
            "expires_in": 3599, "lifetime": 3600, "email": "someone@example.com", "usage": "12345", "limit": None}
faults = []
files = {}        # id -> {"id", "name", "mimeType", "parents", "content", "order"}
codes = {}        # code -> {"challenge", "redirect", "scope"}
access = {}       # token -> monotonic expiry
refresh = {"1//fake-refresh"}
sessions = {}     # resumable upload id -> {"method", "file", "meta"}
FOLDER = "application/vnd.google-apps.folder"

BODIES = {
    "unauth": {"error": {"code": 401, "message": "Request had invalid authentication credentials.",
                         "errors": [{"message": "Invalid Credentials", "domain": "global", "reason": "authError",
                                     "location": "Authorization", "locationType": "header"}],
                         "status": "UNAUTHENTICATED"}},
    "rate_limit": {"error": {"errors": [{"domain": "usageLimits", "reason": "userRateLimitExceeded",
                                         "message": "User Rate Limit Exceeded"}],
                             "code": 403, "message": "User Rate Limit Exceeded"}},
    "quota": {"error": {"errors": [{"domain": "global", "reason": "storageQuotaExceeded",
                                    "message": "The user's Drive storage quota has been exceeded."}],
                        "code": 403, "message": "The user's Drive storage quota has been exceeded."}},
    "not_found": {"error": {"errors": [{"domain": "global", "reason": "notFound", "message": "File not found."}],
                            "code": 404, "message": "File not found."}},
}


def new_file(name, parents, mime, content=b""):
    fid = "f%04d%s" % (next(ids), secrets.token_hex(3))
    files[fid] = {"id": fid, "name": name, "mimeType": mime, "parents": list(parents), "content": content,
                  "order": len(files)}
    return fid


def literals(q):
    """The quoted texts of a query and its skeleton with each replaced by "?"."""
    out, skeleton, i = [], "", 0
    while i < len(q):
        if q[i] == "'":
            i += 1
            text = ""
            while i < len(q) and q[i] != "'":
                if q[i] == "\\" and i + 1 < len(q):
                    i += 1
                text += q[i]
                i += 1
            if i >= len(q):
                return None, None
            i += 1
            out.append(text)
            skeleton += "?"
        else:
            skeleton += q[i]
            i += 1
    return out, skeleton


def matching(q):
    texts, skeleton = literals(q)
    if texts is None:
        return None
    if skeleton == "name = ? and ? in parents and trashed = false":
        name, parent = texts
        return [f for f in files.values() if f["name"] == name and parent in f["parents"]]
    if re.fullmatch(r"\(\? in parents( or \? in parents)*\) and trashed = false", skeleton):
        return [f for f in files.values() if set(texts) & set(f["parents"])]
    return None


def resolve(parent):
    return "root" if parent == "root" else parent


def delete_tree(fid):
    for child in [f["id"] for f in files.values() if fid in f["parents"]]:
        delete_tree(child)
    files.pop(fid, None)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Head and body go out in separate writes; without this each answer waits for a delayed ACK.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def answer(self, status, body=b"", headers=(), endpoint=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers = list(headers) + [("Content-Type", "application/json; charset=UTF-8")]
        # Logged before the answer leaves, so that a client that has its answer finds the line.
        if endpoint:
            with open(os.path.join(here, "requests.jsonl"), "a") as log:
                log.write(json.dumps({"endpoint": endpoint, "method": self.command, "path": self.path,
                                      "status": status}) + "\n")
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def fault(self, endpoint):
        with lock:
            for i, f in enumerate(faults):
                if f.get("endpoint") == endpoint:
                    faults.pop(i)
                    break
            else:
                return False
        if f.get("reset"):
            with open(os.path.join(here, "requests.jsonl"), "a") as log:
                log.write(json.dumps({"endpoint": endpoint, "method": self.command, "path": self.path,
                                      "status": 0}) + "\n")
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return True
        body = f.get("body", "")
        body = BODIES.get(body, body)
        self.answer(f.get("status", 500), body if isinstance(body, dict) else body.encode(), endpoint=endpoint)
        return True

    def bearer_ok(self):
        given = self.headers.get("Authorization", "")
        if not given.startswith("Bearer "):
            return False
        with lock:
            until = access.get(given[7:])
        return until is not None and time.monotonic() < until

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def do_PATCH(self):
        self.route()

    def do_PUT(self):
        self.route()

    def do_DELETE(self):
        self.route()

    def route(self):
        body = self.read_body()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        path = url.path
        if path == "/_control":
            return self.control(json.loads(body or b"{}"))
        if path == "/_files":
            with lock:
                out = [{k: (v if k != "content" else len(v)) for k, v in f.items()} for f in files.values()]
            return self.answer(200, out)
        if path == "/o/oauth2/v2/auth":
            return self.authorize(query)
        if path == "/token":
            return self.token(body)
        if path == "/drive/v3/about":
            endpoint = "about"
        elif path == "/drive/v3/files" and self.command == "GET":
            endpoint = "list"
        elif path == "/drive/v3/files" and self.command == "POST":
            endpoint = "create_folder"
        elif path.startswith("/drive/v3/files/") and self.command == "GET":
            endpoint = "download"
        elif path.startswith("/drive/v3/files/") and self.command == "DELETE":
            endpoint = "delete"
        elif path.startswith("/upload/drive/v3/files"):
            endpoint = "upload_put" if self.command == "PUT" else "upload_" + query.get("uploadType", "")
        else:
            return self.answer(404, BODIES["not_found"], endpoint="unknown")
        if self.fault(endpoint):
            return
        if not self.bearer_ok():
            return self.answer(401, BODIES["unauth"], [("WWW-Authenticate", 'Bearer realm="https://accounts.google.com/"')],
                               endpoint=endpoint)
        getattr(self, endpoint)(path, query, body, endpoint)

    def control(self, change):
        out = {}
        with lock:
            for f in change.pop("faults", []):
                faults.append(f)
            add = change.pop("add", None)
            if add is not None:
                out["id"] = new_file(add["name"], add.get("parents", ["root"]),
                                     FOLDER if add.get("folder") else "application/octet-stream",
                                     add.get("content", "").encode())
            refresh.update(change.pop("refresh_tokens", []))
            if change.pop("expire", False):
                for t in access:
                    access[t] = 0
            settings.update(change)
        self.answer(200, out)

    def authorize(self, q):
        ok = (q.get("client_id") == settings["client_id"] and q.get("response_type") == "code"
              and q.get("code_challenge_method") == "S256" and q.get("redirect_uri", "").startswith("http://127.0.0.1:")
              and q.get("access_type") == "offline" and len(q.get("code_challenge", "")) == 43)
        if not ok:
            return self.answer(400, b"invalid_request", endpoint="auth")
        redirect = q["redirect_uri"]
        code = "4/" + secrets.token_urlsafe(24)
        with lock:
            codes[code] = {"challenge": q["code_challenge"], "redirect": redirect, "scope": q.get("scope", "")}
        state = q.get("state", "")
        scenario = settings["auth"]
        if scenario == "denied":
            pairs = [("error", "access_denied"), ("state", state)]
        elif scenario == "wrong_state":
            pairs = [("state", state + "x"), ("code", code)]
        elif scenario == "empty_code":
            pairs = [("state", state), ("code", "")]
        else:
            pairs = [("state", state), ("code", code), ("scope", q.get("scope", ""))]
        location = redirect + "/?" + urllib.parse.urlencode(pairs)
        self.answer(302, b"", [("Location", location)], endpoint="auth")

    def token(self, body):
        if self.fault("token"):
            return
        form = dict(urllib.parse.parse_qsl(body.decode(), keep_blank_values=True))
        if form.get("client_id") != settings["client_id"] or form.get("client_secret") != settings["client_secret"]:
            return self.answer(401, {"error": "invalid_client", "error_description": "Unauthorized"}, endpoint="token")
        grant = form.get("grant_type")
        with lock:
            if grant == "authorization_code":
                c = codes.pop(form.get("code", ""), None)
                verifier = form.get("code_verifier", "").encode()
                challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
                if c is None or c["redirect"] != form.get("redirect_uri") or c["challenge"] != challenge:
                    return self.answer(400, {"error": "invalid_grant", "error_description": "Bad Request"}, endpoint="token")
                token = "ya29." + secrets.token_urlsafe(16)
                access[token] = time.monotonic() + settings["lifetime"]
                answer = {"access_token": token, "expires_in": settings["expires_in"],
                          "scope": settings.get("scope") or c["scope"], "token_type": "Bearer"}
                if settings.get("no_refresh") == "null":
                    answer["refresh_token"] = None
                elif not settings.get("no_refresh"):
                    r = "1//" + secrets.token_urlsafe(16)
                    refresh.add(r)
                    answer["refresh_token"] = r
                return self.answer(200, answer, endpoint="token")
            if grant == "refresh_token" and form.get("refresh_token") in refresh:
                token = "ya29." + secrets.token_urlsafe(16)
                access[token] = time.monotonic() + settings["lifetime"]
                return self.answer(200, {"access_token": token, "expires_in": settings["expires_in"],
                                         "scope": settings.get("scope") or "", "token_type": "Bearer"}, endpoint="token")
        self.answer(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."}, endpoint="token")

    def about(self, path, q, body, endpoint):
        quota = {k: settings[k] for k in ("limit", "usage") if settings.get(k) is not None}
        self.answer(200, {"user": {"emailAddress": settings["email"]}, "storageQuota": quota}, endpoint=endpoint)

    def list(self, path, q, body, endpoint):
        with lock:
            found = matching(q.get("q", ""))
            if found is None:
                return self.answer(400, {"error": {"code": 400, "message": "Invalid Value"}}, endpoint=endpoint)
            found = sorted(found, key=lambda f: f["order"])
            size = int(settings.get("page_size") or q.get("pageSize") or 100)
            start = int(q.get("pageToken") or 0)
            page = found[start:start + size]
            out = {"files": [{"id": f["id"], "name": f["name"], "mimeType": f["mimeType"], "parents": f["parents"]}
                             for f in page]}
            if start + size < len(found):
                out["nextPageToken"] = str(start + size)
        self.answer(200, out, endpoint=endpoint)

    def create_folder(self, path, q, body, endpoint):
        meta = json.loads(body)
        with lock:
            fid = new_file(meta["name"], meta.get("parents", ["root"]), meta.get("mimeType", "application/octet-stream"))
        self.answer(200, {"id": fid}, endpoint=endpoint)

    def file_id(self, path):
        rest = path[len("/upload/drive/v3/files"):]
        return urllib.parse.unquote(rest[1:]) if rest.startswith("/") else None

    def store(self, method, fid, meta, content, endpoint):
        with lock:
            if method == "PATCH":
                if fid not in files:
                    return self.answer(404, BODIES["not_found"], endpoint=endpoint)
                files[fid]["content"] = content
            else:
                fid = new_file(meta["name"], meta.get("parents", ["root"]), "application/octet-stream", content)
        self.answer(200, {"id": fid}, endpoint=endpoint)

    def upload_multipart(self, path, q, body, endpoint):
        head = ("Content-Type: %s\r\nMIME-Version: 1.0\r\n\r\n" % self.headers.get("Content-Type", "")).encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        parts = list(message.iter_parts()) if message.is_multipart() else []
        if (len(parts) != 2 or parts[0].get_content_type() != "application/json"
                or parts[1].get_content_type() != "application/octet-stream"):
            return self.answer(400, {"error": {"code": 400, "message": "Malformed multipart body."}}, endpoint=endpoint)
        meta = json.loads(parts[0].get_payload(decode=True))
        self.store(self.command, self.file_id(path), meta, parts[1].get_payload(decode=True), endpoint)

    def upload_media(self, path, q, body, endpoint):
        self.store(self.command, self.file_id(path), {"name": "Untitled"}, body, endpoint)

    def upload_resumable(self, path, q, body, endpoint):
        fid = self.file_id(path)
        if self.command == "PATCH" and fid not in files:
            return self.answer(404, BODIES["not_found"], endpoint=endpoint)
        sid = secrets.token_hex(8)
        with lock:
            sessions[sid] = {"method": self.command, "file": fid, "meta": json.loads(body or b"{}")}
        port = str(self.server.server_address[1])
        location = settings.get("location") or "http://127.0.0.1:{port}/upload/drive/v3/files?uploadType=resumable&upload_id=" + sid
        self.answer(200, b"", [("Location", location.replace("{port}", port))], endpoint=endpoint)

    def upload_put(self, path, q, body, endpoint):
        s = sessions.pop(q.get("upload_id", ""), None)
        if s is None:
            return self.answer(404, BODIES["not_found"], endpoint=endpoint)
        self.store(s["method"], s["file"], s["meta"], body, endpoint)

    def download(self, path, q, body, endpoint):
        fid = urllib.parse.unquote(path[len("/drive/v3/files/"):])
        with lock:
            f = files.get(fid)
        if f is None or q.get("alt") != "media" or f["mimeType"] == FOLDER:
            return self.answer(404, BODIES["not_found"], endpoint=endpoint)
        self.answer(200, f["content"], [("Content-Type", "application/octet-stream")], endpoint=endpoint)

    def delete(self, path, q, body, endpoint):
        fid = urllib.parse.unquote(path[len("/drive/v3/files/"):])
        with lock:
            if fid not in files:
                return self.answer(404, BODIES["not_found"], endpoint=endpoint)
            delete_tree(fid)
        self.answer(204, b"", endpoint=endpoint)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(here, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(here, "port.tmp"), os.path.join(here, "port"))
server.serve_forever()
