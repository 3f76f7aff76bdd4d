#!/usr/bin/env python3
"""A small HTTP/1.1 server that misbehaves on purpose, for the launcher's network tests.

Started (through the host agent) as

  fault_server.py --port N --rules FILE [--lifetime SECONDS]

it listens on 127.0.0.1:N and answers every GET by the rule for its path in the JSON file
FILE. It exits by itself after --lifetime seconds (default 300), whatever is going on.

The rules file maps a request path (matched with its query first, then without it) to one
rule, or to a list of rules used for the first, second, ... request to that path (the last
one repeats). A rule's path may also be written as a file name is, unencoded ("/o/a b.pak"):
it then matches the request for its percent-encoded form ("/o/a%20b.pak"), encoded as the
launcher encodes an object's path. A path without a rule gets "404" with an empty body. A
rule is an object whose members are all optional:

  Body (one of them; default empty):
    "body": "text"          the UTF-8 bytes of the text
    "file": "/unix/path"    the bytes of a file, read at each request
    "pattern": N            N bytes where byte i is (i * 7 + i // 256) % 256

  Answer:
    "range": "honour"       (default) a "Range: bytes=a-[b]" header gets 206 with
                            "Content-Range: bytes a-b/N" and that slice; a start at or past
                            the end gets 416 with "Content-Range: bytes */N"; no Range
                            gets 200 with the whole body
    "range": "ignore"       always 200 with the whole body
    "status": S             answer with status S and the whole body (no range handling)
    "content_range": "..."  send this Content-Range value as is (with any status)
    "slice_from": K         send the body from byte K on, whatever was asked
    "headers": {"N": "V"}   extra response headers
    "content_length": false no Content-Length; the body ends when the connection closes
    "content_length": L     announce L instead of the real length
    "gzip": true            when the request's Accept-Encoding names gzip, send the body
                            gzip-compressed with "Content-Encoding: gzip" (compressed after
                            the range and "slice_from" are applied)

  Faults while sending (body bytes are counted after "slice_from" and the range):
    "delay_ms": T           wait T ms before sending anything
    "stall_before_headers": true
                            read the request, then send nothing at all until the client
                            goes away (or the lifetime ends)
    "close_before_headers": true
                            read the request, then close the connection without a word
    "stall_after": K        send the headers and K body bytes, then send nothing more
    "send_limit": K         send only K body bytes, then close the connection cleanly
    "drop_after": K         send K body bytes, wait until the client has acknowledged
                            them all, then reset the connection (TCP RST; a program
                            under Wine 8 reads the reset as a clean end of stream). As
                            the reset waits for the acknowledgement, it loses nothing
                            that was sent, however slowly the client reads.
    "trickle": [K, T]       send the body K bytes at a time with T ms between them

Every answer carries "Connection: close" when the body is not delimited by
Content-Length or the connection is cut; otherwise connections are kept alive.

Control endpoints (never matched against the rules):
  GET  /__control/counts    {"<path>": n, ...} requests per rule path since the start
                            or the last reset (paths without a rule are counted too)
  GET  /__control/requests  [{"path": ..., "headers": [[name, value], ...]}, ...] every
                            request in order, headers as received
  POST /__control/reset     clear counts and the request log
  POST /__control/reload    read FILE again (answers once the new rules are in force);
                            counts start again from zero, and with them every sequence
  GET  /__control/ping      {"ok": true}
"""
import argparse
import fcntl
import gzip
import json
import os
import re
import socket
import struct
import sys
import termios
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

state_lock = threading.Lock()
state = {"rules": {}, "encoded": {}, "counts": {}, "requests": []}
rules_file = [""]
URL_PATH_KEPT = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/")


def encode_url_path(path):
    """A path as the launcher writes it in an address: every byte but letters, digits,
    "-", ".", "_", "~" and "/" as "%" and two upper-case hexadecimal digits."""
    return "".join(chr(b) if b in URL_PATH_KEPT else "%%%02X" % b for b in path.encode("utf-8"))


