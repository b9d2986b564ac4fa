#!/usr/bin/env python3
"""Loopback HTTPS release server for the tests, on Python's standard library only.

Serves files below --root at their URL paths and misbehaves on demand. The behaviour of each URL
path is read from the JSON object in --control on every request (a missing file or path means
"serve the file normally"); its members, all optional:

  status          the status code to answer (default 200); 204 and 304 never carry a body
  location        a Location header (for redirects)
  body_size       serve this many "x" bytes instead of the file
  framing         "length" (default), "close" (no length, body ends when the connection closes)
                  or "chunked"
  declare_length  the Content-Length to announce instead of the true one ("length" framing)
  send_only       send only this many body bytes, then close the connection
  stall_after     send this many body bytes, then sleep stall_seconds (default 60) first
  stall_seconds

Every request target received is appended, one per line, to --log before anything is answered,
so tests can tell which URLs were requested. Writes --ready with the process id once listening.
"""

import argparse
import http.server
import json
import os
import ssl
import threading
import time

CHUNK = 8192


class ReleaseHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30  # idle keep-alive connections end on their own

    def setup(self):
        self.request.settimeout(self.timeout)
        self.request.do_handshake()
        super().setup()

    def log_message(self, format, *args):  # quiet: nothing on stderr per request
        pass

    def do_GET(self):
        self.server.record(self.path)
        behaviour = self.server.behaviour(self.path)
        status = int(behaviour.get("status", 200))
        body = self.body_for(behaviour)
        if body is None:
            status, body = (404, b"not found\n") if status == 200 else (status, b"")
        if status in (204, 304):
            body = b""
        self.answer(status, behaviour, body)

    def body_for(self, behaviour):
        if "body_size" in behaviour:
            return b"x" * int(behaviour["body_size"])
        relative = self.path.split("?", 1)[0].lstrip("/")
        path = os.path.realpath(os.path.join(self.server.root, relative))
        if not path.startswith(self.server.root + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def answer(self, status, behaviour, body):
        framing = behaviour.get("framing", "length")
        self.send_response(status)
        if "location" in behaviour:
            self.send_header("Location", behaviour["location"])
        self.send_header("Content-Type", "application/octet-stream")
        if status in (204, 304):
            pass
        elif framing == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif framing == "close":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            declared = int(behaviour.get("declare_length", len(body)))
            self.send_header("Content-Length", str(declared))
            if declared != len(body):
                self.close_connection = True
        self.end_headers()

        to_send = body
        if "send_only" in behaviour:
            to_send = body[: int(behaviour["send_only"])]
            self.close_connection = True
        final = "send_only" not in behaviour
        try:
            if "stall_after" in behaviour:
                split = int(behaviour["stall_after"])
                self.send_body(framing, to_send[:split], final=False)
                time.sleep(float(behaviour.get("stall_seconds", 60)))
                to_send = to_send[split:]
            self.send_body(framing, to_send, final=final)
            if framing == "close" and final:
                self.connection.unwrap()  # close_notify marks the end of a close-delimited body
        except (OSError, ssl.SSLError):
            self.close_connection = True

    def send_body(self, framing, data, final):
        if framing == "chunked":
            for start in range(0, len(data), CHUNK):
                piece = data[start : start + CHUNK]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            if final:
                self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(data)
        self.wfile.flush()


class ReleaseServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, root, control, log):
        super().__init__(address, ReleaseHandler)
        self.root = os.path.realpath(root)
        self.control = control
        self.log = log
        self.log_lock = threading.Lock()

    def record(self, path):
        with self.log_lock, open(self.log, "a", encoding="utf-8") as f:
            f.write(path + "\n")

    def behaviour(self, path):
        try:
            with open(self.control, encoding="utf-8") as f:
                table = json.load(f)
        except FileNotFoundError:
            return {}
        return table.get(path.split("?", 1)[0], {})

    def handle_error(self, request, client_address):
        pass  # refused handshakes and aborted transfers are what the tests provoke


def watch_parent(parent):
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = ReleaseServer(("127.0.0.1", args.port), args.root, args.control, args.log)
    server.socket = context.wrap_socket(
        server.socket, server_side=True, do_handshake_on_connect=False
    )
    # A test that dies without stopping the server must not leave it holding the port.
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    with open(args.ready + ".tmp", "w") as f:
        f.write(str(os.getpid()))
    os.rename(args.ready + ".tmp", args.ready)
    server.serve_forever()


if __name__ == "__main__":
    main()
