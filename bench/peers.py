#!/usr/bin/python3
"""Every benchmark figure of a release build beside what a user would run
instead, in one table: the two take turns (--rounds of each) so both see the
same machine, and the table gives each round's figures, the ratio of their
medians, the goal, and the load average while they ran.

- fan-out: 200 clients x 100 texts/s x 20 s (bench_fanout) on the bus, on a
  plain Node `ws` relay (bench/relay/relay.mjs) and on the floor, a bare relay
  (bench/relay/bare_relay.cpp: one thread, epoll, each text framed once, one
  send per client): CPU share of one core, delivery, p99.
- impulse latency: bench/impulse_latency.py, the bridge against a socat relay
  of the same bytes from the pseudo-terminal to a TCP client.
- static files: bench/run-http (which takes turns itself), parvolo's static
  server against nginx.
- page CPU: bench/ui_cpu.mjs, the main page in Chromium, an absolute share.
- start-up: exec of parvolo-bridge until the bus accepts, median of 20.

usage: bench/peers.py BIN_DIR [--rounds N] [--only fanout,impulse,http,page,startup]
       [--fanout-seconds S] [--impulses N] [--http-seconds S] [--page-seconds S] [--starts N]
"""
import argparse
import atexit
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from benchkit import free_port, status_mb

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
TICK = os.sysconf("SC_CLK_TCK")
# The bridges' state folder (saved mapping, origins), removed at the end.
STATE = tempfile.mkdtemp(prefix="parvolo-bench-")
atexit.register(shutil.rmtree, STATE, True)


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])



