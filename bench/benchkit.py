"""Small pieces the benchmarks share: a free port, a WebSocket client on a bare
socket, and a process's memory from /proc."""
import socket

UPGRADE = ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_mb(pid, field):
    """A memory line of /proc/PID/status (VmRSS, VmHWM, ...) in MB; 0 when absent."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


class RawWs:
    """A WebSocket client on a bare blocking socket, so that a figure is the
    bridge's and not a client library's. `timeout` applies to every read
    (None: wait for ever)."""

    def __init__(self, port, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(UPGRADE.encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.sock.recv(4096)
        self.buf = self.buf.split(b"\r\n\r\n", 1)[1]
        self.sock.settimeout(timeout)

    def _need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk

    def recv(self):
        """The next text; answers pings on the way."""
        while True:
            self._need(2)
            b0, b1 = self.buf[0], self.buf[1]
            size, at = b1 & 0x7F, 2
            if size == 126:
                self._need(4)
                size, at = int.from_bytes(self.buf[2:4], "big"), 4
            elif size == 127:
                self._need(10)
                size, at = int.from_bytes(self.buf[2:10], "big"), 10
            self._need(at + size)
            payload, self.buf = self.buf[at:at + size], self.buf[at + size:]
            opcode = b0 & 0x0F
            if opcode == 0x9:
                self.sock.sendall(bytes([0x8A, 0x80 | len(payload), 0, 0, 0, 0]) + payload)
            elif opcode == 0x1:
                return payload
            elif opcode == 0x8:
                raise EOFError

    def close(self):
        self.sock.close()
