#!/usr/bin/python3
"""Both HTTP servers of the real parvolo-bridge (the page server and the
control endpoint) against one table of raw requests: the status each gets, and
whether the connection stays open for the next request or closes. Then the
request-smuggling case on both.

usage: http_requests_test.py BIN_DIR
"""
import json
import socket
import sys
import unittest

from bridge_test import Bridge
from raw_http import read_response, until_closed

PAGE, CONTROL = "page server", "control endpoint"
OPEN, CLOSED = "open", "closed"

FILLER = "".join(f"X-Filler-{i}: {'f' * 120}\r\n" for i in range(100))  # 12.8 KB of header lines


def get(target="/index.html", version="HTTP/1.1", headers="Host: {host}\r\n"):
    return f"GET {target} {version}\r\n{headers}\r\n"


def with_body(headers, body=""):
    return f"POST /invoke/get_mapping HTTP/1.1\r\nHost: {{host}}\r\n{headers}\r\n{body}"


# name, request ({host} is the server's own 127.0.0.1:port), then the answer
# (status, connection) on both servers, or a dict by server where they differ.
ROWS = [
    ("plain GET", get(), (200, OPEN)),
    ("HTTP/1.0 closes", get(version="HTTP/1.0"), (200, CLOSED)),
    ("HTTP/1.0 keep-alive", get(version="HTTP/1.0", headers="Host: {host}\r\nConnection: keep-alive\r\n"),
     (200, OPEN)),
    ("Connection: close", get(headers="Host: {host}\r\nConnection: close\r\n"), (200, CLOSED)),
    ("64 KiB target", get("/" + "a" * 65536), (414, CLOSED)),
    ("12.8 KB of headers", get(headers="Host: {host}\r\n" + FILLER), (431, CLOSED)),
    ("whitespace before a colon", get(headers="Host: {host}\r\nX-Test : 1\r\n"), (400, CLOSED)),
    ("bare LF", "GET /index.html HTTP/1.1\nHost: {host}\n\n", (400, CLOSED)),
    ("HTTP/1.2", get(version="HTTP/1.2"), (400, CLOSED)),
    ("HTTP/2.0 in an HTTP/1 request line", get(version="HTTP/2.0"), (505, CLOSED)),
    ("Content-Length and Transfer-Encoding",
     with_body("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), (400, CLOSED)),
    ("Transfer-Encoding then Content-Length",
     with_body("Transfer-Encoding: xchunked\r\nContent-Length: 2\r\n", "{}"), (400, CLOSED)),
    ("two Content-Lengths", with_body("Content-Length: 2\r\nContent-Length: 3\r\n", "{}x"), (400, CLOSED)),
    ("Content-Length: +3", with_body("Content-Length: +3\r\n", "{} "), (400, CLOSED)),
    ("body over the limit", with_body("Content-Length: 99999999\r\n"), (413, CLOSED)),
    ("Transfer-Encoding: xchunked", with_body("Transfer-Encoding: xchunked\r\n", "0\r\n\r\n"), (400, CLOSED)),
    ("Transfer-Encoding: identity", with_body("Transfer-Encoding: identity\r\n", "0\r\n\r\n"), (400, CLOSED)),
    ("Transfer-Encoding: chunked, identity", with_body("Transfer-Encoding: chunked, identity\r\n", "0\r\n\r\n"),
     (400, CLOSED)),
    ("chunked applied twice", with_body("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"),
     (400, CLOSED)),
    ("a coding before chunked", with_body("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"), (501, CLOSED)),
    ("Transfer-Encoding on HTTP/1.0",
     "POST /invoke/get_mapping HTTP/1.0\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     (400, CLOSED)),
    ("chunked body", with_body("Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"),
     {PAGE: (405, OPEN), CONTROL: (200, OPEN)}),
    ("no Host on HTTP/1.1", get(headers=""), (400, CLOSED)),
    ("two Host fields", get(headers="Host: {host}\r\nHost: {host}\r\n"), (400, CLOSED)),
    ("invalid Host", get(headers="Host: a b/c\r\n"), (400, CLOSED)),
    ("Host with user information", get(headers="Host: user@{host}\r\n"), (400, CLOSED)),
    ("empty Host", get(headers="Host:\r\n"), {PAGE: (200, OPEN), CONTROL: (403, OPEN)}),
    ("foreign Host", get(headers="Host: evil.example\r\n"), {PAGE: (200, OPEN), CONTROL: (403, OPEN)}),
    ("HTTP/1.0 without Host", get(version="HTTP/1.0", headers=""), {PAGE: (200, CLOSED), CONTROL: (403, CLOSED)}),
    ("absolute form", get("http://{host}/index.html"), (200, OPEN)),
    ("absolute form: its authority replaces Host", get("http://{host}/index.html", headers="Host: evil.example\r\n"),
     (200, OPEN)),
    ("absolute form for a foreign authority", get("http://evil.example/index.html"),
     {PAGE: (200, OPEN), CONTROL: (403, OPEN)}),
    ("absolute form without a path", get("http://{host}"), (200, OPEN)),
    ("absolute form, other scheme", get("https://{host}/index.html"), (400, CLOSED)),
    ("authority form", get("{host}"), (400, CLOSED)),
]


class Servers:
    """The real bridge with its page server started, and how to reach each server."""

    def __init__(self):
        self.bridge = Bridge()
        status, body = self.bridge.invoke("serve_start")
        assert status == 200, body
        self.ports = {PAGE: int(body), CONTROL: self.bridge.port}

    def connect(self, server):
        sock = socket.create_connection(("127.0.0.1", self.ports[server]), timeout=10)
        return sock, f"127.0.0.1:{self.ports[server]}"

    def stop(self):
        self.bridge.stop()


class HttpRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = Servers()

    @classmethod
    def tearDownClass(cls):
        cls.servers.stop()

    def test_table(self):
        for name, request, answers in ROWS:
            for server in (PAGE, CONTROL):
                expected = answers[server] if isinstance(answers, dict) else answers
                with self.subTest(name, server=server):
                    self.check(server, request, *expected)

    def check(self, server, request, status, connection):
        sock, host = self.servers.connect(server)
        with sock:
            sock.sendall(request.replace("{host}", host).encode())
            got, headers, _, rest = read_response(sock)
            self.assertEqual(got, status)
            self.assertIn("date", headers, "every answer carries Date")
            if connection == CLOSED:
                self.assertEqual(rest + until_closed(sock), b"", "nothing after the answer, then the end")
            else:
                # The next request on the same connection is read from where this one ended.
                self.assertEqual(rest, b"")
                sock.sendall(get().replace("{host}", host).encode())
                self.assertEqual(read_response(sock)[0], 200, "the connection stays usable")

    def test_smuggled_request_in_a_body_is_never_run(self):
        """A body the server did not read as a body would be read as the next
        request: on the control endpoint it would run a command."""
        command = json.dumps({"entries": [{"source": "7", "mapped": "SMUGGLED"}]})
        for coding in ("xchunked", "identity", "chunked, identity"):
            for server in (PAGE, CONTROL):
                with self.subTest(coding, server=server):
                    sock, host = self.servers.connect(server)
                    with sock:
                        smuggled = (f"POST /invoke/set_mapping HTTP/1.1\r\nHost: {host}\r\n"
                                    f"Content-Type: application/json\r\nContent-Length: {len(command)}\r\n\r\n{command}")
                        sock.sendall((f"GET /api/bridge HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: {coding}\r\n"
                                      f"\r\n{smuggled}").encode())
                        status, _, _, rest = read_response(sock)
                        rest += until_closed(sock)
                    mapping_status, mapping = self.servers.bridge.invoke("get_mapping")
                    self.assertEqual((mapping_status, json.loads(mapping)), (200, []), "the smuggled command ran")
                    self.assertEqual(status, 400)
                    self.assertEqual(rest, b"", "one answer, then the end")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