def wait_accepting(port, proc, deadline_s=10.0, step_s=0.0005):
    """Polls until a TCP connect to the port succeeds; the moment it did."""
    end = time.perf_counter() + deadline_s
    while time.perf_counter() < end:
        if proc.poll() is not None:
            raise RuntimeError(f"{proc.args[0]} exited with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return time.perf_counter()
        except OSError:
            time.sleep(step_s)
    raise RuntimeError(f"nothing accepts on {port}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, ours, peer, peer_name, goal="", better="lower", unit=""):
        """ours/peer: one value per round (peer may be empty: an absolute figure)."""
        self.rows.append((figure, ours, peer, peer_name, goal, better, unit))

    def add_load(self, section, loads):
        self.rows.append((section, loads))

    def print(self):
        def fmt(v):
            if isinstance(v, str):
                return v
            return f"{v:.3g}" if abs(v) < 100 else f"{v:.0f}"

        out = []
        header = f"{'figure':48} {'parvolo (each round)':22} {'peer (each round)':30} {'ratio':>6}  goal"
        out.append(header)
        out.append("-" * len(header))
        for row in self.rows:
            if len(row) == 2:
                section, loads = row
                out.append(f"  [{section}: load average {' '.join(f'{x:.2f}' for x in loads)} during its runs]")
                continue
            figure, ours, peer, peer_name, goal, better, unit = row
            ours_s = " ".join(fmt(v) for v in ours) + (f" {unit}" if unit else "")
            if peer:
                peer_s = " ".join(fmt(v) for v in peer) + f" {peer_name}"
                a, b = statistics.median(ours), statistics.median(peer)
                ratio = f"{a / b:.2f}" if b else "-"
            else:
                peer_s, ratio = peer_name, ""
            out.append(f"{figure:48} {ours_s:22} {peer_s:30} {ratio:>6}  {goal}")
        print("\n".join(line.rstrip() for line in out))


# --- fan-out -----------------------------------------------------------------

def fanout_once(server, bin_dir, clients, rate, seconds):
    port = free_port()
    if server == "parvolo":
        cmd = [os.path.join(bin_dir, "parvolo-bridge"), "--control-port", "0", "--ws-port", str(port),
               "--http-port", "0", "--state-dir", STATE]
    elif server == "bare":
        cmd = [os.path.join(bin_dir, "bench", "bench_bare_relay"), str(port)]
    else:
        cmd = ["node", os.path.join(HERE, "relay", "relay.mjs"), str(port)]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_accepting(port, proc)
        before, t0 = cpu_seconds(proc.pid), time.perf_counter()
        res = subprocess.run([os.path.join(bin_dir, "bench", "bench_fanout"), "--port", str(port), "--clients",
                              str(clients), "--rate", str(rate), "--seconds", str(seconds)],
                             capture_output=True, text=True)
        cpu, wall = cpu_seconds(proc.pid) - before, time.perf_counter() - t0
        rss = status_mb(proc.pid, "VmHWM")
    finally:
        stop(proc)
    m = re.search(r"delivered (\d+) of (\d+)", res.stdout)
    lat = re.search(r"p50 (\d+) us, p99 (\d+) us", res.stdout)
    if not m or not lat:
        raise RuntimeError(f"bench_fanout on {server}: {res.stdout} {res.stderr}")
    return {"cpu": cpu / wall, "delivered": int(m.group(1)) / int(m.group(2)), "p50": int(lat.group(1)) / 1000,
            "p99": int(lat.group(2)) / 1000, "rss": rss}


def fanout(table, a):
    runs = {"parvolo": [], "node": [], "bare": []}
    loads = []
    for _ in range(a.rounds):
        for server in runs:
            loads.append(loadavg())
            runs[server].append(fanout_once(server, a.bin_dir, 200, 100, a.fanout_seconds))
    ours, node, bare = runs["parvolo"], runs["node"], runs["bare"]
    col = lambda runs, k: [r[k] for r in runs]
    pct = lambda runs: [100 * x for x in col(runs, "delivered")]
    table.add(f"fan-out 200 x 100/s x {a.fanout_seconds} s: CPU, of a core", col(ours, "cpu"), col(bare, "cpu"),
              "bare relay", "<= 1.25")
    table.add("  CPU, of a core", col(ours, "cpu"), col(node, "cpu"), "node ws")
    table.add("  delivered", pct(ours), pct(bare), "bare relay", "100 %", unit="%")
    table.add("  delivered", pct(ours), pct(node), "node ws", "100 %", unit="%")
    table.add("  latency p50, ms", col(ours, "p50"), col(bare, "p50"), "bare relay")
    table.add("  latency p99, ms", col(ours, "p99"), col(bare, "p99"), "bare relay")
    table.add("  latency p99, ms", col(ours, "p99"), col(node, "p99"), "node ws")
    table.add("  peak RSS, MB", col(ours, "rss"), col(node, "rss"), "node ws")
    table.add_load("fan-out", loads)


# --- impulse latency -----------------------------------------------------------

def impulse(table, a):
    loads = [loadavg()]
    runs = []
    for _ in range(a.rounds):
        # Each run alternates bridge and socat itself; two runs give fresh processes.
        res = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "impulse_latency.py"),
                              a.bin_dir, "--impulses", str(a.impulses), "--rounds", "2", "--jitter-seconds", "0",
                              "--json"], capture_output=True, text=True)
        if res.returncode != 0:
            raise RuntimeError(f"impulse_latency.py: {res.stderr[-2000:]}")
        runs.append(json.loads(res.stdout.strip().splitlines()[-1]))
        loads.append(loadavg())
    for kind in ("FDS frame", "ALGE line"):
        for p in ("p50", "p99"):
            table.add(f"impulse -> pulse, {kind}, {p}, ms", [r[f"bridge {kind}"][p] / 1000 for r in runs],
                      [r[f"socat relay {kind}"][p] / 1000 for r in runs], "socat pty->tcp",
                      "<= 2" if p == "p99" else "")
    table.add_load("impulse", loads)


# --- static files ----------------------------------------------------------------

