#!/usr/bin/env python3
"""Loopback pages for the browsers to visit: titles, a favicon, a redirect.

Prints the port it listens on, then serves until killed."""
import http.server
import struct
import sys
import zlib


def png(size, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


ICON = png(16, (31, 138, 138))
PAGES = {
    "/one.html": "Page one",
    "/two.html": "Page two",
    "/again.html": "Visited again",
    "/landing.html": "Landing after a redirect",
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/favicon.png":
            return self.send(200, "image/png", ICON)
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/landing.html")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path in PAGES:
            body = (
                f"<!doctype html><html><head><title>{PAGES[path]}</title>"
                f'<link rel="icon" type="image/png" href="/favicon.png"></head>'
                f"<body><h1>{PAGES[path]}</h1></body></html>"
            )
            return self.send(200, "text/html; charset=utf-8", body.encode())
        self.send(404, "text/plain", b"not here")

    def send(self, code, kind, body):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
