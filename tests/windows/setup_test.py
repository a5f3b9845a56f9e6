#!/usr/bin/python3
"""The setup program under Wine, silently: what it installs and registers, the
installed bridge serving the installed pages, the firewall rules it asks netsh
for (with /LAN only), a running parvolo.exe closed in order before its files
are replaced or removed, and an uninstall that removes it all but the user's
logs and state.

usage: setup_test.py WINDOWS_BIN_DIR  (WINEPREFIX set)
The setup is built into WINDOWS_BIN_DIR first when that is a CMake build.
"""
import glob
import http.client
import os
import re
import subprocess
import sys
import time
import unittest

import programs
import wine_session

BIN_DIR = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
INSTALL_DIR = "C:\\Program Files\\Parvolo"
INSTALLED = wine_session.drive_c() / "Program Files" / "Parvolo"
SHORTCUT = wine_session.drive_c() / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Parvolo.lnk"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parvolo"
# Wine's netsh does nothing but note its arguments on this debug channel.
NETSH_TRACE = {"WINEDEBUG": "-all,fixme+netsh"}


def setup_program():
    found = sorted(glob.glob(os.path.join(BIN_DIR, "parvolo-*-setup.exe")), key=os.path.getmtime)
    if not found:
        raise RuntimeError(f"no setup program in {BIN_DIR}: make package-windows")
    return found[-1]


def netsh_calls(stderr):
    """The netsh command lines a run asked for, as argument lists."""
    return [re.findall(r'L"((?:[^"\\]|\\.)*)"', line)[1:] for line in stderr.splitlines()
            if "fixme:netsh" in line]


def unescaped(argument):
    return argument.replace("\\\\", "\\")


