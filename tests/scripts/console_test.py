#!/usr/bin/python3
"""What the console reads of the real parvolo-bridge: who is on the bus
(bus_clients), the allowed sites and their revocation, the cells of the
timing device through tbox-sim, and the outage history across a pulled
cable, the competition software leaving, an orderly stop and a crash. Every
answer has the members and JSON types of tests/support/contracts/console.json.

usage: console_test.py BIN_DIR
"""
import asyncio
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import websockets

import programs
from tbox import Sim

BIN_DIR = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PARVOLO_BIN_DIR", "build/debug")
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "support", "contracts", "console.json"), encoding="utf-8") as f:
    CONTRACT = json.load(f)


def json_type(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    return {float: "number", str: "string", list: "array", dict: "object"}[type(value)]


# Members that are null until there is something to say, beyond those the samples show null.
NULLABLE = {"device_health": {"path", "cameBackAs", "lastBytesMsAgo", "openMsAgo", "lastError"}}


def contract_errors(answer, samples, where, nullable=frozenset()):
    """How `answer` (an object) differs from the members and types of the sample objects."""
    if not isinstance(answer, dict):
        return [f"{where}: {json_type(answer)}, not an object"]
    errors = []
    members = set(samples[0])
    if set(answer) != members:
        errors.append(f"{where}: members {sorted(answer)}, expected {sorted(members)}")
    for member in members & set(answer):
        seen = [s[member] for s in samples]
        types = {json_type(v) for v in seen}
        # A member the samples only show as null holds a text when it has one.
        allowed = types | {"string"} if types == {"null"} else types
        if member in nullable:
            allowed = allowed | {"null"}
        value = answer[member]
        if json_type(value) not in allowed:
            errors.append(f"{where}.{member}: {json_type(value)}, expected one of {sorted(allowed)}")
        elif isinstance(value, list):
            items = [item for v in seen if isinstance(v, list) for item in v]
            for i, item in enumerate(value):
                errors += contract_errors(item, items, f"{where}.{member}[{i}]")
    return errors


class Bridge:
    """parvolo-bridge on its own ports and a state folder that can outlive it."""

    def __init__(self, state_dir, *options):
        self.state_dir = state_dir
        self.proc = subprocess.Popen(
            programs.command(BIN_DIR, "parvolo-bridge") + ["--control-port", "0", "--ws-port", "0", "--http-port", "0",
                                                           "--state-dir", state_dir, *options],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        m = re.fullmatch(r"control: http://127\.0\.0\.1:(\d+)/\n", self.proc.stdout.readline())
        if not m:
            self.proc.kill()
            raise RuntimeError("the bridge did not start")
        self.port = int(m.group(1))
        m = re.match(r"pages: http://127\.0\.0\.1:(\d+)/", self.proc.stdout.readline())
        self.http_port = int(m.group(1))
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/api/bridge", timeout=10) as r:
            self.ws_url = f"ws://127.0.0.1:{json.loads(r.read())['wsPort']}/"

    def invoke(self, name, args=None):
        """The answer, or {"error": text}."""
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/invoke/{name}",
                                     data=json.dumps(args or {}).encode(), method="POST")
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return {"error": json.loads(e.read())["error"]}

    def until(self, name, want, timeout=10):
        """Asks `name` until its answer satisfies `want`; that answer."""
        end = time.monotonic() + timeout
        while True:
            answer = self.invoke(name)
            if want(answer):
                return answer
            if time.monotonic() > end:
                raise AssertionError(f"{name} never got there: {answer}")
            time.sleep(0.05)

    def stop(self):
        programs.stop(self.proc, BIN_DIR, timeout=10)
        self.proc.stdout.close()
        return self.proc.returncode

    def crash(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.proc.stdout.close()


def now_ms():
    return int(time.time() * 1000)


def remote_of(ws):
    host, port = ws.local_address[:2]
    return f"{host}:{port}"


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.TemporaryDirectory()
        self.bridges = []

    def tearDown(self):
        for bridge in self.bridges:
            if bridge.proc.poll() is None:
                bridge.stop()
        self.state.cleanup()

    def bridge(self, *options):
        bridge = Bridge(self.state.name, *options)
        self.bridges.append(bridge)
        return bridge

    def assert_contract(self, command, answer):
        sample = CONTRACT[command]
        if isinstance(sample, list):
            self.assertIsInstance(answer, list, answer)
            errors = [e for i, item in enumerate(answer) for e in contract_errors(item, sample, f"{command}[{i}]")]
        else:
            errors = contract_errors(answer, [sample], command, NULLABLE.get(command, frozenset()))
        self.assertEqual(errors, [], answer)

    def test_bus_clients_kinds_counts_and_output(self):
        bridge = self.bridge("--allow-origin", "https://given.example")
        self.assertEqual(bridge.invoke("bus_clients"), [])

        async def scenario():
            before = now_ms()
            native = await websockets.connect(bridge.ws_url)
            window = await websockets.connect(bridge.ws_url, origin=f"http://127.0.0.1:{bridge.port}")
            page = await websockets.connect(bridge.ws_url, origin=f"http://localhost:{bridge.http_port}")
            site = await websockets.connect(bridge.ws_url, origin="https://given.example")
            after = now_ms()
            clients = [native, window, page, site]
            await native.send("hello")
            for ws in clients:
                self.assertEqual(await asyncio.wait_for(ws.recv(), 5), "hello")

            rows = await asyncio.to_thread(bridge.until, "bus_clients", lambda a: all(r["sent"] == 1 for r in a))
            self.assert_contract("bus_clients", rows)
            self.assertEqual([(r["kind"], r["origin"], r["remote"]) for r in rows], [
                ("native", None, remote_of(native)),
                ("window", f"http://127.0.0.1:{bridge.port}", remote_of(window)),
                ("page", f"http://localhost:{bridge.http_port}", remote_of(page)),
                ("site", "https://given.example", remote_of(site)),
            ])
            self.assertEqual([r["received"] for r in rows], [1, 0, 0, 0])
            self.assertEqual([r["sentOutput"] for r in rows], [False] * 4, "a text is no output")
            self.assertEqual({(r["lag"], r["lost"]) for r in rows}, {(0, 0)})
            self.assertEqual(len({r["id"] for r in rows}), 4)
            for r in rows:
                self.assertTrue(before - 1000 <= r["sinceMs"] <= after + 1000, r)

            # Only an output message names the competition software for certain.
            for text in ['{"type":"output"}', '{"type":"output","payload":{"rider":"R"}}']:
                await native.send(text)
                await asyncio.wait_for(page.recv(), 5)
            rows = await asyncio.to_thread(bridge.until, "bus_clients", lambda a: a[2]["sent"] == 3)
            self.assertEqual([r["sentOutput"] for r in rows], [True, False, False, False])
            self.assertEqual(rows[0]["received"], 3)

            # A page that left is no longer listed; the others keep their ids.
            ids = [r["id"] for r in rows]
            await page.close()
            rows = await asyncio.to_thread(bridge.until, "bus_clients", lambda a: len(a) == 3)
            self.assertEqual([r["id"] for r in rows], [ids[0], ids[1], ids[3]])
            for ws in clients:
                await ws.close()

        asyncio.run(scenario())

    def test_competition_software_outage_until_it_is_back_and_across_stops(self):
        bridge = self.bridge()
        self.assertEqual(bridge.invoke("outage_history"), [])

        async def connect_and_leave():
            ws = await websockets.connect(bridge.ws_url)
            remote = remote_of(ws)
            await ws.close()
            return remote

        async def scenario():
            # Only a native client leaving counts, and only the last one.
            page = await websockets.connect(bridge.ws_url, origin=f"http://localhost:{bridge.http_port}")
            await page.close()
            first = await websockets.connect(bridge.ws_url)
            second = await websockets.connect(bridge.ws_url)
            await first.close()
            await asyncio.sleep(0.3)
            self.assertEqual(bridge.invoke("outage_history"), [], "another one is still there")
            left = remote_of(second)
            await second.close()
            history = await asyncio.to_thread(bridge.until, "outage_history", lambda a: len(a) == 1)
            self.assert_contract("outage_history", history)
            self.assertEqual((history[0]["cause"], history[0]["endMs"], history[0]["detail"]),
                             ("competitionSoftware", None, left))
            back = await websockets.connect(bridge.ws_url)
            history = await asyncio.to_thread(bridge.until, "outage_history", lambda a: a[0]["endMs"] is not None)
            self.assertEqual(len(history), 1)
            self.assertGreaterEqual(history[0]["endMs"], history[0]["startMs"])
            self.assert_contract("outage_history", history)
            await back.close()
            await asyncio.to_thread(bridge.until, "outage_history", lambda a: len(a) == 2)

        asyncio.run(scenario())

        # An orderly stop ends what lasts at the stop.
        stop_from = now_ms()
        self.assertEqual(bridge.stop(), 0)
        stop_to = now_ms()
        bridge = self.bridge()
        history = bridge.invoke("outage_history")
        self.assertEqual(len(history), 2)
        self.assertTrue(stop_from <= history[0]["endMs"] <= stop_to, (stop_from, history[0], stop_to))

        # A crash leaves it open in the file: the next start ends it at its own time.
        remote = asyncio.run(connect_and_leave())
        bridge.until("outage_history", lambda a: len(a) == 3)
        bridge.crash()
        start_from = now_ms()
        bridge = self.bridge()
        start_to = now_ms()
        history = bridge.invoke("outage_history")
        self.assertEqual([o["detail"] for o in history][:1], [remote])
        self.assertTrue(start_from <= history[0]["endMs"] <= start_to, (start_from, history[0], start_to))
        self.assertEqual(len({o["id"] for o in history}), 3)

        self.assertIsNone(bridge.invoke("clear_outage_history"))
        self.assertEqual(bridge.invoke("outage_history"), [])

    def test_the_window_reports_its_bus_outages(self):
        bridge = self.bridge()
        now = now_ms()
        cases = [
            ("recorded", {"cause": "bus", "startMs": now - 3500, "endMs": now}, None),
            ("only the bus is told from outside", {"cause": "device", "startMs": now - 10, "endMs": now},
             "invalid args `cause` for command `record_outage`: only \"bus\" is recorded from outside, not \"device\""),
            ("ends before it starts", {"cause": "bus", "startMs": now, "endMs": now - 1},
             "invalid args `endMs` for command `record_outage`: an outage cannot end before it starts"),
            ("in the far future", {"cause": "bus", "startMs": now, "endMs": now + 24 * 3600 * 1000},
             "invalid args `endMs` for command `record_outage`: an outage cannot end in the future"),
            ("a negative time", {"cause": "bus", "startMs": -1, "endMs": now},
             "invalid args `startMs` for command `record_outage`: invalid value: integer `-1`, expected u64"),
            ("no end", {"cause": "bus", "startMs": now},
             "invalid args `endMs` for command `record_outage`: missing required key endMs"),
        ]
        for name, args, error in cases:
            with self.subTest(name):
                self.assertEqual(bridge.invoke("record_outage", args), {"error": error} if error else None)
        history = bridge.invoke("outage_history")
        self.assertEqual([(o["cause"], o["startMs"], o["endMs"], o["detail"]) for o in history],
                         [("bus", now - 3500, now, "")])
        self.assert_contract("outage_history", history)

    def test_allowed_sites_listed_and_revoked(self):
        bridge = self.bridge("--allow-origin", "https://given.example")
        self.assertIsNone(bridge.invoke("bus_allow_origin", {"origin": "https://site.example"}))
        allowed = bridge.invoke("allowed_origins")
        self.assert_contract("allowed_origins", allowed)
        self.assertEqual(allowed, [{"origin": "https://given.example", "saved": False},
                                   {"origin": "https://site.example", "saved": True}])

        async def scenario():
            site = await websockets.connect(bridge.ws_url, origin="https://site.example")
            other_tab = await websockets.connect(bridge.ws_url, origin="https://site.example:443")
            given = await websockets.connect(bridge.ws_url, origin="https://given.example")
            self.assertIsNone(await asyncio.to_thread(bridge.invoke, "revoke_origin",
                                                      {"origin": "HTTPS://Site.example/"}))
            for ws in (site, other_tab):
                await asyncio.wait_for(ws.wait_closed(), 5)
            await given.send("still here")
            self.assertEqual(await asyncio.wait_for(given.recv(), 5), "still here")
            with self.assertRaisesRegex(websockets.exceptions.InvalidHandshake, "403"):
                await websockets.connect(bridge.ws_url, origin="https://site.example")
            rows = await asyncio.to_thread(bridge.invoke, "bus_clients")
            self.assertEqual([r["origin"] for r in rows], ["https://given.example"])
            await given.close()

        asyncio.run(scenario())
        self.assertEqual(bridge.invoke("allowed_origins"), [{"origin": "https://given.example", "saved": False}])
        with open(os.path.join(self.state.name, "allowed_origins.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), [])

        cases = [
            ("given on the command line", {"origin": "https://given.example"},
             "allowed on the command line (--allow-origin), not revocable here: https://given.example"),
            ("no longer allowed", {"origin": "https://site.example"}, "not an allowed origin: https://site.example"),
            ("not an origin", {"origin": "site.example"}, "not a web origin: site.example"),
            ("no origin", {}, "invalid args `origin` for command `revoke_origin`: missing required key origin"),
        ]
        for name, args, error in cases:
            with self.subTest(name):
                self.assertEqual(bridge.invoke("revoke_origin", args), {"error": error})

    def test_cells_and_a_pulled_cable_through_the_simulator(self):
        with tempfile.TemporaryDirectory() as tmp:
            link = os.path.join(tmp, "tbox")
            sim = Sim(BIN_DIR, link, "--no-announce")
            try:
                sim.line("link ")
                bridge = self.bridge("--also-list", link)
                self.cells_and_outage(bridge, sim, link)
            finally:
                sim.close()

    def cells_and_outage(self, bridge, sim, link):
        self.assertIsNone(bridge.invoke("start_connector", {"port": link}))
        health = bridge.invoke("device_health")
        self.assertEqual(health["cells"], [])
        self.assert_contract("device_health", health)

        def impulse(channel):
            # Sent once the bridge holds the port: a pseudo-terminal without a host drops it.
            end = time.monotonic() + 10
            while not sim.impulse(channel):
                self.assertLess(time.monotonic(), end, "the simulator never had a host")
                time.sleep(0.05)

        def cells():
            return [{k: v for k, v in c.items() if k != "msAgo"} for c in bridge.invoke("device_health")["cells"]]

        sim.set_cell(3, 4, usb=True, charging=True, rssi=-91)
        impulse(3)
        bridge.until("device_health", lambda h: len(h["cells"]) == 1)
        health = bridge.invoke("device_health")
        self.assert_contract("device_health", health)
        self.assertGreaterEqual(health["cells"][0]["msAgo"], 0)
        self.assertEqual(cells(), [{"channel": 3, "level": 4, "usbPower": True, "charging": True, "rssi": -91}])

        sim.set_cell(3, 2, rssi=-100)
        impulse(3)
        impulse(1)  # the simulator's own cell: level 10 on USB power, signal -60
        bridge.until("device_health", lambda h: len(h["cells"]) == 2 and h["cells"][1]["level"] == 2)
        self.assertEqual(cells(), [{"channel": 1, "level": 10, "usbPower": True, "charging": False, "rssi": -60},
                                   {"channel": 3, "level": 2, "usbPower": False, "charging": False, "rssi": -100}])

        # The cable pulled and plugged back: one device outage, the cells kept.
        sim.send("unplug")
        sim.line("unplugged")
        history = bridge.until("outage_history", lambda a: len(a) == 1)
        self.assertEqual((history[0]["cause"], history[0]["endMs"]), ("device", None))
        self.assertNotEqual(history[0]["detail"], "")
        self.assertEqual(bridge.invoke("device_health")["state"], "reconnecting")
        self.assertEqual(len(cells()), 2)
        sim.send("replug")
        sim.line("link ")
        history = bridge.until("outage_history", lambda a: a[0]["endMs"] is not None)
        self.assertEqual([o["cause"] for o in history], ["device"])
        self.assert_contract("outage_history", history)
        self.assertEqual(len(cells()), 2)

        # A stop during an outage ends it; a new run knows no cell.
        sim.send("unplug")
        sim.line("unplugged")
        bridge.until("outage_history", lambda a: len(a) == 2)
        self.assertIsNone(bridge.invoke("stop_connector"))
        self.assertIsNotNone(bridge.invoke("outage_history")[0]["endMs"])
        sim.send("replug")
        sim.line("link ")
        self.assertIsNone(bridge.invoke("start_connector", {"port": link}))
        self.assertEqual(bridge.invoke("device_health")["cells"], [])
        self.assertIsNone(bridge.invoke("stop_connector"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
