#!/usr/bin/python3
"""Impulse latency and ticker jitter of the device path.

Latency: from the moment the last byte of an FDS timing-event frame (or the
CR of an ALGE line) is written on the device side of a pseudo-terminal to the
moment a WebSocket client on loopback has the `pulse`, with the ticker running
and 20 other clients connected. The floor is a plain relay of the same bytes:
socat from the pseudo-terminal to a TCP client. Both measuring clients read a
bare blocking socket, so neither figure carries a client library's own time.

Jitter: arrival intervals of `runningTime` at a client, deviation from 10 ms.

The bridge and the socat floor take turns (--rounds of each, FDS then ALGE),
so both see the same machine; --json prints the figures as one JSON object.

usage: bench/impulse_latency.py BIN_DIR [--impulses N] [--rounds N] [--jitter-seconds S] [--clients N] [--json]
"""
import argparse
import asyncio
import json
import os
import pty
import random
import select
import socket
import subprocess
import sys
import time
import tty
import urllib.request

import websockets

from benchkit import RawWs, free_port



def lrc(data):
    l1 = l2 = 0
    for b in data:
        l1 = (l1 + b) & 0xFF
        l2 = (l2 + l1) & 0xFF
    return l2, l1


def fds_frame(channel, seq):
    t = time.time()
    local = time.localtime(t)
    secs = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec
    ms = int((t % 1) * 1000)
    day = int((t + local.tm_gmtoff) // 86400) - 11323  # days since 2001-01-01
    p = bytes([0x81, 0]) + secs.to_bytes(4, "little") + day.to_bytes(2, "little")
    p += bytes([ms & 0xFF, (ms >> 8) & 0x0F, 0x1A, channel]) + seq.to_bytes(2, "little")
    p += bytes([0, 0, 0, 1, 0xC4])
    body = p.replace(b"\x10", b"\x10\x10")
    c2, c1 = lrc(body)
    return bytes([0x10, 0x02, 0, 0]) + body + bytes([0x10, 0x03, c2, c1])


def alge_line(channel, seq):
    return f" {seq % 10000:04} C{channel} 12:00:00.0000 00\r".encode()


def open_pty():
    master, slave = pty.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)
    os.close(slave)
    return master, name


def drain(fd):
    while select.select([fd], [], [], 0)[0]:
        try:
            if not os.read(fd, 4096):
                return
        except OSError:
            return


def invoke(control_port, name, args):
    req = urllib.request.Request(
        f"http://127.0.0.1:{control_port}/invoke/{name}",
        data=json.dumps(args).encode(),
        headers={"Content-Type": "application/json"},
        method="POST",
    )
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def summary(name, us):
    return f"{name}: n={len(us)} p50={percentile(us, 50):.0f} us p99={percentile(us, 99):.0f} us max={max(us):.0f} us"


IDLE_CLIENTS = """
import asyncio, sys, websockets
async def one(url):
    async with websockets.connect(url, max_queue=None) as ws:
        async for _ in ws:
            pass
async def main():
    await asyncio.gather(*(one(sys.argv[1]) for _ in range(int(sys.argv[2]))))
asyncio.run(main())
"""


def measure_pulses(ws_port, master, make, count):
    """Writes `count` impulses one at a time; the time until the pulse arrives."""
    out = []
    ws = RawWs(ws_port)
    try:
        time.sleep(0.2)
        for i in range(count):
            data = make(1 + i % 5, i)
            drain(master)  # the connector's read requests
            os.write(master, data)
            t0 = time.perf_counter_ns()
            while not ws.recv().startswith(b'{"type":"pulse"'):
                pass
            out.append((time.perf_counter_ns() - t0) / 1000)
            # A short, irregular gap so impulses do not line up with ticks.
            time.sleep(random.uniform(0.002, 0.012))
    finally:
        ws.close()
    return out


