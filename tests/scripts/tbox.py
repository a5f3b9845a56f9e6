"""tbox-sim driven from a script test: commands on its standard input, its
lines read back by their beginning."""
import os
import subprocess
import threading


class Sim:
    def __init__(self, bin_dir, link, *options):
        self.proc = subprocess.Popen([os.path.join(bin_dir, "tbox-sim"), "--link", link, *options],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def line(self, prefix):
        while True:
            text = self.proc.stdout.readline()
            if not text:
                raise AssertionError(f"tbox-sim ended before '{prefix}'")
            if text.startswith(prefix):
                return text.rstrip("\n")

    def drain(self):
        """Reads its output from now on, so that it never blocks on a full pipe."""
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=5)
        self.proc.stdin.close()
        self.proc.stdout.close()
