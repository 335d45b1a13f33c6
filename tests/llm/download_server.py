#!/usr/bin/python3
"""A local HTTP server for the model download tests that misbehaves on request.

It serves one file (--file) under any path, listens on 127.0.0.1 only, writes its port to
--port-file, and appends one JSON line per request to --log ({"path", "range"}).

The query string chooses the behaviour:
  mode=normal        honours "Range: bytes=N-" with 206 (default)
  mode=ignore_range  always answers 200 with the whole file
  mode=bad_range     answers 206 with a Content-Range that does not fit (kind=start|star|length)
  mode=cut           announces the whole length but closes the connection after byte `at`;
                     with vanish=1 the server stops listening first, so later attempts find nobody
  mode=stall         sends up to byte `at`, then stays silent for `secs` seconds
  mode=wrong         sends the file with its last byte changed
  mode=status        answers `code` with a short body
  mode=redirect      answers 302 to `to`
  mode=no_length     answers 200 without Content-Length, closing at the end
  rate=N             sends at most N bytes per second
  fail=N&key=K       the first N requests with key K use the mode; later ones are normal
"""
import argparse
import json
import os
import select
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


def pause(seconds):
    # Not time.sleep: it waits for an absolute moment on the monotonic clock,
    # which libfaketime refuses (EINVAL) when the suite runs at another hour
    # with that clock left real; select's relative timeout works under it.
    select.select([], [], [], seconds)

counters = {}
counters_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        with open(self.server.log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "range": self.headers.get("Range")}) + "\n")

    def param(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default

    def send_body(self, data, start, stop):
        rate = int(self.param("rate", "0"))
        pos = start
        step = 65536 if rate == 0 else max(1, min(65536, rate // 20))
        while pos < stop:
            chunk = data[pos:min(stop, pos + step)]
            self.wfile.write(chunk)
            pos += len(chunk)
            if rate:
                pause(len(chunk) / rate)

    def do_GET(self):
        self.record()
        url = urlparse(self.path)
        self.query = parse_qs(url.query)
        data = self.server.content
        size = len(data)
        mode = self.param("mode", "normal")
        fail = self.param("fail")
        if fail is not None:
            key = self.param("key", "")
            with counters_lock:
                seen = counters.get(key, 0)
                counters[key] = seen + 1
            if seen >= int(fail):
                mode = "normal"

        start = 0
        requested = self.headers.get("Range")
        if requested and requested.startswith("bytes=") and requested.endswith("-"):
            start = int(requested[len("bytes="):-1])

        if mode == "status":
            body = b"no"
            self.send_response(int(self.param("code", "503")))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", self.param("to"))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "wrong":
            data = data[:-1] + bytes([data[-1] ^ 0xFF])
        if mode == "no_length":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return

        partial = requested is not None and mode not in ("ignore_range",) and start > 0
        if mode == "bad_range":
            kind = self.param("kind", "start")
            self.send_response(206)
            if kind == "start":
                value = "bytes %d-%d/%d" % (start + 1, size - 1, size)
            elif kind == "star":
                value = "bytes %d-%d/*" % (start, size - 1)
            else:
                value = "bytes %d-%d/%d" % (start, size - 1, size + 1)
            self.send_header("Content-Range", value)
            self.send_header("Content-Length", str(size - start))
            self.end_headers()
            self.send_body(data, start, size)
            return

        if partial:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
            self.send_header("Content-Length", str(size - start))
        else:
            start = 0
            self.send_response(200)
            self.send_header("Content-Length", str(size))
        self.end_headers()

        if mode == "cut":
            stop = max(start, min(size, int(self.param("at", "0"))))
            self.send_body(data, start, stop)
            self.wfile.flush()
            if self.param("vanish"):
                # Before the cut, so that no later attempt can still connect.
                self.server.socket.shutdown(socket.SHUT_RDWR)
                threading.Thread(target=self.server.shutdown, daemon=True).start()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if mode == "stall":
            stop = max(start, min(size, int(self.param("at", "0"))))
            self.send_body(data, start, stop)
            self.wfile.flush()
            pause(float(self.param("secs", "5")))
            self.close_connection = True
            return
        self.send_body(data, start, size)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--file", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=600.0, help="stop by itself after this many seconds")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(args.file, "rb") as f:
        server.content = f.read()
    server.log_path = args.log
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