def http(table, a):
    # run-http takes turns itself (two runs of each server per row).
    loads = [loadavg()]
    got = {}
    for _attempt in range(2):  # a start-up race on a loaded machine is worth one more try
        res = subprocess.run([os.path.join(HERE, "run-http"), a.bin_dir, str(a.http_seconds)], capture_output=True,
                             text=True)
        if res.returncode == 0:
            break
    if res.returncode != 0:
        raise RuntimeError(f"run-http exited with {res.returncode}: {res.stdout[-300:]} {res.stderr[-300:]}")
    for line in res.stdout.splitlines():
        # "<path> <conns> ... <parvolo runs, comma-separated> / <nginx runs> (<pair ratios>)"
        m = re.match(r"(/\S+)\s+(\d+)\s.*?\s([\d.,]+) / ([\d.,]+) \(", line)
        if m:
            runs = lambda text: [float(x) for x in text.split(",") if x]
            got[(m.group(1), m.group(2))] = (runs(m.group(3)), runs(m.group(4)))
    loads.append(loadavg())
    if not got:
        raise RuntimeError(f"run-http printed no rows: {res.stdout[-300:]}")
    for (path, conns), (ours, peer) in got.items():
        goal = ">= 0.5" if "100k" in path else ""
        table.add(f"static {path}, {conns} conns, req/s", ours, peer, "nginx", goal)
    table.add_load("static files", loads)


# --- page CPU --------------------------------------------------------------------

def page(table, a):
    loads = [loadavg()]
    env = dict(os.environ, PARVOLO_BIN_DIR=a.bin_dir)
    res = subprocess.run(["node", "../bench/ui_cpu.mjs", str(a.page_seconds)], cwd=os.path.join(TOP, "ui"), env=env,
                         capture_output=True, text=True)
    loads.append(loadavg())
    m = re.search(r"= ([\d.]+) % of one core", res.stdout)
    if not m:
        raise RuntimeError(f"ui_cpu.mjs: {res.stdout[-2000:]} {res.stderr[-2000:]}")
    table.add(f"main page in Chromium, 100 runningTime/s, {a.page_seconds} s", [float(m.group(1))], [],
              "(absolute)", "< 10 %", unit="% of a core")
    table.add_load("page", loads)


# --- start-up --------------------------------------------------------------------

def startup(table, a):
    loads = [loadavg()]
    times = []
    for _ in range(a.starts):
        port = free_port()
        t0 = time.perf_counter()
        proc = subprocess.Popen([os.path.join(a.bin_dir, "parvolo-bridge"), "--control-port", "0", "--ws-port",
                                 str(port), "--http-port", "0", "--state-dir", STATE],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            times.append((wait_accepting(port, proc) - t0) * 1000)
        finally:
            stop(proc)
    loads.append(loadavg())
    table.add(f"start-up: exec -> bus accepts, median of {a.starts}, ms", [statistics.median(times)], [],
              f"(min {min(times):.1f}, max {max(times):.1f})", "<= 150")
    table.add_load("start-up", loads)


SECTIONS = {"fanout": fanout, "impulse": impulse, "http": http, "page": page, "startup": startup}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--only", default=",".join(SECTIONS))
    ap.add_argument("--fanout-seconds", type=int, default=20)
    ap.add_argument("--impulses", type=int, default=400, help="per kind and run, split between two turns")
    ap.add_argument("--http-seconds", type=int, default=5)
    ap.add_argument("--page-seconds", type=int, default=30)
    ap.add_argument("--starts", type=int, default=20)
    a = ap.parse_args()
    a.bin_dir = os.path.abspath(a.bin_dir)

    table = Table()
    started = time.strftime("%Y-%m-%d %H:%M", time.gmtime())
    with open("/proc/loadavg") as f:
        load_before = " ".join(f.read().split()[:3])
    for name in a.only.split(","):
        try:
            SECTIONS[name](table, a)
        except Exception as e:  # one broken peer must not hide the other figures
            table.add(f"{name}: FAILED ({e})"[:120], [], [], "")
        print(f"... {name} done", file=sys.stderr)
    with open("/proc/loadavg") as f:
        load_after = " ".join(f.read().split()[:3])
    print(f"Parvolo beside its peers, {started} UTC, {os.cpu_count()} cores, {a.rounds} alternating rounds, "
          f"{os.path.basename(a.bin_dir)} build")
    print(f"load average (1, 5, 15 min): {load_before} before, {load_after} after")
    print("ratio = median of parvolo's rounds / median of the peer's")
    table.print()


if __name__ == "__main__":
    main()