def load_rules():
    with open(rules_file[0], "rb") as f:
        rules = json.loads(f.read() or b"{}")
    if not isinstance(rules, dict):
        raise ValueError("the rules file must hold a JSON object")
    with state_lock:
        state["rules"] = rules
        state["encoded"] = {encode_url_path(k): k for k in rules if encode_url_path(k) not in rules}
        state["counts"] = {}


def pattern_bytes(n):
    return bytes((i * 7 + i // 256) % 256 for i in range(n))


def rule_body(rule):
    if "body" in rule:
        return rule["body"].encode("utf-8")
    if "file" in rule:
        with open(rule["file"], "rb") as f:
            return f.read()
    if "pattern" in rule:
        return pattern_bytes(int(rule["pattern"]))
    return b""


RANGE_RE = re.compile(r"^bytes=(\d*)-(\d*)$")


def parse_range(value, size):
    """(start, end) inclusive, "unsatisfiable", or None for an absent or unreadable range."""
    if not value:
        return None
    m = RANGE_RE.match(value.split(",")[0].strip())
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    if m.group(1) == "":
        n = int(m.group(2))
        return (max(0, size - n), size - 1) if n > 0 and size > 0 else "unsatisfiable"
    start = int(m.group(1))
    end = int(m.group(2)) if m.group(2) else size - 1
    if start >= size:
        return "unsatisfiable"
    return start, min(end, size - 1)


def plan_answer(rule, body, range_header, accepts_gzip):
    """The status, headers and body bytes a rule asks for."""
    headers = []
    size = len(body)
    if "status" in rule:
        status, payload = int(rule["status"]), body
    elif rule.get("range", "honour") == "ignore":
        status, payload = 200, body
    else:
        r = parse_range(range_header, size)
        if r is None or (size == 0 and r == "unsatisfiable" and range_header.startswith("bytes=0-")):
            status, payload = 200, body
        elif r == "unsatisfiable":
            status, payload = 416, b""
            headers.append(("Content-Range", "bytes */%d" % size))
        else:
            status, payload = 206, body[r[0]:r[1] + 1]
            headers.append(("Content-Range", "bytes %d-%d/%d" % (r[0], r[1], size)))
    if "content_range" in rule:
        headers = [h for h in headers if h[0] != "Content-Range"]
        headers.append(("Content-Range", rule["content_range"]))
    if "slice_from" in rule:
        payload = body[int(rule["slice_from"]):]
    if rule.get("gzip") and accepts_gzip:
        payload = gzip.compress(payload)
        headers.append(("Content-Encoding", "gzip"))
    for name, value in rule.get("headers", {}).items():
        headers.append((name, str(value)))
    return status, headers, payload


def wait_until_acknowledged(sock, limit=30.0):
    """Returns once every byte written to the socket has been acknowledged by the peer (the
    kernel's send queue is empty), the peer has gone, or the limit has passed. A reset
    discards whatever is still queued for sending, so without this wait the bytes a slow
    client has not taken in yet would be lost."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            queued = struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]
        except OSError:
            return
        if queued == 0:
            return
        time.sleep(0.005)


def reset_connection(sock):
    """Closes the socket at once with a TCP RST. The server's own close would first send a
    FIN (shutdown for writing), which a client reads as a clean end of the body."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    os.close(sock.detach())


def wait_for_client_to_leave(sock):
    """Sends nothing; returns once the peer closes (or the process ends)."""
    sock.settimeout(0.25)
    while True:
        try:
            if sock.recv(65536) == b"":
                return
        except socket.timeout:
            continue
        except OSError:
            return


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FaultServer/1.0"

    def log_message(self, *args):
        pass

    def reply_json(self, obj, status=200):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def control(self):
        name = self.path[len("/__control/"):]
        if name == "ping":
            self.reply_json({"ok": True})
        elif name == "counts":
            with state_lock:
                self.reply_json(dict(state["counts"]))
        elif name == "requests":
            with state_lock:
                self.reply_json(list(state["requests"]))
        elif name == "reset" and self.command == "POST":
            with state_lock:
                state["counts"] = {}
                state["requests"] = []
            self.reply_json({"ok": True})
        elif name == "reload" and self.command == "POST":
            try:
                load_rules()
                self.reply_json({"ok": True})
            except (OSError, ValueError) as e:
                self.reply_json({"ok": False, "error": str(e)}, 500)
        else:
            self.reply_json({"error": "unknown control"}, 404)

    def take_rule(self):
        """The rule for this request and its path key; counts the request."""
        path = self.path
        with state_lock:
            state["requests"].append({"path": path, "headers": [[k, v] for k, v in self.headers.items()]})
            rules, encoded = state["rules"], state["encoded"]
            key = path
            if key not in rules:
                key = encoded.get(path, path.split("?", 1)[0])
            if key not in rules:
                key = encoded.get(key, key)
            n = state["counts"].get(key, 0)
            state["counts"][key] = n + 1
            rule = rules.get(key)
        if isinstance(rule, list):
            rule = rule[min(n, len(rule) - 1)] if rule else None
        return rule

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        if length:
            self.rfile.read(length)
        if self.path.startswith("/__control/"):
            self.control()
        else:
            self.reply_json({"error": "GET only"}, 405)

    def do_GET(self):
        if self.path.startswith("/__control/"):
            self.control()
            return
        rule = self.take_rule()
        if rule is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        try:
            body = rule_body(rule)
        except OSError as e:
            self.reply_json({"error": str(e)}, 500)
            return
        self.answer(rule, body)

    def answer(self, rule, body):
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("stall_before_headers"):
            wait_for_client_to_leave(self.connection)
            self.close_connection = True
            return
        if rule.get("close_before_headers"):
            self.close_connection = True
            return
        accepts_gzip = "gzip" in self.headers.get("Accept-Encoding", "").lower()
        status, headers, payload = plan_answer(rule, body, self.headers.get("Range", ""), accepts_gzip)
        cut = any(k in rule for k in ("stall_after", "send_limit", "drop_after"))
        length = rule.get("content_length", True)
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length is True:
            self.send_header("Content-Length", str(len(payload)))
        elif length is not False:
            self.send_header("Content-Length", str(int(length)))
        if cut or length is not True:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        self.send_body(rule, payload)

    def send_body(self, rule, payload):
        if "stall_after" in rule:
            self.write_paced(rule, payload[:int(rule["stall_after"])])
            wait_for_client_to_leave(self.connection)
        elif "drop_after" in rule:
            self.write_paced(rule, payload[:int(rule["drop_after"])])
            wait_until_acknowledged(self.connection)
            reset_connection(self.connection)
            self.close_connection = True
        elif "send_limit" in rule:
            self.write_paced(rule, payload[:int(rule["send_limit"])])
        else:
            self.write_paced(rule, payload)

    def write_paced(self, rule, data):
        trickle = rule.get("trickle")
        if not trickle:
            self.wfile.write(data)
            self.wfile.flush()
            return
        step, pause = max(1, int(trickle[0])), float(trickle[1]) / 1000.0
        for i in range(0, len(data), step):
            if i:
                time.sleep(pause)
            self.wfile.write(data[i:i + step])
            self.wfile.flush()


def main():
    ap = argparse.ArgumentParser(description="HTTP server with injected faults, for tests")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--rules", required=True)
    ap.add_argument("--lifetime", type=float, default=300)
    args = ap.parse_args()
    rules_file[0] = args.rules
    load_rules()
    ThreadingHTTPServer.allow_reuse_address = True
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    # Stalled answers keep their threads waiting: leave hard once the lifetime is over.
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    sys.exit(main())
