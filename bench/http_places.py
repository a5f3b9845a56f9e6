#!/usr/bin/python3
"""Places of the control endpoint and the page server under idle keep-alive
connections and slow clients, for two builds of parvolo-bridge in the same
run (e.g. main's and a branch's), one row each:

  control   16 idle keep-alive connections to the control endpoint, then a
            command: its status and how long it took
  idle      256 idle keep-alive connections to the page server from this
            address, then 20 page loads from another address: how many served
  slow      300 slow clients (a request begun, never finished) from this
            address, then 20 page loads from another address: how many served
  bus       under a descriptor limit of 1024, 1,100 slow clients on the page
            server from 60 loopback addresses, then bus clients until one is
            refused: the bus's cap promised at start and the clients it took

The other address is a network namespace made here (needs root), joined by a
veth pair; without one, 127.0.0.2.

usage: bench/http_places.py BEFORE_BIN_DIR AFTER_BIN_DIR
"""
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from benchkit import UPGRADE, free_port

PROBES = 20


def read_status(sock):
    """Status of one response, reading its body by Content-Length; None when closed first."""
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
    except (ConnectionResetError, socket.timeout):
        return None
    head, rest = data.split(b"\r\n\r\n", 1)
    m = re.search(rb"\r\ncontent-length: *(\d+)", head, re.I)
    length = int(m.group(1)) if m else 0
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return int(head.split(b" ")[1])


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.settimeout(20)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def request(port, target):
    return f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()


def slow_client(port, source="127.0.0.1"):
    """A request answered and the next one begun in the same send: the server
    waits for the rest of its headers."""
    s = connect(port, source)
    head = f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    s.sendall(f"{head}\r\n{head}".encode())
    read_status(s)
    return s


class OtherAddress:
    def __init__(self):
        tag = os.getpid() % 10000
        self.ns, self.host_if = f"pvbench{tag}", f"pvb{tag}"
        self.server_ip, self.client_ip = f"10.214.{tag % 250}.1", f"10.214.{tag % 250}.2"
        steps = [["ip", "netns", "add", self.ns],
                 ["ip", "link", "add", self.host_if, "type", "veth", "peer", "name", "eth0", "netns", self.ns],
                 ["ip", "addr", "add", f"{self.server_ip}/30", "dev", self.host_if],
                 ["ip", "link", "set", self.host_if, "up"],
                 ["ip", "netns", "exec", self.ns, "ip", "addr", "add", f"{self.client_ip}/30", "dev", "eth0"],
                 ["ip", "netns", "exec", self.ns, "ip", "link", "set", "eth0", "up"]]
        self.namespace = all(subprocess.run(s, capture_output=True).returncode == 0 for s in steps)
        if not self.namespace:
            self.close()
        self.name = f"{self.client_ip} (network namespace)" if self.namespace else "127.0.0.2"

    def served(self, port):
        """How many of PROBES page loads from the other address got 200."""
        if self.namespace:
            script = (f"for i in $(seq {PROBES}); do curl -s -o /dev/null -w '%{{http_code}}\\n' --max-time 10 "
                      f"http://{self.server_ip}:{port}/index.html; done")
            out = subprocess.run(["ip", "netns", "exec", self.ns, "sh", "-c", script], capture_output=True, text=True)
            return out.stdout.split().count("200")
        served = 0
        for _ in range(PROBES):
            with connect(port, "127.0.0.2") as s:
                s.sendall(request(port, "/index.html"))
                served += read_status(s) == 200
        return served

    def close(self):
        subprocess.run(["ip", "link", "del", self.host_if], capture_output=True)
        subprocess.run(["ip", "netns", "del", self.ns], capture_output=True)


class Bridge:
    def __init__(self, bin_dir, limit=None):
        self.home = tempfile.TemporaryDirectory()
        program = os.path.join(self.home.name, "parvolo-bridge")
        shutil.copy2(os.path.join(bin_dir, "parvolo-bridge"), program)
        os.symlink(os.path.abspath(os.path.join(bin_dir, "dist")), os.path.join(self.home.name, "dist"))
        self.control, self.ws = free_port(), free_port()

        def preexec():
            if limit:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        self.proc = subprocess.Popen([program, "--control-port", str(self.control), "--ws-port", str(self.ws),
                                      "--http-port", "0", "--state-dir", os.path.join(self.home.name, "state")],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, preexec_fn=preexec)
        assert self.proc.stdout.readline().startswith("control: ")

    def invoke(self, name):
        with connect(self.control) as s:
            s.sendall(f"POST /invoke/{name} HTTP/1.1\r\nHost: 127.0.0.1:{self.control}\r\n"
                      "Content-Length: 2\r\nConnection: close\r\n\r\n{}".encode())
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        return int(data.split(b" ")[1]), data.split(b"\r\n\r\n", 1)[1].decode()

    def promised_bus_cap(self):
        log = os.path.join(self.home.name, "logs", "fichierlog.txt.log")
        with open(log, encoding="utf-8") as f:
            return int(re.search(r"bus: au plus (\d+) clients", f.read()).group(1))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.home.cleanup()


def row_control(bin_dir, other):
    bridge = Bridge(bin_dir)
    held = []
    try:
        for _ in range(16):
            s = connect(bridge.control)
            s.sendall(request(bridge.control, "/api/bridge"))
            read_status(s)
            held.append(s)
        start = time.monotonic()
        status, _ = bridge.invoke("get_mapping")
        return f"command → {status} in {1000 * (time.monotonic() - start):.0f} ms"
    finally:
        for s in held:
            s.close()
        bridge.stop()


def row_pages(bin_dir, other, clients, open_client):
    bridge = Bridge(bin_dir)
    held = []
    try:
        port = int(bridge.invoke("serve_start")[1])
        for _ in range(clients):
            held.append(open_client(port))
        return f"{other.served(port)}/{PROBES} page loads served from {other.name}"
    finally:
        for s in held:
            s.close()
        bridge.stop()


def idle_keep_alive(port):
    s = connect(port)
    s.sendall(request(port, "/index.html"))
    read_status(s)
    return s


def row_bus(bin_dir, other):
    bridge = Bridge(bin_dir, limit=1024)
    held = []
    try:
        port = int(bridge.invoke("serve_start")[1])
        for i in range(1100):
            held.append(slow_client(port, f"127.0.1.{1 + i % 60}"))
        promised = bridge.promised_bus_cap()
        admitted = 0
        while admitted <= promised:
            s = connect(bridge.ws)
            held.append(s)
            s.sendall(UPGRADE.encode())
            if read_status(s) != 101:
                break
            admitted += 1
        return f"bus cap promised at start {promised}, bus clients taken after the flood {admitted}"
    finally:
        for s in held:
            s.close()
        bridge.stop()


def main():
    before, after = sys.argv[1], sys.argv[2]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    other = OtherAddress()
    rows = [
        ("control: 16 idle keep-alive, then a command", row_control),
        ("pages: 256 idle keep-alive from one address", lambda b, o: row_pages(b, o, 256, idle_keep_alive)),
        ("pages: 300 slow clients from one address", lambda b, o: row_pages(b, o, 300, slow_client)),
        ("bus: 1,100 slow clients on the page server", row_bus),
    ]
    try:
        for name, row in rows:
            print(name)
            for label, bin_dir in (("before", before), ("after", after)):
                print(f"  {label:6} {row(bin_dir, other)}", flush=True)
    finally:
        other.close()


if __name__ == "__main__":
    main()
