#!/usr/bin/python3
"""The bus under overload and over time, against a real parvolo-bridge fed by
tbox-sim.

flood: with the bridge's descriptor limit set (--limit), open --flood
connections to the bus (half open a WebSocket and never read, half never send
a request) while impulses flow; report how the control endpoint answers, how
new clients are refused, and lost / duplicated / phantom pulses at a normal
client and in the event log.

soak: for --minutes, impulses every --every seconds, --churn clients
connecting and leaving each second, one stalled client that never reads and
never answers pings; every --report seconds print lost / duplicated /
phantom pulses, RSS and descriptors of the bridge. A burst of 1,100
messages of 250 KB at the start measures memory given back.

usage: bench/bus_soak.py BIN_DIR [flood|soak|both] [--minutes M] [--flood N] [--limit N] ...
"""
import argparse
import asyncio
import json
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websockets

from benchkit import UPGRADE, RawWs, free_port, status_mb

def rss_mb(pid):
    return status_mb(pid, "VmRSS")


def fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Setup:
    def __init__(self, bin_dir, tmp, limit):
        self.link = os.path.join(tmp, "tbox")
        self.sim = subprocess.Popen([os.path.join(bin_dir, "tbox-sim"), "--link", self.link], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True, bufsize=1)
        self.sim_line("link ")
        self.ws_port, self.control_port = free_port(), free_port()

        def preexec():
            if limit:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        self.bridge = subprocess.Popen(
            [os.path.join(bin_dir, "parvolo-bridge"), "--ws-port", str(self.ws_port), "--control-port",
             str(self.control_port), "--http-port", "0", "--also-list", self.link, "--state-dir",
             os.path.join(tmp, "state")], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            preexec_fn=preexec)
        self.bridge.stdout.readline()
        assert self.invoke("start_connector", {"port": self.link}) is None
        self.sent = 0

    def sim_line(self, prefix):
        while True:
            text = self.sim.stdout.readline()
            if not text:
                raise RuntimeError("tbox-sim ended")
            if text.startswith(prefix):
                return text

    def impulse(self):
        self.sim.stdin.write("impulse 3 2\n")
        self.sim.stdin.flush()
        # Its own frame (a timing event, id 0x81), not an answer to the bridge.
        while not re.match(r"tx 10 02 [0-9A-F]{2} 00 81 ", self.sim_line("tx ")):
            pass
        self.sent += 1

    def invoke(self, name, args=None, timeout=10):
        req = urllib.request.Request(f"http://127.0.0.1:{self.control_port}/invoke/{name}",
                                     data=json.dumps(args or {}).encode(), method="POST")
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read())

    def close(self):
        self.bridge.terminate()
        self.bridge.wait()
        self.sim.stdin.write("quit\n")
        self.sim.stdin.flush()
        self.sim.wait(5)


class Counter:
    """Pulses at one client, checked against what the simulator sent."""

    def __init__(self):
        self.seen = []
        self.times = set()

    def add(self, payload):
        self.seen.append(int(payload["resends"]))
        self.times.add(payload["timeTicks"])

    def figures(self, sent):
        unique = set(self.seen)
        lost = sum(1 for i in range(1, sent + 1) if i not in unique)
        duplicated = len(self.seen) - len(unique)
        phantom = sum(1 for i in unique if i < 1 or i > sent)
        return lost, duplicated, phantom


class RawBusClient:
    """A bare-socket client read by a thread, counting texts and the pulses it got."""

    def __init__(self, port, counter):
        self.counter = counter
        self.texts = 0
        self.ws = RawWs(port, timeout=None)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while True:
                payload = self.ws.recv()
                self.texts += 1
                if payload.startswith(b'{"type":"pulse"'):
                    self.counter.add(json.loads(payload)["payload"])
        except (EOFError, OSError):
            return

    def close(self):
        self.ws.close()


def event_log_figures(setup, counter=None):
    """Pulse rows in the event log; with a counter, also the pulses the client
    got whose device time is missing from the log."""
    rows = [e["payload"] for e in setup.invoke("get_event_log") if e["type"] == "PulseRow" and e["payload"]["node"] == "3"]
    if counter is None:
        return len(rows)
    logged = {r["timeTicks"] for r in rows}
    return len(rows), sum(1 for t in counter.times if t not in logged)


