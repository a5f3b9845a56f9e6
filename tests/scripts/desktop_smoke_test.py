"""Smoke test of the desktop program: the real `parvolo` under a private Xvfb,
in a private network namespace so its fixed ports (21000, 8080) are free.

Checks: the window (title, role, size, fixed size hints), the page loading, the
bus accepting on 21000 and the page joining it, a command round trip from the
page (the placeholder's report through push_output, or the real page's
serve_start opening the static server), the refusals of the placeholder, web
storage kept across a restart in folders named after com.parvolo.app, and the
process ending when the window is closed. Prints start-up time and memory.

usage: desktop_smoke_test.py BIN_DIR [--installed]
  BIN_DIR      the folder holding parvolo; a copy of it runs, with logs beside it
  --installed  run BIN_DIR/parvolo where it is (an unpacked package, pages in
               ../share/parvolo) with its logs in the per-user state folder
"""
import base64
import ctypes
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

TITLE = "Corvath FDS Tbox to Equipe bridge"
NETNS_MARK = "PARVOLO_SMOKE_IN_NETNS"


def fail(message):
    print(f"FAIL: {message}", flush=True)
    sys.exit(1)


def wait_for(what, probe, timeout=30.0, interval=0.05):
    """Polls probe() until it returns something truthy, failing at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"timed out waiting for {what}")
        time.sleep(interval)


# ---- isolation ----------------------------------------------------------------

def enter_private_network():
    """Re-runs this script in a new network namespace with its own loopback."""
    if os.environ.get(NETNS_MARK) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    unshare = shutil.which("unshare")
    if os.geteuid() == 0 and unshare and subprocess.run([unshare, "--net", "true"]).returncode == 0:
        env = dict(os.environ, **{NETNS_MARK: "1"})
        os.execve(unshare, [unshare, "--net", "--", sys.executable, *sys.argv], env)
    print("note: no private network namespace; ports 21000 and 8080 must be free", flush=True)


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline or proc.poll() is not None:
            fail("Xvfb did not start")
        chunk = os.read(read_fd, 16)
        if not chunk:
            fail("Xvfb closed its display pipe")
        number += chunk
    os.close(read_fd)
    return proc, f":{number.decode().strip()}"


# ---- X11 -------------------------------------------------------------------------

def x(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, text=True).stdout


def find_window(env):
    ids = x(env, "xdotool", "search", "--name", f"^{re.escape(TITLE)}$").split()
    return ids[0] if ids else None


def close_window(display, window):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        fail("cannot open the X display to close the window")
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    xlib.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(dpy)
    xlib.XCloseDisplay(dpy)


# ---- bus client -------------------------------------------------------------------

class BusClient:
    """A minimal WebSocket client (text frames from the server, unmasked)."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                fail("bus closed during the handshake")
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            fail(f"bus handshake refused: {head[:80]!r}")

    def _need(self, n, deadline):
        while len(self.buf) < n:
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            if not chunk:
                fail("bus connection closed")
            self.buf += chunk
        return True

    def next_text(self, deadline):
        if not self._need(2, deadline):
            return None
        length = self.buf[1] & 0x7F
        header = 2
        if length == 126:
            if not self._need(4, deadline):
                return None
            length, header = int.from_bytes(self.buf[2:4], "big"), 4
        elif length == 127:
            if not self._need(10, deadline):
                return None
            length, header = int.from_bytes(self.buf[2:10], "big"), 10
        if not self._need(header + length, deadline):
            return None
        payload, self.buf = self.buf[header:header + length], self.buf[header + length:]
        return payload.decode("utf-8", "replace")

    def wait_message(self, what, accept, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.next_text(deadline)
            if text is None:
                break
            try:
                message = json.loads(text)
            except ValueError:
                continue
            if accept(message):
                return message
        fail(f"timed out waiting on the bus for {what}")


def established_on(port):
    """Server-side sockets of `port` in ESTABLISHED state (this namespace only)."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = pathlib.Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == "01":
                count += 1
    return count


def http_get(port, path):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while chunk := s.recv(65536):
                data += chunk
            return data.decode("utf-8", "replace")
    except OSError:
        return ""


def process_tree_rss_kib(pid):
    """VmRSS of pid and its descendants, by command name."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry.name))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            status = pathlib.Path(f"/proc/{p}/status").read_text()
        except OSError:
            continue
        name = re.search(r"^Name:\s+(.*)$", status, re.M).group(1)
        rss = re.search(r"^VmRSS:\s+(\d+)", status, re.M)
        out.append((name, int(rss.group(1)) if rss else 0))
    return out


# ---- one run of the program -----------------------------------------------------------

class Run:
    def __init__(self, exe, env, log):
        self.log = log
        self.log_start = log.stat().st_size if log.exists() else 0
        self.started = time.monotonic()
        self.proc = subprocess.Popen([str(exe)], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     cwd=exe.parent)

    def log_text(self):
        try:
            return self.log.read_bytes()[self.log_start:].decode("utf-8", "replace")
        except OSError:
            return ""

    def output(self):
        try:
            return self.proc.communicate(timeout=5)[0].decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            return ""

    def check_alive(self):
        if self.proc.poll() is not None:
            fail(f"parvolo exited early with {self.proc.returncode}:\n{self.output()}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def run_once(exe, env, log, display, first):
    run = Run(exe, env, log)
    try:
        wait_for("the bus on port 21000", lambda: (run.check_alive(), port_open(21000))[1])
        try:
            bus = BusClient(21000)
        except OSError as e:
            run.check_alive()
            fail(f"bus connection failed: {e}")

        window = wait_for("the window", lambda: (run.check_alive(), find_window(env))[1])
        # The toolkit sets size and hints as it maps the window: poll until they settle.
        seen = {}

        def window_settled():
            run.check_alive()
            info = x(env, "xwininfo", "-id", window)
            width, height = re.search(r"Width: (\d+)", info), re.search(r"Height: (\d+)", info)
            seen["size"] = (width.group(1), height.group(1)) if width and height else None
            seen["hints"] = x(env, "xprop", "-id", window, "WM_NORMAL_HINTS", "WM_WINDOW_ROLE")
            return (seen["size"] == ("475", "800") and "minimum size: 475 by 800" in seen["hints"]
                    and "maximum size: 475 by 800" in seen["hints"]
                    and 'WM_WINDOW_ROLE(STRING) = "main"' in seen["hints"])

        deadline = time.monotonic() + 20
        while not window_settled():
            if time.monotonic() > deadline:
                fail(f"window not 475 x 800, fixed size, role main: size {seen['size']}, hints:\n{seen['hints']}")
            time.sleep(0.05)

        loaded = wait_for("the first page load in the log",
                          lambda: (run.check_alive(), re.search(r"page chargée en (\d+) ms", run.log_text()))[1])
        load_ms = int(loaded.group(1))

        placeholder = "pages page provisoire" in run.log_text()
        report = None
        if placeholder:
            message = bus.wait_message("the placeholder's report (push_output)", lambda m: m.get("type") == "output"
                                       and "placeholderReport" in m.get("payload", {}))
            report = message["payload"]["placeholderReport"]
            check_placeholder_report(report, run)
        if not placeholder or report["serveStart"].get("ok"):
            # The page's start-up serve_start, a workers command, answered and left a server behind.
            wait_for("the static server started by the page's serve_start",
                     lambda: "200 OK" in http_get(8080, "/api/health").split("\r\n", 1)[0])
        wait_for("the page joining the bus", lambda: established_on(21000) >= 2)

        rss = process_tree_rss_kib(run.proc.pid)
        close_window(display, window)
        try:
            code = run.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("parvolo still runs 15 s after its window was closed")
        if code != 0:
            fail(f"parvolo exited with {code} after the window closed:\n{run.output()}")
        return {"placeholder": placeholder, "report": report, "load_ms": load_ms,
                "wall_ms": int((time.monotonic() - run.started) * 1000), "rss": rss}
    finally:
        run.stop()


def check_placeholder_report(r, run):
    expect = {
        "eventLog": {"ok": True, "value": []},
        "unknown": {"ok": False, "error": "Command No_Such_Command not found"},
        "openerRefused": {"ok": False, "error": "Command plugin:shell|open not allowed by ACL"},
        "otherPlugin": {"ok": False, "error": "Command plugin:window|create not allowed by ACL"},
        "pushed": None,  # the report travels inside the push it describes
    }
    for key, value in expect.items():
        if value is not None and r.get(key) != value:
            fail(f"placeholder {key}: {r.get(key)!r}, expected {value!r}")
    if not r["badArgs"].get("error", "").startswith("invalid args `entries` for command `set_mapping`: "):
        fail(f"placeholder badArgs: {r['badArgs']!r}")
    # serve_start answers from a worker thread: a port when dist/ is beside
    # the program, else the folder search's own error.
    serve = r["serveStart"]
    if not (serve.get("ok") and isinstance(serve.get("value"), int)) and serve != {
            "ok": False, "error": "Aucun dossier statique trouvé (Resources root ni ../dist)"}:
        fail(f"placeholder serve_start: {serve!r}")
    if r["windowOpen"] != "refused":
        fail(f"window.open was not refused: {r['windowOpen']}")
    if not r["href"].startswith("parvolo://localhost/"):
        fail(f"page left the app's scheme: {r['href']}")
    miss = r["miss"]
    if miss.get("status") != 200 or not (miss.get("type") or "").startswith("text/html") or not miss.get("placeholder"):
        fail(f"a missing page is not answered with index.html: {miss!r}")
    if not (r["script"].get("type") or "").startswith("text/javascript"):
        fail(f"script content type: {r['script']!r}")
    log = wait_for("the refusals in the log", lambda: (
        lambda t: t if "navigation refusée: https://example.com/refused" in t and
        "fichier absent /no/such/page, servi index.html" in t else None)(run.log_text()), timeout=10)
    del log


def main():
    installed = sys.argv[2:] == ["--installed"]
    if len(sys.argv) != 2 and not installed:
        fail("usage: desktop_smoke_test.py BIN_DIR [--installed]")
    source = pathlib.Path(sys.argv[1]) / "parvolo"
    if not source.exists():
        print("skipped: parvolo was not built (PARVOLO_BUILD_APP=OFF)")
        return
    enter_private_network()
    for port in (21000, 8080):
        if port_open(port):
            fail(f"port {port} is taken; run the test where it is free")

    # The web engine's helpers may still write their caches for a moment.
    with tempfile.TemporaryDirectory(prefix="parvolo-smoke-", ignore_cleanup_errors=True) as tmp:
        tmp = pathlib.Path(tmp)
        home = tmp / "home"
        if installed:
            exe = source
            log = home / "state" / "com.parvolo.app" / "logs" / "fichierlog.txt.log"
        else:
            # A copy of its own: the log folder beside it and dist/ for the static server.
            bin_dir = tmp / "bin"
            bin_dir.mkdir()
            exe = bin_dir / "parvolo"
            shutil.copy2(source, exe)
            if (source.parent / "dist").is_dir():
                shutil.copytree(source.parent / "dist", bin_dir / "dist")
            log = bin_dir / "logs" / "fichierlog.txt.log"
        xvfb, display = start_xvfb()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": str(home),
               "XDG_DATA_HOME": str(home / "data"), "XDG_CACHE_HOME": str(home / "cache"),
               "XDG_CONFIG_HOME": str(home / "config"), "XDG_STATE_HOME": str(home / "state"),
               "XDG_RUNTIME_DIR": str(tmp / "runtime"),
               "NO_AT_BRIDGE": "1", "GTK_A11Y": "none", "LANG": "C.UTF-8"}
        (tmp / "runtime").mkdir(mode=0o700)
        try:
            first = run_once(exe, env, log, display, True)
            if first["placeholder"]:
                second = run_once(exe, env, log, display, False)
                if second["report"]["runs"] != first["report"]["runs"] + 1:
                    fail(f"web storage not kept across a restart: runs {first['report']['runs']} then "
                         f"{second['report']['runs']}")
        finally:
            xvfb.kill()
            xvfb.wait()

        data_dirs = sorted(p.name for p in (home / "data").iterdir()) if (home / "data").is_dir() else []
        cache_dirs = sorted(p.name for p in (home / "cache").iterdir()) if (home / "cache").is_dir() else []
        if "com.parvolo.app" not in data_dirs:
            fail(f"no web data folder com.parvolo.app in {data_dirs}")
        if "parvolo" in data_dirs + cache_dirs:
            fail(f"a folder named after the executable: data {data_dirs}, cache {cache_dirs}")
        if installed and (exe.parent / "logs").exists():
            fail(f"an installed parvolo wrote logs beside itself: {exe.parent / 'logs'}")

    total = sum(kib for _, kib in first["rss"])
    print(f"mode: {'placeholder page' if first['placeholder'] else 'dist bundle'}")
    print(f"first page load: {first['load_ms']} ms after start (log); run until exit: {first['wall_ms']} ms")
    print("RSS: " + ", ".join(f"{name} {kib // 1024} MiB" for name, kib in first["rss"]) +
          f"; total {total // 1024} MiB")
    print("ok")


if __name__ == "__main__":
    main()
