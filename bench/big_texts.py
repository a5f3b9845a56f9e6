#!/usr/bin/python3
"""What a flood of big texts makes a real parvolo-bridge hold: native
clients send 1,100 texts of 256 KiB (the largest the bus takes) between
them and never read what the bus relays back, so their writers fall behind
and the ring keeps what it may. Prints the bridge's RSS before, its peak
(VmHWM) and after the clients left.

usage: bench/big_texts.py BIN_DIR [--texts N] [--size BYTES] [--clients N]
"""
import argparse
import os
import socket
import subprocess
import tempfile
import time

from benchkit import UPGRADE, free_port, status_mb


def masked_text_frame(payload):
    """One client text frame; a zero mask key leaves the payload as it is."""
    return bytes([0x81, 0x80 | 127]) + len(payload).to_bytes(8, "big") + bytes(4) + payload


def settle(pid, seconds=2.0):
    """RSS once it stopped moving, or after `seconds`."""
    end, last = time.monotonic() + seconds, status_mb(pid, "VmRSS")
    while time.monotonic() < end:
        time.sleep(0.2)
        now = status_mb(pid, "VmRSS")
        if abs(now - last) < 0.1:
            return now
        last = now
    return last


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--texts", type=int, default=1100)
    ap.add_argument("--size", type=int, default=256 * 1024)
    ap.add_argument("--clients", type=int, default=1)
    a = ap.parse_args()
    ws_port = free_port()
    with tempfile.TemporaryDirectory() as state:
        bridge = subprocess.Popen(
            [os.path.join(a.bin_dir, "parvolo-bridge"), "--control-port", "0", "--ws-port", str(ws_port),
             "--http-port", "0", "--state-dir", state], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            bridge.stdout.readline()  # "control: ..." once it serves
            before = settle(bridge.pid)
            senders = []
            for _ in range(a.clients):
                sender = socket.create_connection(("127.0.0.1", ws_port))
                sender.sendall(UPGRADE.encode())
                head = b""
                while b"\r\n\r\n" not in head:
                    head += sender.recv(1)
                senders.append(sender)
            frame = masked_text_frame(b"x" * a.size)
            t0 = time.monotonic()
            for i in range(a.texts):
                senders[i % a.clients].sendall(frame)
            sent_in = time.monotonic() - t0
            held = settle(bridge.pid)
            peak = status_mb(bridge.pid, "VmHWM")
            for sender in senders:
                sender.close()
            after = settle(bridge.pid)
            print(f"{a.texts} texts of {a.size} bytes from {a.clients} client(s) that never read, sent in {sent_in:.1f} s: "
                  f"RSS before {before:.1f} MB, while held {held:.1f} MB, peak (VmHWM) {peak:.1f} MB, "
                  f"after they left {after:.1f} MB")
        finally:
            bridge.terminate()
            bridge.wait()
            bridge.stdout.close()


if __name__ == "__main__":
    main()
