#!/usr/bin/python3
"""End to end: parvolo-bridge --also-list <tbox-sim link>, start_connector on
the control endpoint, and at a WebSocket client runningTime every 10 ms, a
serial message and a pulse per impulse, and recovery after the simulated
device is unplugged and plugged in again.

usage: device_path_test.py BIN_DIR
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
import urllib.error
import urllib.request

import websockets

from tbox import Sim

BIN = sys.argv[1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def invoke(port, name, args=None):
    req = urllib.request.Request(f"http://127.0.0.1:{port}/invoke/{name}", data=json.dumps(args or {}).encode(),
                                 headers={"Content-Type": "application/json"}, method="POST")
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read())
    except urllib.error.HTTPError as e:
        return {"error": json.loads(e.read())["error"]}


async def next_of(ws, kind, timeout=5):
    end = time.monotonic() + timeout
    while True:
        text = await asyncio.wait_for(ws.recv(), max(0.01, end - time.monotonic()))
        if json.loads(text)["type"] == kind:
            return text


async def run(ws_port, control_port, sim):
    async with websockets.connect(f"ws://127.0.0.1:{ws_port}/", max_queue=None) as ws:
        # runningTime, exactly shaped, about every 10 ms.
        ticks = []
        while len(ticks) < 50:
            text = await next_of(ws, "runningTime")
            m = re.fullmatch(r'\{"type":"runningTime","payload":\{"time":"\d\d:\d\d:\d\d\.\d{3}","ticks":(\d+)\}\}', text)
            assert m, text
            ticks.append(int(m.group(1)))
        assert 300 <= ticks[-1] - ticks[0] <= 900, ticks[-1] - ticks[0]

        sim.send("impulse 3 2")
        serial = json.loads(await next_of(ws, "serial"))
        assert serial["payload"]["ascii"].startswith("[FRAME RX] [FDS] id=129"), serial
        pulse = await next_of(ws, "pulse")
        assert re.fullmatch(r'\{"type":"pulse","payload":\{"timeTicks":\d+,"node":"3","resends":"1",'
                            r'"batteryLevel":"5","RSSI":"79","channel":3,"input":2\}\}', pulse), pulse

        sim.send("unplug")
        sim.line("unplugged")
        sim.send("replug")
        sim.line("port ")
        end = time.monotonic() + 10
        while True:
            assert time.monotonic() < end, "no pulse after the device came back"
            sim.send("impulse 3 2")
            if sim.line("").startswith("tx "):
                break
            await asyncio.sleep(0.05)
        pulse = json.loads(await next_of(ws, "pulse"))
        assert pulse["payload"]["resends"] == "2", pulse


def main():
    with tempfile.TemporaryDirectory() as tmp:
        link = os.path.join(tmp, "tbox")
        sim = Sim(BIN, link)
        sim.line("port ")
        sim.line("link ")
        # Offered to the port list, and followed across a replug, once announced.
        sim.line("announced ")
        ws_port, control_port, http_port = free_port(), free_port(), free_port()
        bridge = subprocess.Popen([os.path.join(BIN, "parvolo-bridge"), "--ws-port", str(ws_port), "--control-port",
                                   str(control_port), "--http-port", str(http_port), "--also-list", link,
                                   "--state-dir", os.path.join(tmp, "state")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            bridge.stdout.readline()
            ports = invoke(control_port, "list_serial_ports")
            assert ports[-1] == link, ports
            assert invoke(control_port, "start_connector", {"port": link, "dtrOnConnect": True}) is None
            assert invoke(control_port, "start_connector", {"port": link}) == {"error": "Connector déjà en cours d'exécution"}
            asyncio.run(run(ws_port, control_port, sim))
            assert invoke(control_port, "stop_connector") is None
        finally:
            bridge.terminate()
            bridge.wait()
            sim.close()
    print("device path: ok")


if __name__ == "__main__":
    main()
