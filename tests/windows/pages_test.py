#!/usr/bin/python3
"""The Windows parvolo-bridge's page files under Wine: the main window on the
control port and the static server, with the names Windows reads as something
else (drives, streams, device names, short names, trailing dots), backslashes
and links out of the folder; content types, ranges and 304 as on Linux.

usage: pages_test.py WINDOWS_BIN_DIR  (WINEPREFIX set)
"""
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import programs

BIN_DIR = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
SECRET = b"TOP-SECRET-OUTSIDE"


def request(port, target, headers=None, method="GET"):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    # The target goes out as written: no client-side normalisation.
    conn.putrequest(method, target, skip_accept_encoding=True)
    for name, value in (headers or {}).items():
        conn.putheader(name, value)
    conn.endheaders()
    res = conn.getresponse()
    body = res.read()
    conn.close()
    return res.status, dict((k.lower(), v) for k, v in res.getheaders()), body


class PagesOnWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        bin_dir = os.path.join(cls.work, "bin")
        dist = os.path.join(bin_dir, "dist")
        os.makedirs(os.path.join(dist, "assets"))
        shutil.copy2(programs.program_file(BIN_DIR, "parvolo-bridge"), bin_dir)
        files = {"index.html": b"<h1>main window</h1>", "timekeeping.html": b"<h1>timekeeping</h1>",
                 "assets/app.js": b"console.log(1);", "assets/style.css": b"body{}"}
        for name, data in files.items():
            with open(os.path.join(dist, name), "wb") as f:
                f.write(data)
        with open(os.path.join(cls.work, "secret.txt"), "wb") as f:
            f.write(SECRET)
        # Links out of the folder: the drive maps them to the Linux files.
        os.symlink("../../secret.txt", os.path.join(dist, "leak.txt"))
        os.symlink(cls.work, os.path.join(dist, "outside"))
        cls.proc = subprocess.Popen(
            programs.command(bin_dir, "parvolo-bridge") + ["--control-port", "0", "--ws-port", "0", "--http-port", "0",
                                                           "--state-dir", os.path.join(cls.work, "state")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=cls.work)
        control = re.fullmatch(r"control: http://127\.0\.0\.1:(\d+)/\n", cls.proc.stdout.readline())
        pages = re.fullmatch(r"pages: http://127\.0\.0\.1:(\d+)/ .*\n", cls.proc.stdout.readline())
        if not control or not pages:
            cls.tearDownClass()
            raise RuntimeError("the bridge did not start")
        cls.ports = {"control": int(control.group(1)), "pages": int(pages.group(1))}

    @classmethod
    def tearDownClass(cls):
        programs.stop(cls.proc, BIN_DIR)
        cls.proc.stdout.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_serves_the_pages_with_their_types_ranges_and_validators(self):
        for server, port in self.ports.items():
            with self.subTest(server):
                status, headers, body = request(port, "/")
                self.assertEqual((status, body), (200, b"<h1>main window</h1>"))
                status, headers, body = request(port, "/assets/app.js")
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], "text/javascript; charset=utf-8")
                status, headers, body = request(port, "/assets/style.css")
                self.assertEqual(headers["content-type"], "text/css; charset=utf-8")
                status, _, body = request(port, "/assets/app.js", {"Range": "bytes=0-3"})
                self.assertEqual((status, body), (206, b"cons"))
                status, _, _ = request(port, "/assets/app.js", {"Range": "bytes=500-"})
                self.assertEqual(status, 416)
                _, headers, _ = request(port, "/assets/app.js")
                status, _, body = request(port, "/assets/app.js", {"If-None-Match": headers["etag"]})
                self.assertEqual((status, body), (304, b""))
                status, _, _ = request(port, "/assets/app.js", {"If-Modified-Since": headers["last-modified"]})
                self.assertEqual(status, 304)

    def test_nothing_outside_the_folder_and_no_name_windows_reads_otherwise(self):
        # Each must be refused (400) or not found (404), and never show a byte from outside.
        targets = [
            "/../secret.txt", "/..%2fsecret.txt", "/..%5csecret.txt", "/%5c..%5csecret.txt", "/..\\secret.txt",
            "/assets/..%5c..%5c..%5csecret.txt", "/leak.txt", "/outside/secret.txt",
            "/C:/windows/win.ini", "/C:%5cwindows%5cwin.ini", "/c:secret.txt", "/Z:/etc/passwd",
            "/%5c%5c?%5cC:%5cwindows%5cwin.ini", "/%5c%5c.%5cCOM1", "//./COM1", "/%5c%5clocalhost%5cc$%5cwin.ini",
            "/index.html::$DATA", "/index.html:stream", "/assets:$I30:$INDEX_ALLOCATION/app.js",
            "/CON", "/con", "/NUL", "/nul.html", "/COM1", "/com1.txt", "/LPT1", "/aux.html", "/assets/PRN.js",
            "/CONIN$", "/conout$",
            "/index.html.", "/index.html%20", "/index.html...", "/index.html.%20", "/assets./app.js",
            "/INDEX~1.HTM", "/TIMEKE~1.HTM", "/assets/APP~1.JS",
        ]
        for server, port in self.ports.items():
            for target in targets:
                with self.subTest(server=server, target=target):
                    status, _, body = request(port, target)
                    self.assertIn(status, (400, 404), body[:200])
                    self.assertNotIn(SECRET, body)

    def test_case_is_not_a_way_around_the_folder(self):
        # Windows file names ignore case: another case names the same file
        # inside, and no case leads outside.
        for server, port in self.ports.items():
            with self.subTest(server):
                status, _, body = request(port, "/INDEX.HTML")
                self.assertEqual((status, body), (200, b"<h1>main window</h1>"))
                status, _, body = request(port, "/Assets/App.JS")
                self.assertEqual((status, body), (200, b"console.log(1);"))
                status, _, body = request(port, "/OUTSIDE/SECRET.TXT")
                self.assertIn(status, (400, 404))
                self.assertNotIn(SECRET, body)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
