#!/usr/bin/env python3
"""A time-stamping authority on 127.0.0.1 for the release's signing test: answers each RFC 3161 request
with OpenSSL's own `openssl ts -reply`, signed by the TSA certificate in DIR. Prints its address, then serves
until killed.

Run: python3 tests/release/tsa_server.py DIR   (DIR holds tsa.pem, tsa-key.pem; made by the test)
"""
import http.server
import os
import subprocess
import sys
import tempfile

CONFIG = """
[ tsa ]
default_tsa = uxa_test_tsa
[ uxa_test_tsa ]
serial = {dir}/serial
crypto_device = builtin
signer_cert = {dir}/tsa.pem
signer_key = {dir}/tsa-key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length <= 0 or length > 65536:
            self.send_error(400)
            return
        with tempfile.TemporaryDirectory() as tmp:
            query, reply = os.path.join(tmp, "query.tsq"), os.path.join(tmp, "reply.tsr")
            with open(query, "wb") as f:
                f.write(self.rfile.read(length))
            done = subprocess.run(["openssl", "ts", "-reply", "-config", self.server.config, "-queryfile", query,
                                   "-out", reply], capture_output=True)
            if done.returncode != 0:
                sys.stderr.write(done.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            with open(reply, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: tsa_server.py DIR")
    folder = os.path.abspath(sys.argv[1])
    config = os.path.join(folder, "tsa.cnf")
    with open(config, "w") as f:
        f.write(CONFIG.format(dir=folder))
    with open(os.path.join(folder, "serial"), "w") as f:
        f.write("01\n")
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.config = config
    print("http://127.0.0.1:%d/" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
