#!/usr/bin/env python3
"""A stand-in for llama-server that misbehaves in chosen ways, for the start and supervision tests.

It takes llama-server's command line (only --port and -ngl matter) and reads FAKE_LLAMA_MODE:
  ok               answers /health 200 and every completion with a small JSON answer
  silent           accepts connections but never answers
  loading          answers /health 503 "Loading model" for FAKE_LLAMA_LOADING_SECS seconds, then as ok
  exit_on_gpu      exits at once with code 1 when started with -ngl 99, else as ok
  port_taken_once  the first start lets another process hold its port and exits; later starts are ok
  warmup_fails     as ok, but every completion answers 500
FAKE_LLAMA_STATE is a folder where it keeps what it must remember between starts.
"""
import json
import os
import socket
import subprocess
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = sys.argv[1:]
port = int(args[args.index("--port") + 1])
gpu = "-ngl" in args and args[args.index("-ngl") + 1] == "99"
mode = os.environ.get("FAKE_LLAMA_MODE", "ok")
state = os.environ.get("FAKE_LLAMA_STATE", "/tmp")
started = time.monotonic()
print("fake llama-server on port %d (%s)" % (port, "GPU" if gpu else "CPU"), flush=True)

if mode == "exit_on_gpu" and gpu:
    sys.exit(1)
if mode == "port_taken_once":
    marker = os.path.join(state, "port-taken")
    if not os.path.exists(marker):
        open(marker, "w").close()
        # Another program takes the port for a while, as if it had been quicker.
        held = os.path.join(state, "port-held")
        subprocess.Popen([sys.executable, "-c",
                          "import socket,time\n"
                          "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                          "s.bind(('127.0.0.1', %d)); s.listen(); open(%r, 'w').close(); time.sleep(20)"
                          % (port, held)],
                         start_new_session=True)
        for _ in range(200):
            if os.path.exists(held):
                break
            time.sleep(0.05)
        sys.exit(1)
if mode == "silent":
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen()
    held = []
    while True:
        conn, _ = s.accept()
        held.append(conn)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *a):
        pass

    def answer(self, code, body):
        data = json.dumps(body).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        loading = float(os.environ.get("FAKE_LLAMA_LOADING_SECS", "0"))
        if mode == "loading" and time.monotonic() - started < loading:
            self.answer(503, {"error": {"code": 503, "message": "Loading model", "type": "unavailable_error"}})
        else:
            self.answer(200, {"status": "ok"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if mode == "warmup_fails":
            self.answer(500, {"error": {"code": 500, "message": "boom"}})
            return
        self.answer(200, {"choices": [{"finish_reason": "stop", "message": {"content": "{}"}}]})


ThreadingHTTPServer.allow_reuse_address = True
ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
