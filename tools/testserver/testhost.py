#!/usr/bin/env python3
"""Host-side agent for the Windows test programs.

Wine cannot start Linux programs, so a test program running under Wine asks this agent,
over HTTP on 127.0.0.1, to run or spawn them for it (nginx, the fault server, the
publisher's tools). One agent serves one test program: scripts/wine-run starts it,
passes its address in LAUNCHER_TESTHOST, and stops it afterwards; every process it
spawned is killed when it stops. It also stops by itself after --lifetime seconds.

  POST /run    {"argv": [...], "cwd": "...", "timeout": 60, "stdin": "..."}
               -> {"code": n, "stdout": "...", "stderr": "..."}
  POST /spawn  {"argv": [...], "cwd": "..."}   -> {"id": n, "pid": n}
  POST /kill   {"id": n}                       -> {"code": n}
  GET  /port                                   -> {"port": n}  (a free loopback port)
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

children = {}
children_lock = threading.Lock()
next_id = [1]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def kill_child(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    return proc.returncode


def kill_all():
    with children_lock:
        procs = list(children.values())
        children.clear()
    for p in procs:
        kill_child(p)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, obj, status=200):
        body = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/port":
            self.reply({"port": free_port()})
        else:
            self.reply({"error": "unknown"}, 404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        try:
            req = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            self.reply({"error": "bad json"}, 400)
            return
        try:
            if self.path == "/run":
                r = subprocess.run(req["argv"], cwd=req.get("cwd"), input=req.get("stdin", "").encode(),
                                   capture_output=True, timeout=req.get("timeout", 120))
                self.reply({"code": r.returncode, "stdout": r.stdout.decode(errors="replace"),
                            "stderr": r.stderr.decode(errors="replace")})
            elif self.path == "/spawn":
                p = subprocess.Popen(req["argv"], cwd=req.get("cwd"), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
                with children_lock:
                    cid = next_id[0]
                    next_id[0] += 1
                    children[cid] = p
                self.reply({"id": cid, "pid": p.pid})
            elif self.path == "/kill":
                with children_lock:
                    p = children.pop(req["id"], None)
                self.reply({"code": kill_child(p) if p else None})
            else:
                self.reply({"error": "unknown"}, 404)
        except subprocess.TimeoutExpired:
            self.reply({"code": -1, "stdout": "", "stderr": "timeout"})
        except (OSError, KeyError) as e:
            self.reply({"error": str(e)}, 500)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--lifetime", type=float, default=1800)
    args = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    timer = threading.Timer(args.lifetime, stop)
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        kill_all()


if __name__ == "__main__":
    sys.exit(main())
