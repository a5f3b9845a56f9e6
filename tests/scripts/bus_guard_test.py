#!/usr/bin/python3
"""The real parvolo-bridge under attack and overload, seen from outside: which
pages may join the bus, a connection flood under a low descriptor limit, the
line mapping across kill -9, the bind error in the log file.

usage: bus_guard_test.py BIN_DIR
"""
import asyncio
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

import websockets

from tbox import Sim

BIN_DIR = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PARVOLO_BIN_DIR", "build/debug")
UPGRADE = ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def venue_address():
    """This computer's address on its main network, as a browser elsewhere would use it."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("10.255.255.255", 1))  # no packet is sent
            address = s.getsockname()[0]
            return None if address.startswith("127.") else address
    except OSError:
        return None


def handshake_status(port, origin=None, timeout=5):
    """Status line of a WebSocket opening handshake, or None when the server closed first."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall((UPGRADE + (f"Origin: {origin}\r\n" if origin else "") + "\r\n").encode())
        data = b""
        try:
            while b"\r\n" not in data:
                chunk = s.recv(1024)
                if not chunk:
                    break
                data += chunk
        except ConnectionResetError:
            pass
        return data.split(b"\r\n", 1)[0].decode() if b"\r\n" in data else None


class Bridge:
    """A bridge run from a folder of its own, so that its log folder (beside the
    program) is its own: other tests' bridges neither mix lines into it nor
    start a new file under it."""

    def __init__(self, *extra, state_dir, limit=None, ws_port=None, http_port=0):
        self.ws_port, self.control_port = ws_port or free_port(), free_port()
        self.home = tempfile.TemporaryDirectory()
        program = os.path.join(self.home.name, "parvolo-bridge")
        try:
            os.link(os.path.join(BIN_DIR, "parvolo-bridge"), program)
        except OSError:
            shutil.copy2(os.path.join(BIN_DIR, "parvolo-bridge"), program)
        os.symlink(os.path.abspath(os.path.join(BIN_DIR, "dist")), os.path.join(self.home.name, "dist"))
        self.log_dir = os.path.join(self.home.name, "logs")
        preexec = None
        if limit is not None:
            def preexec():
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        self.proc = subprocess.Popen(
            [program, "--control-port", str(self.control_port), "--ws-port",
             str(self.ws_port), "--http-port", str(http_port), "--state-dir", state_dir, *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=preexec)
        line = self.proc.stdout.readline()
        if not line.startswith("control: "):
            self.proc.kill()
            self.home.cleanup()
            raise RuntimeError(f"unexpected first line {line!r}: {self.proc.stderr.read()}")

    def pages(self):
        """The page server's port and whether other computers reach it, from
        the line after the control line (both are out before the bridge serves)."""
        line = []
        reader = threading.Thread(target=lambda: line.append(self.proc.stdout.readline()), daemon=True)
        reader.start()
        reader.join(10)
        m = re.fullmatch(r"pages: http://127\.0\.0\.1:(\d+)/ \((.*)\)\n", line[0] if line else "")
        assert m, f"no pages line: {line}"
        return int(m.group(1)), m.group(2).startswith("also on")

    def invoke(self, name, args=None, timeout=10):
        req = urllib.request.Request(f"http://127.0.0.1:{self.control_port}/invoke/{name}",
                                     data=json.dumps(args or {}).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return {"error": json.loads(e.read())["error"]}

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.home.cleanup()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.home.cleanup()


def read_log(bridge):
    with open(os.path.join(bridge.log_dir, "fichierlog.txt.log"), encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_for(cond, limit=5.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.02)
    return cond()


class OriginPolicy(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_handshake_table(self):
        default = Bridge(state_dir=self.tmp.name)
        given = Bridge("--allow-origin", "https://Scores.Example/", state_dir=self.tmp.name)
        anything = Bridge("--allow-any-origin", state_dir=self.tmp.name)
        try:
            page_port = default.invoke("serve_start")
            self.assertIsInstance(page_port, int)
            c = default.control_port
            cases = [
                ("no Origin (native client)", default, None, "101"),
                ("bridge page by address", default, f"http://127.0.0.1:{c}", "101"),
                ("bridge page by name", default, f"http://localhost:{c}", "101"),
                ("static server page on loopback", default, f"http://127.0.0.1:{page_port}", "101"),
                ("desktop window", default, "parvolo://localhost", "101"),
                ("foreign site", default, "https://evil.example", "403"),
                ("desktop scheme from elsewhere", default, "parvolo://evil.example", "403"),
                ("opaque origin", default, "null", "403"),
                ("--allow-origin site", given, "https://scores.example", "101"),
                ("--allow-origin: other site", given, "https://evil.example", "403"),
                ("--allow-any-origin", anything, "https://evil.example", "101"),
            ]
            venue = venue_address()
            if venue:
                cases += [("static server page from the venue network", default, f"http://{venue}:{page_port}", "101"),
                          ("this computer, port of no page", default, f"http://{venue}:1", "403")]
            for name, bridge, origin, status in cases:
                with self.subTest(name):
                    line = handshake_status(bridge.ws_port, origin)
                    self.assertIsNotNone(line)
                    self.assertEqual(line.split(" ")[1], status, line)
        finally:
            for b in (default, given, anything):
                b.stop()

    def test_refused_origin_is_listed_logged_once_and_allowed_for_good(self):
        bridge = Bridge(state_dir=self.tmp.name)
        origin = f"https://evil-{os.getpid()}-{time.monotonic_ns()}.example"
        try:
            for _ in range(3):
                self.assertEqual(handshake_status(bridge.ws_port, origin).split(" ")[1], "403")
            refused = bridge.invoke("bus_refused_origins")
            self.assertEqual([(r["origin"], r["count"]) for r in refused], [(origin, 3)])
            self.assertTrue(wait_for(lambda: origin in read_log(bridge)))
            self.assertEqual(read_log(bridge).count(f"l'origine {origin}"), 1, "one warning per origin")

            self.assertIsNone(bridge.invoke("bus_allow_origin", {"origin": origin}))
            self.assertEqual(handshake_status(bridge.ws_port, origin).split(" ")[1], "101")
            self.assertEqual(bridge.invoke("bus_refused_origins"), [])
            self.assertIn("error", bridge.invoke("bus_allow_origin", {"origin": "not an origin"}))
        finally:
            bridge.stop()
        restarted = Bridge(state_dir=self.tmp.name)
        try:
            self.assertEqual(handshake_status(restarted.ws_port, origin).split(" ")[1], "101",
                             "the operator's allow-list is saved")
        finally:
            restarted.stop()


def health(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/health", timeout=10) as r:
        return r.read().decode()


def own_page_hosts():
    """Hosts by which browsers reach this computer's pages: loopback, its
    network address, its name."""
    hosts = ["127.0.0.1", socket.gethostname().lower()]
    venue = venue_address()
    return hosts + [venue] if venue else hosts


class PagesFromTheStart(unittest.TestCase):
    """The pages for the public are served without anyone opening the
    control page, and they join the bus as the bridge's own from its start."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def assert_own_pages(self, bridge, port):
        for host in own_page_hosts():
            with self.subTest(host=host, port=port):
                self.assertEqual(handshake_status(bridge.ws_port, f"http://{host}:{port}").split(" ")[1], "101")
        self.assertEqual(handshake_status(bridge.ws_port, "https://evil.example").split(" ")[1], "403")
        self.assertEqual([r["origin"] for r in bridge.invoke("bus_refused_origins")], ["https://evil.example"],
                         "the bridge's own pages are not listed as refused")

    def test_fixed_port_served_at_start_and_its_pages_accepted_after_a_restart(self):
        fixed = free_port()
        for run in ("first start", "restart"):
            with self.subTest(run):
                bridge = Bridge(state_dir=self.tmp.name, http_port=fixed)
                try:
                    self.assertEqual(bridge.pages(), (fixed, True))
                    self.assertEqual(health(fixed), "ok", "no serve_start was called")
                    self.assert_own_pages(bridge, fixed)
                    self.assertEqual(bridge.invoke("serve_start"), fixed, "the window finds the same server")
                finally:
                    bridge.stop()

    def test_fixed_port_taken_falls_back_and_those_pages_are_accepted(self):
        with socket.socket() as holder:
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 0)
            holder.bind(("0.0.0.0", 0))
            holder.listen()
            taken = holder.getsockname()[1]
            bridge = Bridge(state_dir=self.tmp.name, http_port=taken)
            try:
                port, lan = bridge.pages()
                self.assertNotEqual(port, taken)
                self.assertFalse(lan)
                self.assertEqual(health(port), "ok")
                self.assert_own_pages(bridge, port)
            finally:
                bridge.stop()


class StateSurvives(unittest.TestCase):
    def test_mapping_is_back_after_kill_9(self):
        with tempfile.TemporaryDirectory() as tmp:
            bridge = Bridge(state_dir=tmp)
            mapping = [{"source": "1", "mapped": "START"}, {"source": "2", "mapped": "FINISH"}]
            self.assertIsNone(bridge.invoke("set_mapping", {"entries": mapping}))
            bridge.kill()
            restarted = Bridge(state_dir=tmp)
            try:
                got = sorted(restarted.invoke("get_mapping"), key=lambda e: e["source"])
                self.assertEqual(got, mapping)
                self.assertEqual(os.listdir(tmp), ["line_mapping.json"], "no temporary file is left")
            finally:
                restarted.stop()

    def test_bind_error_of_the_bus_reaches_the_log_file(self):
        with tempfile.TemporaryDirectory() as tmp, socket.socket() as holder:
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 0)
            holder.bind(("0.0.0.0", 0))
            holder.listen()
            taken = holder.getsockname()[1]
            # The rest of the bridge runs (Bridge waits for its control line).
            bridge = Bridge(state_dir=tmp, ws_port=taken)
            try:
                self.assertTrue(wait_for(lambda: f"failed to bind to address 0.0.0.0:{taken}" in read_log(bridge)))
            finally:
                bridge.stop()


class RawBusClient:
    """A WebSocket client on a plain socket and a thread: it keeps up with 100
    texts a second even on a starved machine, where an asyncio client may not
    (and would then lose texts to lag). Collects pulses, answers pings."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.sock.sendall((UPGRADE + "\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        assert head.startswith(b"HTTP/1.1 101"), head
        self.sock.settimeout(None)
        self.pulses = []
        self.texts = 0
        self.lock = threading.Lock()
        threading.Thread(target=self.run, daemon=True).start()

    def read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def run(self):
        try:
            while True:
                b0, b1 = self.read(2)
                size = b1 & 0x7F
                if size == 126:
                    size = int.from_bytes(self.read(2), "big")
                elif size == 127:
                    size = int.from_bytes(self.read(8), "big")
                payload = self.read(size)
                opcode = b0 & 0x0F
                if opcode == 0x9:  # ping: answer with a masked pong
                    self.sock.sendall(bytes([0x8A, 0x80 | len(payload), 0, 0, 0, 0]) + payload)
                elif opcode == 0x1:
                    with self.lock:
                        self.texts += 1
                        if payload.startswith(b'{"type":"pulse"'):
                            self.pulses.append(json.loads(payload)["payload"])
                elif opcode == 0x8:
                    return
        except (EOFError, OSError):
            return

    def pulse_list(self):
        with self.lock:
            return list(self.pulses)

    def close(self):
        self.sock.close()


class Flood(unittest.TestCase):
    LIMIT = 256
    FLOOD = 600
    IMPULSES = 40

    def test_flood_beyond_the_cap_under_a_low_descriptor_limit(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        with tempfile.TemporaryDirectory() as tmp:
            link = os.path.join(tmp, "tbox")
            sim = Sim(BIN_DIR, link)
            sim.line("link ")
            bridge = Bridge("--also-list", link, state_dir=os.path.join(tmp, "state"), limit=self.LIMIT)
            flood = []
            try:
                self.assertIsNone(bridge.invoke("start_connector", {"port": link}))
                sim.drain()
                asyncio.run(self.scenario(bridge, sim, flood))
            finally:
                for s in flood:
                    s.close()
                bridge.stop()
                sim.close()

    async def scenario(self, bridge, sim, flood):
        normal = RawBusClient(bridge.ws_port)
        try:
            await self.flood_then_impulses(bridge, sim, flood, normal)
        finally:
            normal.close()

    async def flood_then_impulses(self, bridge, sim, flood, normal):
        # Half the flood opens a WebSocket and never reads; the other half never sends a request.
        for i in range(self.FLOOD):
            s = socket.socket()
            s.settimeout(20)
            try:
                s.connect(("127.0.0.1", bridge.ws_port))
            except OSError:
                s.close()
                continue
            flood.append(s)
            if i % 2 == 0:
                s.sendall((UPGRADE + "\r\n").encode())

        def answers():
            # Generous deadlines: a debug build on a busy machine, not a speed test.
            return bridge.invoke("get_mapping", timeout=20) == []

        self.assertTrue(await asyncio.to_thread(answers), "the control endpoint answers during the flood")
        # Beyond the cap a new client is told so at once, not left hanging.
        late = await asyncio.to_thread(handshake_status, bridge.ws_port, None, 20)
        self.assertIn(late, (None, "HTTP/1.1 503 Service Unavailable"))

        # One impulse at a time, each a little after the previous pulse arrived:
        # a pulse can arrive within the millisecond of its impulse, and the event
        # log keeps one of two equal pulses.
        end = time.monotonic() + 60
        for i in range(self.IMPULSES):
            sim.send("impulse 3 2")
            while len(normal.pulse_list()) <= i and time.monotonic() < end:
                await asyncio.sleep(0.001)
            await asyncio.sleep(0.002)
        pulses = normal.pulse_list()
        self.assertEqual([p["resends"] for p in pulses], [str(i) for i in range(1, self.IMPULSES + 1)],
                         "the normal client got every pulse, once, in order")

        def recorded():
            rows = [e["payload"] for e in bridge.invoke("get_event_log") if e["type"] == "PulseRow"]
            return [r["timeTicks"] for r in rows if r["node"] == "3"]

        expected = [p["timeTicks"] for p in pulses]
        end = time.monotonic() + 20
        ticks = await asyncio.to_thread(recorded)
        while ticks != expected and time.monotonic() < end:
            await asyncio.sleep(0.1)
            ticks = await asyncio.to_thread(recorded)
        self.assertEqual(ticks, expected, "every impulse is in the event log")
        path = os.path.join(bridge.log_dir, "event_log.jsonl")

        def in_file():
            with open(path, encoding="utf-8") as f:
                written = {json.loads(line)["payload"]["timeTicks"] for line in f if line.strip()}
            return all(t in written for t in ticks)

        self.assertTrue(wait_for(in_file, 20), "every impulse reached the event log file")
        self.assertTrue(await asyncio.to_thread(answers), "the control endpoint still answers")
        self.assertIn("plafond atteint", read_log(bridge))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