async def run_flood(setup, args):
    counter = Counter()
    client = RawBusClient(setup.ws_port, counter)
    await asyncio.sleep(0.5)
    base_fds = fds(setup.bridge.pid)
    flood, refused_connect = [], 0
    t0 = time.monotonic()
    for i in range(args.flood):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect_ex(("127.0.0.1", setup.ws_port))
            flood.append(s)
        except OSError:
            refused_connect += 1
            s.close()
    await asyncio.sleep(1)
    for i, s in enumerate(flood):
        if i % 2 == 0:
            try:
                s.send(UPGRADE.encode())
            except OSError:
                pass
    opened = time.monotonic() - t0

    control_times = []
    for _ in range(10):
        t = time.monotonic()
        try:
            await asyncio.to_thread(setup.invoke, "get_mapping", None, 5)
            control_times.append((time.monotonic() - t) * 1000)
        except Exception:
            control_times.append(None)
        await asyncio.sleep(0.1)

    late = {"101": 0, "503": 0, "closed": 0, "timeout": 0}
    for _ in range(10):
        try:
            with socket.create_connection(("127.0.0.1", setup.ws_port), timeout=3) as s:
                s.sendall(UPGRADE.encode())
                data = s.recv(64)
                key = "101" if b" 101 " in data else "503" if b" 503 " in data else "closed"
        except socket.timeout:
            key = "timeout"
        except OSError:
            key = "closed"
        late[key] += 1

    rows_before = event_log_figures(setup)
    texts_before, t_impulses = client.texts, time.monotonic()
    for _ in range(args.impulses):
        setup.impulse()
        await asyncio.sleep(args.every_flood)
    rate = (client.texts - texts_before) / (time.monotonic() - t_impulses)
    # Late is not lost: wait for stragglers before counting.
    t_last = time.monotonic()
    while counter.figures(setup.sent)[0] > 0 and time.monotonic() - t_last < 30:
        await asyncio.sleep(0.1)
    straggle = time.monotonic() - t_last
    client.close()
    rows = event_log_figures(setup) - rows_before
    lost, dup, phantom = counter.figures(setup.sent)
    ok_times = [t for t in control_times if t is not None]
    print(f"flood: {len(flood)} connections opened in {opened:.1f} s (connect errors {refused_connect}); "
          f"bridge descriptors {base_fds} -> {fds(setup.bridge.pid)}; RSS {rss_mb(setup.bridge.pid):.1f} MB")
    print(f"flood: control endpoint {len(ok_times)}/10 answered, slowest {max(ok_times) if ok_times else 0:.1f} ms")
    print(f"flood: late bus clients {late}")
    print(f"flood: impulses sent {setup.sent}, normal client lost {lost} duplicated {dup} phantom {phantom} "
          f"({rate:.0f} texts/s while impulses ran; last pulse in {straggle:.1f} s after the last impulse); "
          f"event log rows {rows}/{args.impulses}")
    for s in flood:
        s.close()
    await asyncio.sleep(1)


async def stalled_client(port):
    """Completes the handshake, then never reads and never answers a ping."""
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(UPGRADE.encode())
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    return s


async def churn(port, per_second, stop, stats):
    while not stop.is_set():
        t = time.monotonic()
        for _ in range(per_second):
            try:
                async with websockets.connect(f"ws://127.0.0.1:{port}/", open_timeout=5):
                    stats["ok"] += 1
            except Exception:
                stats["failed"] += 1
        await asyncio.sleep(max(0.0, 1 - (time.monotonic() - t)))


def masked_text_frame(payload):
    """One client text frame; a zero mask key leaves the payload as it is."""
    head = bytes([0x81, 0x80 | 127]) + len(payload).to_bytes(8, "big") + bytes(4)
    return head + payload