def measure_socat(make, count):
    master, name = open_pty()
    port = free_port()
    relay = subprocess.Popen(
        ["socat", "-u", f"FILE:{name},rawer", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr"],
        stderr=subprocess.DEVNULL,
    )
    try:
        deadline = time.time() + 5
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.02)
        sock.settimeout(10)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        time.sleep(0.2)  # socat opens the pty once the client is there
        out = []
        for i in range(count):
            data = make(1 + i % 5, i)
            os.write(master, data)
            t0 = time.perf_counter_ns()
            got = 0
            while got < len(data):
                got += len(sock.recv(4096))
            out.append((time.perf_counter_ns() - t0) / 1000)
            time.sleep(random.uniform(0.002, 0.012))
        sock.close()
        return out
    finally:
        relay.terminate()
        relay.wait()
        os.close(master)


async def measure_jitter(ws_port, seconds):
    arrivals, ticks = [], []
    async with websockets.connect(f"ws://127.0.0.1:{ws_port}/", max_queue=None) as ws:
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            text = await ws.recv()
            if text.startswith('{"type":"runningTime"'):
                arrivals.append(time.perf_counter_ns())
                ticks.append(json.loads(text)["payload"]["ticks"])
    arrival_dev = [abs((b - a) / 1e6 - 10) for a, b in zip(arrivals, arrivals[1:])]
    return len(arrivals), arrival_dev, ticks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--impulses", type=int, default=1000)
    ap.add_argument("--jitter-seconds", type=float, default=60)
    ap.add_argument("--clients", type=int, default=20, help="other bus clients connected meanwhile")
    ap.add_argument("--rounds", type=int, default=2, help="turns of bridge then socat, the impulses split among them")
    ap.add_argument("--json", action="store_true")
    a = ap.parse_args()

    ws_port, control_port, http_port = free_port(), free_port(), free_port()
    master, name = open_pty()
    bridge = subprocess.Popen(
        [os.path.join(a.bin_dir, "parvolo-bridge"), "--ws-port", str(ws_port), "--control-port", str(control_port),
         "--http-port", str(http_port), "--also-list", name],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
    )
    idle = None
    try:
        bridge.stdout.readline()  # "control: ..." once it serves
        started = invoke(control_port, "start_connector", {"port": name})
        if not a.json:
            print(started, file=sys.stderr)
        if a.clients > 0:
            idle = subprocess.Popen([sys.executable, "-c", IDLE_CLIENTS, f"ws://127.0.0.1:{ws_port}/", str(a.clients)])
        time.sleep(1.0)

        results = {k: [] for k in ("bridge FDS frame", "socat relay FDS frame", "bridge ALGE line",
                                   "socat relay ALGE line")}
        per_round = max(1, a.impulses // a.rounds)
        for _ in range(a.rounds):
            for kind, make in (("FDS frame", fds_frame), ("ALGE line", alge_line)):
                results[f"bridge {kind}"] += measure_pulses(ws_port, master, make, per_round)
                results[f"socat relay {kind}"] += measure_socat(make, per_round)
        figures = {k: {"n": len(v), "p50": percentile(v, 50), "p99": percentile(v, 99), "max": max(v)}
                   for k, v in results.items()}
        if not a.json:
            for k, v in results.items():
                print(summary(k, v))

        if a.jitter_seconds > 0:
            n, dev, ticks = asyncio.run(measure_jitter(ws_port, a.jitter_seconds))
            tick_dev = [abs(b - a - 10) for a, b in zip(ticks, ticks[1:])]
            figures["ticker"] = {"n": n, "seconds": a.jitter_seconds, "p50": percentile(dev, 50),
                                 "p99": percentile(dev, 99), "max": max(dev)}
            if not a.json:
                print(f"ticker over {a.jitter_seconds:.0f} s: {n} runningTime "
                      f"({n / a.jitter_seconds:.1f}/s); arrival |interval-10ms| "
                      f"p50={percentile(dev, 50):.3f} ms p99={percentile(dev, 99):.3f} ms max={max(dev):.3f} ms; "
                      f"ticks field |interval-10| p99={percentile(tick_dev, 99)} ms")
        if a.json:
            print(json.dumps(figures))
    finally:
        if idle:
            idle.terminate()
            idle.wait()
        bridge.terminate()
        bridge.wait()
        os.close(master)


if __name__ == "__main__":
    main()