def registry(key):
    """name -> value of a key's values; None when the key is missing."""
    out = wine_session.wine("reg", "query", key, capture_output=True, text=True)
    if out.returncode != 0:
        return None
    values = {}
    for line in out.stdout.splitlines():
        m = re.match(r"\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
        if m:
            values[m.group(1)] = m.group(3)
    return values


class Setup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.setup = setup_program()
        cls.version = re.search(r"parvolo-(.+)-setup\.exe$", cls.setup).group(1)

    def install(self, *options):
        run = wine_session.wine(self.setup, "/S", *options, env=NETSH_TRACE, capture_output=True, text=True,
                                timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        return [[unescaped(a) for a in call] for call in netsh_calls(run.stderr)]

    def uninstall(self):
        # Run as it is, the uninstaller starts a copy of itself and returns at
        # once; _?= keeps it in place, so that Wine waits for it. NSIS reads
        # the folder up to the end of the command line, unquoted: split at the
        # spaces, Wine joins the words with spaces and quotes none.
        run = wine_session.wine(os.path.join(INSTALL_DIR, "uninstall.exe"), "/S", *("_?=" + INSTALL_DIR).split(" "),
                                env=NETSH_TRACE, capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        # What _?= leaves, as it would on Windows.
        (INSTALLED / "uninstall.exe").unlink(missing_ok=True)
        if INSTALLED.exists():
            INSTALLED.rmdir()
        return [[unescaped(a) for a in call] for call in netsh_calls(run.stderr)]

    def tearDown(self):
        if (INSTALLED / "uninstall.exe").exists():
            self.uninstall()

    def firewall_checked(self, calls):
        if not calls:
            self.skipTest("this Wine's netsh leaves no trace of its calls")

    def test_installs_serves_and_uninstalls_keeping_the_users_data(self):
        calls = self.install()
        for name in ["parvolo.exe", "parvolo-bridge.exe", "uninstall.exe", "dist/index.html"]:
            self.assertTrue((INSTALLED / name).is_file(), name)
        self.assertTrue(SHORTCUT.is_file())
        values = registry(UNINSTALL_KEY)
        self.assertIsNotNone(values, "no uninstall key")
        self.assertEqual(values["DisplayName"], "Parvolo")
        self.assertEqual(values["DisplayVersion"], self.version)
        self.assertEqual(values["Publisher"], "Parvolo")
        self.assertEqual(values["InstallLocation"], INSTALL_DIR)
        self.assertEqual(values["UninstallString"], f'"{INSTALL_DIR}\\uninstall.exe"')
        self.assertEqual(values["QuietUninstallString"], f'"{INSTALL_DIR}\\uninstall.exe" /S')
        self.assertGreater(int(values["EstimatedSize"], 16), 1000, "KB, programs and pages")

        # The installed bridge finds the installed pages beside it.
        proc = subprocess.Popen(
            ["wine", os.path.join(INSTALL_DIR, "parvolo-bridge.exe"), "--control-port", "0", "--ws-port", "0",
             "--http-port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            line = proc.stdout.readline()
            control = re.fullmatch(r"control: http://127\.0\.0\.1:(\d+)/\n", line)
            self.assertTrue(control, line)
            conn = http.client.HTTPConnection("127.0.0.1", int(control.group(1)), timeout=20)
            conn.request("GET", "/")
            res = conn.getresponse()
            self.assertEqual((res.status, res.read()), (200, (INSTALLED / "dist" / "index.html").read_bytes()))
            conn.close()
        finally:
            programs.stop(proc, str(INSTALLED))
            proc.stdout.close()
        user_data = wine_session.linux_local_app_data() / "com.parvolo.app"
        self.assertTrue((user_data / "logs" / "fichierlog.txt.log").is_file())
        (user_data / "state").mkdir(parents=True, exist_ok=True)
        (user_data / "state" / "kept.txt").write_text("the user's")

        uninstall_calls = self.uninstall()
        for name in ["parvolo.exe", "parvolo-bridge.exe", "dist"]:
            self.assertFalse((INSTALLED / name).exists(), name)
        self.assertFalse(SHORTCUT.exists())
        self.assertIsNone(registry(UNINSTALL_KEY))
        self.assertTrue((user_data / "logs" / "fichierlog.txt.log").is_file())
        self.assertEqual((user_data / "state" / "kept.txt").read_text(), "the user's")
        (user_data / "state" / "kept.txt").unlink()

        # Silent without /LAN: no rule, and none of an earlier install left.
        self.firewall_checked(calls)
        delete = ["advfirewall", "firewall", "delete", "rule", "name=Parvolo"]
        self.assertEqual(calls, [delete])
        self.assertEqual(uninstall_calls, [delete])

    def test_setup_and_uninstaller_close_a_running_parvolo_in_order(self):
        self.install()
        wine_session.allow_windows_without_display()
        wine_session.install_stand_in_edge(BIN_DIR)
        log = wine_session.linux_local_app_data() / "com.parvolo.app" / "logs" / "fichierlog.txt.log"
        try:
            for step in [self.install, self.uninstall]:
                with self.subTest(step.__name__):
                    wine_session.EDGE_CALLS.unlink(missing_ok=True)
                    offset = log.stat().st_size if log.exists() else 0
                    running = subprocess.Popen(
                        ["wine", os.path.join(INSTALL_DIR, "parvolo.exe"), "--ws-port", "0", "--http-port", "0"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        # Started: its window shows in the stand-in Edge.
                        deadline = time.monotonic() + 90
                        while not wine_session.edge_starts() and running.poll() is None:
                            self.assertLess(time.monotonic(), deadline, "parvolo.exe did not open its window")
                            time.sleep(0.2)
                        step()
                        self.assertEqual(running.wait(60), 0)
                    finally:
                        if running.poll() is None:
                            running.kill()
                            running.wait()
                    self.assertIn("parvolo arrêté (close request)", log.read_bytes()[offset:].decode(errors="replace"))
        finally:
            wine_session.remove_stand_in_edge()

    def test_lan_lets_both_programs_through_the_firewall(self):
        calls = self.install("/LAN")
        self.firewall_checked(calls)
        add = ["advfirewall", "firewall", "add", "rule", "name=Parvolo", "dir=in", "action=allow"]
        self.assertEqual(calls, [
            ["advfirewall", "firewall", "delete", "rule", "name=Parvolo"],
            add + [f"program={INSTALL_DIR}\\parvolo.exe", "enable=yes"],
            add + [f"program={INSTALL_DIR}\\parvolo-bridge.exe", "enable=yes"],
        ])
        self.assertEqual(self.uninstall(), [["advfirewall", "firewall", "delete", "rule", "name=Parvolo"]])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