async def burst(port, pid):
    """1,100 texts of 250 KB sent by one client, relayed to it and to a reader."""
    before = rss_mb(pid)
    counter = Counter()
    reader = RawBusClient(port, counter)
    sender = socket.create_connection(("127.0.0.1", port))
    sender.sendall(UPGRADE.encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += sender.recv(1)
    frame = masked_text_frame(b"x" * (250 * 1024))
    def drain():
        try:
            while sender.recv(1 << 20):
                pass
        except OSError:
            pass

    threading.Thread(target=drain, daemon=True).start()
    t0 = time.monotonic()
    for _ in range(1100):
        await asyncio.to_thread(sender.sendall, frame)
    peak = rss_mb(pid)
    while reader.texts < 1100 and time.monotonic() - t0 < 120:
        peak = max(peak, rss_mb(pid))
        await asyncio.sleep(0.2)
    got = reader.texts
    sender.close()
    reader.close()
    await asyncio.sleep(2)
    print(f"burst: 1100 x 250 KB in {time.monotonic() - t0:.1f} s, {got} texts at a reader; RSS before {before:.1f} MB, "
          f"peak {peak:.1f} MB, after {rss_mb(pid):.1f} MB", flush=True)


async def run_soak(setup, args):
    pid = setup.bridge.pid
    await burst(setup.ws_port, pid)
    counter, stop = Counter(), asyncio.Event()
    client = RawBusClient(setup.ws_port, counter)
    stats = {"ok": 0, "failed": 0}
    churner = asyncio.create_task(churn(setup.ws_port, args.churn, stop, stats))
    stalled = await stalled_client(setup.ws_port)
    start = time.monotonic()
    sent_at_start = setup.sent
    rows_at_start = event_log_figures(setup)
    next_report = start
    print("soak: minute  sent  lost  dup  phantom  log-rows  unlogged  churned(failed)  RSS-MB  fds")
    while time.monotonic() - start < args.minutes * 60:
        now = time.monotonic()
        # Reported before the next impulse: the one just sent may still be on its way.
        if now >= next_report:
            lost, dup, phantom = counter.figures(setup.sent)
            rows, unlogged = event_log_figures(setup, counter)
            print(f"soak: {(now - start) / 60:6.1f}  {setup.sent - sent_at_start:4d}  {lost:4d}  {dup:3d}  {phantom:7d}  "
                  f"{rows - rows_at_start:8d}  {unlogged:8d}  {stats['ok']:7d}({stats['failed']})  {rss_mb(pid):6.1f}  "
                  f"{fds(pid):3d}", flush=True)
            next_report = now + args.report
        setup.impulse()
        await asyncio.sleep(args.every)
    await asyncio.sleep(2)
    stop.set()
    await churner
    client.close()
    lost, dup, phantom = counter.figures(setup.sent)
    rows, unlogged = event_log_figures(setup, counter)
    rows -= rows_at_start
    print(f"soak: end after {args.minutes} min: impulses {setup.sent - sent_at_start}, lost {lost}, duplicated {dup}, "
          f"phantom {phantom}, event log rows {rows} (pulses missing from it {unlogged}), churned clients {stats['ok']} (failed {stats['failed']}), "
          f"RSS {rss_mb(pid):.1f} MB, descriptors {fds(pid)}")
    stalled.close()


def main():
    # A SIGTERM (from timeout, say) still stops the bridge and the simulator.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    p = argparse.ArgumentParser()
    p.add_argument("bin_dir")
    p.add_argument("mode", nargs="?", default="both", choices=["flood", "soak", "both"])
    p.add_argument("--flood", type=int, default=5000, help="connections opened by the flood")
    p.add_argument("--limit", type=int, default=0, help="descriptor limit of the bridge (0: the system's)")
    p.add_argument("--impulses", type=int, default=300, help="impulses during the flood")
    p.add_argument("--every-flood", type=float, default=0.1)
    p.add_argument("--minutes", type=float, default=60)
    p.add_argument("--every", type=float, default=0.5, help="seconds between impulses in the soak")
    p.add_argument("--churn", type=int, default=5, help="clients connecting and leaving per second")
    p.add_argument("--report", type=float, default=60, help="seconds between soak lines")
    args = p.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with tempfile.TemporaryDirectory() as tmp:
        if args.mode in ("flood", "both"):
            setup = Setup(args.bin_dir, tmp, args.limit)
            try:
                asyncio.run(run_flood(setup, args))
            finally:
                setup.close()
        if args.mode in ("soak", "both"):
            setup = Setup(args.bin_dir, tmp, 0)
            try:
                asyncio.run(run_soak(setup, args))
            finally:
                setup.close()


if __name__ == "__main__":
    main()
