#!/usr/bin/env python3
"""A local HTTPS server for the Windows probe: HTTP/1.1 with Content-Length and keep-alive (as
the drive's service answers), or, with --close, HTTP/1.0 answers ended by closing the connection.
Usage: https-server.py PORT CERT KEY [--close]"""
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0" if "--close" in sys.argv else "HTTP/1.1"

    def do_GET(self):
        body = ("hello from " + self.path + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if self.protocol_version == "HTTP/1.1":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        sys.stderr.write(fmt % args + "\n")


port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
