#!/usr/bin/python3
"""Places that idle and slow connections cannot take, on the real
parvolo-bridge: the control endpoint with every place held by an idle
keep-alive connection, the page server flooded by slow clients from one
address while another address loads a page, and the bus's cap after a flood
of the page server.

The other address lives in a network namespace made here (as root); without
one, the test says so and uses a second loopback address, 127.0.0.2.

usage: http_places_test.py BIN_DIR
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest

from bus_guard_test import UPGRADE, Bridge, read_log, wait_for
from raw_http import read_response, until_closed

CONTROL_PLACES = 16


def keep_alive_request(port, target="/api/bridge"):
    return f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()


def still_open(sock):
    """True when the server has neither closed the connection nor sent anything."""
    sock.setblocking(False)
    try:
        sock.recv(1)
        return False
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        sock.setblocking(True)


def begin_request(sock, port, target="/index.html"):
    """Leaves `sock` in the middle of a request, as the server sees it: a whole
    request and the start of the next in one send; once the first is answered,
    the server has read the second's beginning and waits for the rest of its
    headers. The first answer's status is returned (503: refused at once)."""
    head = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    sock.sendall(f"{head}\r\n{head}".encode())
    return read_response(sock)[0]


def slow_client(port, source="127.0.0.1"):
    """A client that began a request and sends the rest of its headers too slowly to matter."""
    s = socket.socket()
    s.settimeout(20)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s, begin_request(s, port)


def refused_at_once(sock):
    """True when the server answered 503 with Retry-After without waiting for the request."""
    status, headers, _, _ = read_response(sock)
    return status == 503 and "retry-after" in headers


class OtherAddress:
    """A page load from another computer: curl in a network namespace joined to
    this one by a veth pair, or, where namespaces cannot be made, a socket
    bound to 127.0.0.2."""

    def __init__(self):
        tag = os.getpid() % 10000
        self.ns, self.host_if = f"pvplaces{tag}", f"pvh{tag}"
        subnet = f"10.213.{tag % 250}"
        self.server_ip, self.client_ip = f"{subnet}.1", f"{subnet}.2"
        steps = [
            ["ip", "netns", "add", self.ns],
            ["ip", "link", "add", self.host_if, "type", "veth", "peer", "name", "eth0", "netns", self.ns],
            ["ip", "addr", "add", f"{self.server_ip}/30", "dev", self.host_if],
            ["ip", "link", "set", self.host_if, "up"],
            ["ip", "netns", "exec", self.ns, "ip", "addr", "add", f"{self.client_ip}/30", "dev", "eth0"],
            ["ip", "netns", "exec", self.ns, "ip", "link", "set", "eth0", "up"],
        ]
        self.namespace = True
        for step in steps:
            if subprocess.run(step, capture_output=True).returncode != 0:
                self.close()
                self.namespace = False
                print("no network namespace here: the other address is 127.0.0.2", file=sys.stderr)
                break

    def page_status(self, port):
        if self.namespace:
            out = subprocess.run(["ip", "netns", "exec", self.ns, "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                  "--max-time", "20", f"http://{self.server_ip}:{port}/index.html"],
                                 capture_output=True, text=True)
            return int(out.stdout or 0)
        with socket.socket() as s:
            s.settimeout(20)
            s.bind(("127.0.0.2", 0))
            s.connect(("127.0.0.1", port))
            s.sendall(keep_alive_request(port, "/index.html"))
            return read_response(s)[0]

    def close(self):
        subprocess.run(["ip", "link", "del", self.host_if], capture_output=True)
        subprocess.run(["ip", "netns", "del", self.ns], capture_output=True)


class Places(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.sockets = []

    def tearDown(self):
        for s in self.sockets:
            s.close()
        self.tmp.cleanup()

    def connect(self, port, source="127.0.0.1"):
        s = socket.socket()
        s.settimeout(20)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        self.sockets.append(s)
        return s

    def test_idle_keep_alive_connections_give_their_places_to_a_command(self):
        bridge = Bridge(state_dir=self.tmp.name)
        try:
            port = bridge.control_port
            # Every place held by a request in progress: those are never closed
            # to make room, so a newcomer is told 503 at once.
            held = [self.connect(port) for _ in range(CONTROL_PLACES)]
            for s in held:
                self.assertEqual(begin_request(s, port, "/api/bridge"), 200)
            self.assertTrue(refused_at_once(self.connect(port)))
            # Each request ends, its connection kept alive and idle, the first one first.
            for s in held:
                s.sendall(b"\r\n")
                self.assertEqual(read_response(s)[0], 200, "a request in progress was kept")

            command = self.connect(port)
            command.sendall(f"POST /invoke/get_mapping HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                            "Content-Length: 2\r\n\r\n{}".encode())
            self.assertEqual(read_response(command)[:3:2], (200, b"[]"), "a command gets a place at once")
            self.assertEqual(until_closed(held[0]), b"", "the connection idle for longest made room")
            self.assertTrue(all(still_open(s) for s in held[1:]), "only that one")
        finally:
            bridge.stop()

    def test_slow_clients_from_one_address_leave_the_pages_to_others(self):
        other = OtherAddress()
        bridge = Bridge(state_dir=self.tmp.name)
        try:
            page_port = bridge.invoke("serve_start")
            self.assertIsInstance(page_port, int)
            statuses = []
            for _ in range(300):
                s, status = slow_client(page_port)
                self.sockets.append(s)
                statuses.append(status)
            self.assertEqual(set(statuses), {200, 503})
            self.assertEqual(statuses[-1], 503, "beyond its share, one address is told 503 at once")
            self.assertEqual(other.page_status(page_port), 200, "another address loads the page")
        finally:
            bridge.stop()
            other.close()

    def test_a_page_server_flood_leaves_the_bus_its_cap(self):
        bridge = Bridge(state_dir=self.tmp.name, limit=512)
        try:
            self.assertTrue(wait_for(lambda: "bus: au plus" in read_log(bridge)))
            promised = int(re.search(r"bus: au plus (\d+) clients", read_log(bridge)).group(1))
            page_port = bridge.invoke("serve_start")
            self.assertIsInstance(page_port, int)
            # Slow clients from many addresses, so that every place of the page server is taken.
            for i in range(300):
                self.sockets.append(slow_client(page_port, f"127.0.1.{1 + i % 60}")[0])
            probe, status = slow_client(page_port, "127.0.2.1")
            self.sockets.append(probe)
            self.assertEqual(status, 503, "the page server is full")

            def bus_client():
                s = self.connect(bridge.ws_port)
                s.sendall(UPGRADE.encode() + b"\r\n")
                return read_response(s)[0]

            statuses = [bus_client() for _ in range(promised)]
            self.assertEqual(statuses.count(101), promised, "every bus client promised at start gets in")
            self.assertEqual(bus_client(), 503, "and no more")
        finally:
            bridge.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
