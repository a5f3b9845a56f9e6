#!/usr/bin/python3
"""The real parvolo-bridge seen from outside: the control endpoint over HTTP and
the bus through an independent WebSocket client (python3-websockets)."""
import asyncio
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import websockets

import programs

BIN_DIR = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PARVOLO_BIN_DIR", "build/debug")


class Bridge:
    def __init__(self):
        # Its own state folder: a mapping set here must not reach other tests.
        self.state = tempfile.TemporaryDirectory()
        self.proc = subprocess.Popen(
            programs.command(BIN_DIR, "parvolo-bridge") + ["--control-port", "0", "--ws-port", "0", "--http-port", "0",
                                                           "--state-dir", self.state.name],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.fullmatch(r"control: http://127\.0\.0\.1:(\d+)/\n", line)
        if not m:
            self.proc.kill()
            raise RuntimeError(f"unexpected first line {line!r}: {self.proc.stderr.read()}")
        self.port = int(m.group(1))
        status, body = self.request("GET", "/api/bridge")
        assert status == 200, body
        self.ws_port = json.loads(body)["wsPort"]

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request(method, path, body=body, headers=headers or {})
        res = conn.getresponse()
        data = res.read().decode()
        conn.close()
        return res.status, data

    def invoke(self, name, args=None, headers=None):
        body = "" if args is None else json.dumps(args)
        return self.request("POST", f"/invoke/{name}", body, headers)

    def stop(self):
        programs.stop(self.proc, BIN_DIR, timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.state.cleanup()
        return self.proc.returncode


class ControlEndpoint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge()

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

    def test_answers(self):
        cases = [
            ("result of a command", "set_mapping", {"entries": [{"source": " 1 ", "mapped": "A"}]}, 200, None),
            ("list result", "get_mapping", None, 200, [{"source": "1", "mapped": "A"}]),
            ("unknown command", "get_Mapping", None, 400, {"error": "Command get_Mapping not found"}),
            ("invalid args", "set_mapping", {"entries": 3}, 400,
             {"error": "invalid args `entries` for command `set_mapping`: invalid type: integer `3`, expected a sequence"}),
        ]
        for name, command, args, status, answer in cases:
            with self.subTest(name):
                got_status, body = self.bridge.invoke(command, args)
                self.assertEqual(got_status, status, body)
                self.assertEqual(json.loads(body), answer)

    def test_refuses_foreign_hosts_and_origins(self):
        port = self.bridge.port
        cases = [
            ("foreign origin", {"Origin": "http://evil.example"}, 403),
            ("origin on another port", {"Origin": f"http://127.0.0.1:{port + 1}"}, 403),
            ("foreign host (DNS rebinding)", {"Host": f"evil.example:{port}"}, 403),
            ("own origin", {"Origin": f"http://127.0.0.1:{port}"}, 200),
            ("own origin by name", {"Origin": f"http://localhost:{port}", "Host": f"localhost:{port}"}, 200),
        ]
        for name, headers, status in cases:
            with self.subTest(name):
                got, body = self.bridge.invoke("get_event_log", None, headers)
                self.assertEqual(got, status, body)
        status, _ = self.bridge.request("OPTIONS", "/invoke/get_event_log", headers={"Origin": "http://evil.example"})
        self.assertEqual(status, 403)

    def test_sends_no_cors_headers(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=10)
        conn.request("POST", "/invoke/get_mapping", body="{}")
        res = conn.getresponse()
        res.read()
        conn.close()
        self.assertIsNone(res.getheader("Access-Control-Allow-Origin"))


class BusFromOutside(unittest.TestCase):
    def setUp(self):
        self.bridge = Bridge()

    def tearDown(self):
        self.assertEqual(self.bridge.stop(), 0, "the bridge stops cleanly when asked")

    def test_relay_trigger_and_push_output(self):
        async def scenario():
            url = f"ws://127.0.0.1:{self.bridge.ws_port}/"
            async with websockets.connect(url) as a, websockets.connect(url) as b:
                await asyncio.sleep(0.2)  # both subscribed before the first text
                await a.send("hello, not json")
                self.assertEqual(await asyncio.wait_for(b.recv(), 5), "hello, not json")
                self.assertEqual(await asyncio.wait_for(a.recv(), 5), "hello, not json")

                request = json.dumps({"type": "cmd", "payload": {"cmd": "Trigger", "node": "3"}}, separators=(",", ":"))
                await a.send(request)
                self.assertEqual(await asyncio.wait_for(b.recv(), 5), request)
                pulse = await asyncio.wait_for(b.recv(), 5)
                self.assertRegex(pulse, r'^\{"type":"pulse","payload":\{"timeTicks":\d+,"node":"3","resends":"1",'
                                        r'"batteryLevel":"5","RSSI":"95"\}\}$')

                status, _ = await asyncio.to_thread(self.bridge.invoke, "push_output",
                                                    {"payload": {"rider": "R", "horse": "H"}})
                self.assertEqual(status, 200)
                text = None
                while text is None or '"output"' not in text:
                    text = await asyncio.wait_for(b.recv(), 5)
                self.assertEqual(text, '{"payload":{"horse":"H","rider":"R"},"type":"output"}')

                status, body = await asyncio.to_thread(self.bridge.invoke, "get_event_log")
                self.assertEqual(status, 200)
                nodes = [e["payload"].get("node") for e in json.loads(body) if e["type"] == "PulseRow"]
                self.assertIn("3", nodes)
                # And in the event log file, where this platform keeps the logs.
                ticks = json.loads(pulse)["payload"]["timeTicks"]
                row = f'"timeTicks":{ticks},'
                event_log = os.path.join(programs.log_dir(BIN_DIR), "event_log.jsonl")
                deadline = time.time() + 5
                while time.time() < deadline:
                    with open(event_log, encoding="utf-8") as f:
                        if any(row in line and '"node":"3"' in line for line in f):
                            break
                    await asyncio.sleep(0.05)
                else:
                    self.fail(f"no row of the pulse in {event_log}")

        asyncio.run(scenario())

    def test_log_lines_have_the_house_format(self):
        log = os.path.join(programs.log_dir(BIN_DIR), "fichierlog.txt.log")
        deadline = time.time() + 5
        while time.time() < deadline and not os.path.exists(log):
            time.sleep(0.05)
        with open(log, encoding="utf-8") as f:
            lines = f.read().splitlines()
        line_format = re.compile(r"^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[parvolo(::serve)?\]\[(INFO|DEBUG|WARN|ERROR)\] ")
        for line in lines:
            if line.startswith("["):  # a message may span lines
                self.assertRegex(line, line_format)
        self.assertTrue(any("[parvolo][INFO] ✅ parvolo-bridge" in line for line in lines))

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
