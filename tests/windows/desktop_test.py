#!/usr/bin/python3
"""parvolo.exe under Wine, with a stand-in for Edge where Windows keeps it:
the window it opens (app mode, size, profile), its control endpoint on port
21080, one instance per session (a second start shows the first one's window
and leaves), and the orderly stop that a close request (the tray's Quit
takes the same path) and the end of the session bring.

usage: desktop_test.py WINDOWS_BIN_DIR  (WINEPREFIX set)
"""
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import programs
import wine_session

# The program starts in a folder of its own.
BIN_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/windows")
CONTROL_PORT = 21080
LOG = os.path.join(programs.log_dir(BIN_DIR), "fichierlog.txt.log")


def port_taken(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class DesktopProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine_session.allow_windows_without_display()
        wine_session.install_stand_in_edge(BIN_DIR)

    @classmethod
    def tearDownClass(cls):
        wine_session.remove_stand_in_edge()

    def setUp(self):
        if port_taken(CONTROL_PORT):
            self.fail(f"port {CONTROL_PORT} is taken: parvolo.exe needs it")
        wine_session.EDGE_CALLS.unlink(missing_ok=True)
        self.work = tempfile.mkdtemp()
        self.log_offset = os.path.getsize(LOG) if os.path.exists(LOG) else 0
        self.stderr_file = open(os.path.join(self.work, "stderr.txt"), "w")
        # Its own bus and page ports and state: other tests may run beside it.
        self.proc = subprocess.Popen(
            programs.command(BIN_DIR, "parvolo") + ["--ws-port", "0", "--http-port", "0",
                                                    "--state-dir", os.path.join(self.work, "state")],
            stdout=subprocess.DEVNULL, stderr=self.stderr_file, cwd=self.work)

    def tearDown(self):
        if self.proc.poll() is None:
            wine_session.wine("taskkill", "/im", "parvolo.exe", stdout=subprocess.DEVNULL)
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr_file.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def wait_for(self, what, condition):
        """Waits for what Wine does in its own time; not a measure of it."""
        deadline = time.monotonic() + 90
        while not condition():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                with open(os.path.join(self.work, "stderr.txt"), errors="replace") as f:
                    self.fail(f"still waiting: {what}; parvolo.exe: status {self.proc.poll()}, stderr:\n{f.read()}")
            time.sleep(0.2)

    def log(self):
        """The log since this test began."""
        with open(LOG, "rb") as f:
            data = f.read()
        # The log starts afresh when it has grown too big.
        return data[self.log_offset if len(data) >= self.log_offset else 0:].decode("utf-8", errors="replace")

    def request(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", CONTROL_PORT, timeout=20)
        conn.request("GET", path)
        res = conn.getresponse()
        body = res.read()
        conn.close()
        return res.status, body

    def test_window_single_instance_and_orderly_quit(self):
        self.wait_for("the first browser window", lambda: len(wine_session.edge_starts()) == 1)
        program, *arguments = wine_session.edge_starts()[0]
        self.assertEqual(program.lower(), "c:\\program files (x86)\\microsoft\\edge\\application\\msedge.exe")
        profile = wine_session.windows_local_app_data() + "\\com.parvolo.app\\browser"
        self.assertEqual([a.lower() for a in arguments],
                         [a.lower() for a in ["--app=http://127.0.0.1:21080/", "--window-size=475,800",
                                              "--user-data-dir=" + profile, "--no-first-run"]])

        # The page the window shows, and what it asks first.
        status, body = self.request("/api/bridge")
        self.assertEqual(status, 200, body)
        self.assertGreater(json.loads(body)["wsPort"], 0)
        status, body = self.request("/")
        self.assertEqual(status, 200)
        self.assertIn(b"<html", body.lower())

        # A second start shows the first one's window again and leaves: no
        # second back end, which could not have the control port anyway.
        second = wine_session.wine(programs.program_file(BIN_DIR, "parvolo"), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_for("the second browser window", lambda: len(wine_session.edge_starts()) == 2)
        self.assertEqual(wine_session.edge_starts()[1], wine_session.edge_starts()[0])
        self.assertIsNone(self.proc.poll())
        self.assertEqual(len(re.findall(r"✅ parvolo \S+ démarré", self.log())), 1, self.log())

        # taskkill without /f closes the hidden window, as the menu's Quit
        # does: the back end stops in order and the program ends with 0.
        wine_session.wine("taskkill", "/im", "parvolo.exe", stdout=subprocess.DEVNULL, check=True)
        self.assertEqual(self.proc.wait(60), 0)
        self.assertIn("parvolo arrêté (close request)", self.log())
        self.assertFalse(port_taken(CONTROL_PORT))

    def test_end_of_session_stops_in_order(self):
        self.wait_for("the browser window", lambda: len(wine_session.edge_starts()) == 1)
        # What Windows does at log-off and shutdown: WM_QUERYENDSESSION and
        # WM_ENDSESSION to every top-level window, then the processes end.
        wine_session.wine("wineboot", "--end-session", check=True)
        self.proc.wait(60)
        self.assertRegex(self.log(), r"parvolo arrêté \((shutdown|log-off)\)")
        self.assertFalse(port_taken(CONTROL_PORT))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
