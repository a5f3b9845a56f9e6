"""What the Windows-only tests need from the Wine prefix that WINEPREFIX names:
its drive C as a Linux path, the user's folders as Windows sees them, and
windows that exist without a display."""
import os
import re
import shutil
import subprocess

import programs


def prefix():
    return programs.wine_prefix()


def drive_c():
    return prefix() / "drive_c"


def windows_local_app_data():
    """%LOCALAPPDATA% as the programs see it."""
    return "C:\\users\\%s\\AppData\\Local" % programs.wine_local_app_data().parent.parent.name


def linux_local_app_data():
    return programs.wine_local_app_data()


def wine(*args, env=None, **kwargs):
    """Runs a Wine program to its end; `env` adds to the environment."""
    return subprocess.run([shutil.which("wine") or "wine", *args], env={**os.environ, **(env or {})}, **kwargs)


def allow_windows_without_display():
    """Without an X display Wine's default driver refuses every top-level
    window, hidden ones too; with "x11,null" the null driver takes over then.
    The driver is chosen when the prefix's session starts, so a session that
    began without the setting is let end first."""
    user_reg = prefix() / "user.reg"
    text = user_reg.read_text(errors="replace") if user_reg.exists() else ""
    if not re.search(r'\[Software\\\\Wine\\\\Drivers\][^\[]*"Graphics"="x11,null"', text):
        wine("reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "x11,null", "/f",
             stdout=subprocess.DEVNULL, check=True)
    # Also when the setting was there: a session may have begun before it.
    subprocess.run([shutil.which("wineserver") or "wineserver", "-w"], check=True)


# Where Windows keeps Edge, and where parvolo.exe looks for it.
EDGE_ROOT = drive_c() / "Program Files (x86)" / "Microsoft" / "Edge"
EDGE_CALLS = EDGE_ROOT / "Application" / "calls.txt"


def install_stand_in_edge(bin_dir):
    """The Windows build's fake-msedge.exe (fake_browser.cpp) as the prefix's
    Edge, which it has none of its own; it notes each start in EDGE_CALLS."""
    shutil.rmtree(EDGE_ROOT, ignore_errors=True)
    EDGE_CALLS.parent.mkdir(parents=True)
    shutil.copy2(programs.program_file(bin_dir, "fake-msedge"), EDGE_CALLS.parent / "msedge.exe")


def remove_stand_in_edge():
    shutil.rmtree(EDGE_ROOT, ignore_errors=True)


def edge_starts():
    """The stand-in Edge's starts so far, each as its argument list."""
    if not EDGE_CALLS.exists():
        return []
    return [line.split("\t") for line in EDGE_CALLS.read_text(encoding="utf-8").splitlines()]
