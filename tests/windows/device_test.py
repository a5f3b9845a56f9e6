#!/usr/bin/python3
"""The device path of the Windows parvolo-bridge under Wine: tbox-sim on a
pseudo-terminal that the prefix maps to COM5. FDS frames, ALGE and THCOM08
lines become the same pulses as the Linux bridge makes of them; a second
bridge sees COM5 busy and cannot take it; unplug and replug recover.

usage: device_test.py WINDOWS_BIN_DIR  (WINEPREFIX set; PARVOLO_LINUX_BIN_DIR
the Linux build with tbox-sim and parvolo-bridge)
"""
import asyncio
import json
import os
import re
import socket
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

WINDOWS = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
LINUX = os.environ.get("PARVOLO_LINUX_BIN_DIR", "build/debug")
# The prefix maps COM5 to this link (see wine_prefix.sh), which tbox-sim keeps.
COM5 = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "tbox-com5")
# ALGE's first set-up frame of a page (protocol 3), as the window sends it.
ALGE_SETUP = [16, 2, 1, 0, 2, 60, 0, 3, 16, 3, 197, 66]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Bridge:
    def __init__(self, bin_dir, state, also_list=()):
        self.bin_dir = bin_dir
        self.ws_port, self.control_port = free_port(), free_port()
        extra = [arg for port in also_list for arg in ("--also-list", port)]
        self.proc = subprocess.Popen(
            programs.command(bin_dir, "parvolo-bridge") +
            ["--ws-port", str(self.ws_port), "--control-port", str(self.control_port), "--http-port", "0",
             "--state-dir", state] + extra, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if not self.proc.stdout.readline().startswith("control: "):
            self.stop()
            raise RuntimeError(f"the bridge of {bin_dir} did not start")

    def invoke(self, name, args=None):
        req = urllib.request.Request(f"http://127.0.0.1:{self.control_port}/invoke/{name}",
                                     data=json.dumps(args or {}).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=20) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return {"error": json.loads(e.read())["error"]}

    def stop(self):
        status = programs.stop(self.proc, self.bin_dir)
        self.proc.stdout.close()
        return status


async def next_of(ws, kind, timeout=10):
    end = time.monotonic() + timeout
    while True:
        text = await asyncio.wait_for(ws.recv(), max(0.01, end - time.monotonic()))
        if json.loads(text)["type"] == kind:
            return json.loads(text)["payload"]


async def pulses_of_each_protocol(bridge, sim):
    """The pulses of a fixed round of impulses, without their times."""
    out = []
    async with websockets.connect(f"ws://127.0.0.1:{bridge.ws_port}/", max_queue=None) as ws:
        for command in ("impulse 3 2", "impulse 1 0", "impulse 9 1"):
            sim.send(command)
            out.append(await next_of(ws, "pulse"))
        answer = await asyncio.to_thread(bridge.invoke, "serial_write_bytes", {"data": ALGE_SETUP})
        assert answer is None, answer
        sim.line("protocol alge")
        for command in ("impulse 1", "impulse 2"):
            sim.send(command)
            out.append(await next_of(ws, "pulse"))
        sim.send("protocol thcom08")
        sim.line("protocol thcom08")
        sim.send("impulse 4")
        out.append(await next_of(ws, "pulse"))
    for pulse in out:
        assert isinstance(pulse.pop("timeTicks"), int), pulse
    return out


class DeviceOnWindows(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.sims, self.bridges = [], []

    def tearDown(self):
        for bridge in self.bridges:
            bridge.stop()
        for sim in self.sims:
            sim.close()
        if os.path.islink(COM5):
            os.unlink(COM5)
        self.tmp.cleanup()

    def sim(self, link):
        # Not announced: the Linux bridge takes its simulator from --also-list.
        self.sims.append(Sim(LINUX, link, "--no-announce"))
        self.sims[-1].line("port ")
        self.sims[-1].line("link ")
        return self.sims[-1]

    def bridge(self, bin_dir, name, also_list=()):
        self.bridges.append(Bridge(bin_dir, os.path.join(self.tmp.name, name), also_list))
        return self.bridges[-1]

    def test_the_same_pulses_as_on_linux(self):
        linux_link = os.path.join(self.tmp.name, "tbox")
        linux_sim = self.sim(linux_link)
        linux = self.bridge(LINUX, "linux", [linux_link])
        self.assertIsNone(linux.invoke("start_connector", {"port": linux_link, "dtrOnConnect": True}))
        expected = asyncio.run(pulses_of_each_protocol(linux, linux_sim))

        windows_sim = self.sim(COM5)
        windows = self.bridge(WINDOWS, "windows")
        ports = windows.invoke("list_serial_ports")
        self.assertTrue(any(re.match(r"COM5\b", p) for p in ports), ports)
        # DTR cannot be set on a pseudo-terminal: the open goes on without it.
        self.assertIsNone(windows.invoke("start_connector", {"port": "COM5", "dtrOnConnect": True}))
        got = asyncio.run(pulses_of_each_protocol(windows, windows_sim))
        self.assertEqual(got, expected)
        self.assertEqual([p["node"] for p in got], ["3", "1", "9", "3", "4", "4"])

    def test_a_held_port_is_busy_for_another_program(self):
        sim = self.sim(COM5)
        first = self.bridge(WINDOWS, "first")
        self.assertIsNone(first.invoke("start_connector", {"port": "COM5"}))
        second = self.bridge(WINDOWS, "second")
        ports = second.invoke("list_serial_ports")
        self.assertTrue(any(re.match(r"COM5 \[BUSY\]", p) for p in ports), ports)
        answer = second.invoke("start_connector", {"port": "COM5"})
        self.assertIn("error", answer or {}, answer)
        # The first still has the device.
        async def one_pulse():
            async with websockets.connect(f"ws://127.0.0.1:{first.ws_port}/", max_queue=None) as ws:
                sim.send("impulse 5 1")
                return await next_of(ws, "pulse")
        self.assertEqual(asyncio.run(one_pulse())["node"], "5")

    def test_unplug_and_replug_recover(self):
        sim = self.sim(COM5)
        bridge = self.bridge(WINDOWS, "replug")
        self.assertIsNone(bridge.invoke("start_connector", {"port": "COM5"}))

        async def scenario():
            async with websockets.connect(f"ws://127.0.0.1:{bridge.ws_port}/", max_queue=None) as ws:
                sim.send("impulse 2 1")
                self.assertEqual((await next_of(ws, "pulse"))["node"], "2")
                sim.send("unplug")
                sim.line("unplugged")
                await asyncio.sleep(1.5)
                sim.send("replug")
                sim.line("port ")
                end = time.monotonic() + 30
                while True:
                    self.assertLess(time.monotonic(), end, "no pulse after the device came back")
                    sim.send("impulse 6 1")
                    try:
                        pulse = await next_of(ws, "pulse", timeout=1)
                    except asyncio.TimeoutError:
                        continue
                    self.assertEqual(pulse["node"], "6")
                    return

        asyncio.run(scenario())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
