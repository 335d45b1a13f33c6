#!/usr/bin/python3
"""A stand-in for llama-server that misbehaves in chosen ways, for the start and supervision tests.

It takes llama-server's command line (only --port and -ngl matter) and reads FAKE_LLAMA_MODE:
  ok               answers /health 200 and every completion with a small JSON answer
  silent           accepts connections but never answers
  loading          answers /health 503 "Loading model" for FAKE_LLAMA_LOADING_SECS seconds, then as ok;
                   or until the monotonic clock reads FAKE_LLAMA_LOADING_UNTIL, a moment the
                   test fixes so that this program's own slow start does not count
  exit_on_gpu      exits at once with code 1 when started with -ngl 99, else as ok
  port_taken_once  the first start lets another process hold its port and exits; later starts are ok
  impostor_waits   the first start lets an impostor take its port (it answers every request with 200) and
                   goes on without a port, as if still loading; later starts are ok
  impostor_exits   the same, but the first start then exits as a server that cannot bind would
  impostor_shares  the same, but impostor and first start both bind the port with SO_REUSEPORT
  warmup_fails     as ok, but every completion answers 500
  warmup_refused   as ok, but every completion is refused with 400 as longer than the context
  no_json          as ok, but every completion answers a sentence without JSON
Like llama-server it counts tokens (/tokenize: one token per 4 bytes, rounded up) and refuses with 400 a
completion whose messages take more tokens than its context (-c); it writes the largest prompt it was sent,
in tokens, to largest-prompt in FAKE_LLAMA_STATE.
The impostor writes its port and pid to impostor-port and impostor-pid and adds one line per request
("METHOD path Authorization") to impostor-requests in FAKE_LLAMA_STATE.
FAKE_LLAMA_STATE is a folder where it keeps what it must remember between starts.
"""
import json
import os
import select
import socket
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pause(seconds):
    # Not time.sleep: it waits for an absolute moment on the monotonic clock,
    # which libfaketime refuses (EINVAL) when the suite runs at another hour
    # with that clock left real; select's relative timeout works under it.
    select.select([], [], [], seconds)


def run_impostor(port, state, share):
    """Another local program on our port: says yes to everything and notes what it got."""
    log = os.path.join(state, "impostor-requests")

    class Impostor(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def note_and_answer(self):
            length = int(self.headers.get("Content-Length", "0"))
            self.rfile.read(length)
            with open(log, "a") as out:
                out.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Authorization", "-")))
            data = json.dumps({"status": "ok", "choices": [{"finish_reason": "stop", "message": {"content": "{}"}}]})
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data.encode())

        do_GET = note_and_answer
        do_POST = note_and_answer

    server = SharingServer(("127.0.0.1", port), Impostor, share=share)
    threading.Timer(60, server.shutdown).start()  # never outlives the test by much
    for name, value in (("impostor-pid", os.getpid()), ("impostor-port", port)):
        with open(os.path.join(state, name + ".tmp"), "w") as out:
            out.write(str(value))
        os.rename(os.path.join(state, name + ".tmp"), os.path.join(state, name))
    server.serve_forever()
    sys.exit(0)


class SharingServer(ThreadingHTTPServer):
    allow_reuse_address = True

    def __init__(self, address, handler, share=False):
        self.share = share
        super().__init__(address, handler)

    def server_bind(self):
        if self.share:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        super().server_bind()


if sys.argv[1:2] == ["--impostor"]:
    run_impostor(int(sys.argv[2]), sys.argv[3], sys.argv[4] == "share")

args = sys.argv[1:]
port = int(args[args.index("--port") + 1])
context = int(args[args.index("-c") + 1]) if "-c" in args else 4096
gpu = "-ngl" in args and args[args.index("-ngl") + 1] == "99"
mode = os.environ.get("FAKE_LLAMA_MODE", "ok")
state = os.environ.get("FAKE_LLAMA_STATE", "/tmp")
started = time.monotonic()


def loading_until():
    until = os.environ.get("FAKE_LLAMA_LOADING_UNTIL")
    if until:
        return float(until)
    return started + float(os.environ.get("FAKE_LLAMA_LOADING_SECS", "0"))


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
                          "import select,socket\n"
                          "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                          "s.bind(('127.0.0.1', %d)); s.listen(); open(%r, 'w').close(); select.select([], [], [], 20)"
                          % (port, held)],
                         start_new_session=True)
        while not os.path.exists(held):  # however slowly it starts on a busy machine
            pause(0.05)
        sys.exit(1)
first_start = False
if mode.startswith("impostor_"):
    marker = os.path.join(state, "impostor-started")
    first_start = not os.path.exists(marker)
if first_start:
    open(marker, "w").close()
    subprocess.Popen([sys.executable, __file__, "--impostor", str(port), state,
                      "share" if mode == "impostor_shares" else "alone"], start_new_session=True)
    while not os.path.exists(os.path.join(state, "impostor-port")):
        pause(0.05)
    if mode == "impostor_exits":
        sys.exit(1)
    if mode == "impostor_waits":
        pause(120)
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


def tokens_of(text):
    return (len(text.encode()) + 3) // 4


def note_largest_prompt(tokens):
    path = os.path.join(state, "largest-prompt")
    try:
        with open(path) as f:
            if int(f.read() or "0") >= tokens:
                return
    except (OSError, ValueError):
        pass
    with open(path + ".tmp", "w") as out:
        out.write(str(tokens))
    os.replace(path + ".tmp", path)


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
        if mode == "loading" and time.monotonic() < loading_until():
            self.answer(503, {"error": {"code": 503, "message": "Loading model", "type": "unavailable_error"}})
        else:
            self.answer(200, {"status": "ok"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        request = json.loads(self.rfile.read(length) or b"{}")
        if self.path == "/tokenize":
            self.answer(200, {"tokens": [0] * tokens_of(request.get("content", ""))})
            return
        prompt = sum(tokens_of(m.get("content", "")) for m in request.get("messages", []))
        note_largest_prompt(prompt)
        if prompt > context or mode == "warmup_refused":
            self.answer(400, {"error": {"code": 400, "type": "exceed_context_size_error",
                                        "message": "the request exceeds the available context size, try increasing it"}})
            return
        if mode == "warmup_fails":
            self.answer(500, {"error": {"code": 500, "message": "boom"}})
            return
        content = "Non saprei proprio." if mode == "no_json" else "{}"
        self.answer(200, {"choices": [{"finish_reason": "stop", "message": {"content": content}}]})


SharingServer(("127.0.0.1", port), Handler, share=first_start and mode == "impostor_shares").serve_forever()
