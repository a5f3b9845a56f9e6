"""How the script tests start Parvolo's programs: those of a Linux build
directly, those of a Windows build (a folder of .exe files) under Wine, in the
prefix that WINEPREFIX names."""
import os
import pathlib
import shutil
import signal
import subprocess


def is_windows(bin_dir):
    return os.path.exists(os.path.join(bin_dir, "parvolo-bridge.exe"))


def command(bin_dir, name):
    """The argument list that runs program `name` of `bin_dir`."""
    if is_windows(bin_dir):
        return [shutil.which("wine") or "wine", os.path.join(bin_dir, name + ".exe")]
    return [os.path.join(bin_dir, name)]


def program_file(bin_dir, name):
    return os.path.join(bin_dir, name + ".exe" if is_windows(bin_dir) else name)


# Wine turns SIGINT into the console's Ctrl-C event; its SIGTERM ends the
# process at once, as TerminateProcess would.
def stop_signal(bin_dir):
    return signal.SIGINT if is_windows(bin_dir) else signal.SIGTERM


def stop(proc, bin_dir, timeout=20):
    """Asks a program of `bin_dir` to end as a user would, kills it if it does
    not within `timeout` seconds; answers its exit status."""
    if proc.poll() is None:
        proc.send_signal(stop_signal(bin_dir))
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


def wine_prefix():
    return pathlib.Path(os.environ.get("WINEPREFIX", pathlib.Path.home() / ".wine"))


def wine_local_app_data():
    """%LOCALAPPDATA% of the prefix's user, as a Linux path."""
    prefix = wine_prefix()
    # Wine names the prefix's user after the Linux account; "Public" is shared.
    users = [u for u in (prefix / "drive_c" / "users").iterdir() if u.name != "Public"]
    if len(users) != 1:
        raise RuntimeError(f"expected one user in the Wine prefix {prefix}, found {[u.name for u in users]}")
    return users[0] / "AppData" / "Local"


def log_dir(bin_dir):
    """Where the programs of `bin_dir` write their logs when run by these tests."""
    if is_windows(bin_dir):
        return str(wine_local_app_data() / "com.parvolo.app" / "logs")
    return os.path.join(bin_dir, "logs")
