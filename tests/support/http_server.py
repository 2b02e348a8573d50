#!/usr/bin/env python3
"""A small HTTP server for the tests, on 127.0.0.1 only.

Prints its port on the first line of standard output, then serves until it
is killed or its standard input closes (so it never outlives the test that
started it). Every request is appended to the --log file as one JSON line.

Routes:
  /echo                 the request line and headers as JSON
  /fixed?status=&type=&body=&body_hex=&header=Name:%20value (repeatable)&cut=
                        a fixed response; no type means no Content-Type header;
                        with cut=N only the first N bytes of the body are sent
                        (Content-Length still counts all) before hanging up
  /files/<any path>?type=&body=&body_hex=
                        200 with that body, or the request path itself when
                        neither is given; no type means no Content-Type header
  /pictures/<any path>?type=&body=
                        as /files/, but without a body given a picture:
                        "GIF89a" and the request path
  /redirect/N           302 to /redirect/N-1; /redirect/0 answers 200
  /redirect-to?location=&status=
                        one redirect to any location
  /loop                 302 to itself
  /auth                 the Basic credentials received as JSON, 401 without them
  /stall-head?seconds=  says nothing for that long (default 60)
  /stall-body?seconds=&finish=
  /trickle?count=&every=
                        a page sent one byte at a time, `every` seconds apart
                        sends the head and part of the body, then stalls
                        (and with finish, sends the rest after the stall)
  /drop-body            sends the head and part of the body, then hangs up
  /big-header?bytes=    a page whose head holds one header line of that many
                        bytes (default 10 MiB)
A request in absolute form (GET http://host/path) is answered as a proxy
would: the echo, marked "proxied". CONNECT to a loopback address opens a
tunnel there, as a proxy would for an https URL.
"""

import argparse
import base64
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VellumryTestServer"

    def log_message(self, format, *args):  # keep the test output clean
        pass

    def record(self):
        entry = {
            "request_line": self.requestline,
            "method": self.command,
            "target": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
        }
        if self.server.log_path:
            with LOG_LOCK, open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
        return entry

    def respond(self, status, body=b"", content_type=None, headers=(), cut=None):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if cut is None:
            self.wfile.write(body)
        else:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            self.close_connection = True

    def respond_json(self, value, status=200):
        self.respond(status, json.dumps(value).encode(), "application/json")

    def do_CONNECT(self):
        self.record()
        host, _, port = self.path.rpartition(":")
        if host not in ("127.0.0.1", "localhost"):
            return self.respond(403, b"loopback only", "text/plain")
        with socket.create_connection((host, int(port)), timeout=30) as upstream:
            self.send_response(200, "Connection established")
            self.end_headers()
            self.wfile.flush()
            client = self.connection
            while True:
                ready, _, _ = select.select([client, upstream], [], [], 30)
                if not ready:
                    break
                for side in ready:
                    data = side.recv(65536)
                    if not data:
                        self.close_connection = True
                        return
                    (upstream if side is client else client).sendall(data)
        self.close_connection = True

    def do_GET(self):
        entry = self.record()
        if self.path.startswith(("http://", "https://")):
            entry["proxied"] = True
            return self.respond_json(entry)
        url = urlsplit(self.path)
        query = parse_qs(url.query, keep_blank_values=True)

        def arg(name, default=None):
            return query[name][0] if name in query else default

        path = url.path
        if path == "/echo":
            self.respond_json(entry)
        elif path == "/fixed":
            body = bytes.fromhex(arg("body_hex")) if "body_hex" in query else arg("body", "").encode()
            extra = [h.split(":", 1) for h in query.get("header", [])]
            self.respond(int(arg("status", "200")), body, arg("type"),
                         [(n.strip(), v.strip()) for n, v in extra],
                         cut=int(arg("cut")) if "cut" in query else None)
        elif path.startswith("/files/"):
            if "body_hex" in query:
                body = bytes.fromhex(arg("body_hex"))
            else:
                body = arg("body", path).encode()
            self.respond(200, body, arg("type"))
        elif path.startswith("/pictures/"):
            body = arg("body").encode() if "body" in query else b"GIF89a" + path.encode()
            self.respond(200, body, arg("type"))
        elif path.startswith("/redirect/"):
            left = int(path.rsplit("/", 1)[1])
            if left == 0:
                self.respond(200, b"end of the redirects", "text/plain")
            else:
                self.respond(302, headers=[("Location", f"/redirect/{left - 1}")])
        elif path == "/big-header":
            self.respond(200, b"<p>small page</p>", "text/html", [("X-Big", "a" * int(arg("bytes", str(10 << 20))))])
        elif path == "/redirect-to":
            self.respond(int(arg("status", "302")), headers=[("Location", arg("location", ""))])
        elif path == "/loop":
            self.respond(302, headers=[("Location", "/loop")])
        elif path == "/auth":
            scheme, _, value = self.headers.get("Authorization", "").partition(" ")
            if scheme != "Basic":
                return self.respond(401, headers=[("WWW-Authenticate", 'Basic realm="test"')])
            user, _, password = base64.b64decode(value).decode("utf-8", "replace").partition(":")
            self.respond_json({"user": user, "password": password})
        elif path == "/stall-head":
            time.sleep(float(arg("seconds", "60")))
            self.close_connection = True
        elif path in ("/stall-body", "/drop-body"):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"partial body")
            self.wfile.flush()
            if path == "/stall-body":
                time.sleep(float(arg("seconds", "60")))
                if "finish" in query:
                    self.wfile.write(b"." * (1000 - len(b"partial body")))
            self.close_connection = True
        elif path == "/trickle":
            count = int(arg("count", "10"))
            body = b"<p>" + b"x" * max(0, count - 7) + b"</p>\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(float(arg("every", "1")))
            self.close_connection = True
        else:
            self.respond(404, b"no such route", "text/plain")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    log_path = None
    tls = None

    def finish_request(self, request, client_address):
        # The TLS handshake happens here, in the request's own thread, so a
        # client that refuses our certificate cannot hold up the others.
        if self.tls is None:
            return super().finish_request(request, client_address)
        with self.tls.wrap_socket(request, server_side=True) as tls_request:
            super().finish_request(tls_request, client_address)

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped clients are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", help="file to append one JSON line per request to")
    parser.add_argument("--cert", help="server certificate (PEM); enables TLS")
    parser.add_argument("--key", help="server private key (PEM)")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    if args.cert:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(args.cert, args.key)

    def exit_when_stdin_closes():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
