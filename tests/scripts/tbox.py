"""tbox-sim driven from a script test: commands on its standard input, its
lines read back by their beginning."""
import os
import re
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
        """The next line that starts with `prefix`, or a usage error about it."""
        while True:
            text = self.proc.stdout.readline()
            if not text:
                raise AssertionError(f"tbox-sim ended before '{prefix}'")
            if text.startswith(prefix) or (prefix and text.startswith("error usage: " + prefix)):
                return text.rstrip("\n")

    def set_cell(self, channel, level, usb=False, charging=False, rssi=-60):
        """The battery level (0-15), USB power, charging and signal that the channel's FDS
        impulses report from now on."""
        words = ["cell", str(channel), "level", str(level)] + (["usb"] if usb else []) + \
            (["charging"] if charging else []) + ["rssi", str(rssi)]
        self.send(" ".join(words))
        answer = self.line("cell ")
        if answer.startswith("cell "):
            return answer
        raise AssertionError(answer)

    def impulse(self, channel, input=1):
        """Sends an FDS impulse; whether it left (it is dropped while no host holds the port)."""
        self.send(f"impulse {channel} {input}")
        while True:
            # Its own frame, not the answer to a read request of an earlier one.
            line = self.line("")
            if re.match(r"(tx|dropped) 10 02 [0-9A-F]{2} 00 81 ", line, re.IGNORECASE):
                return line.startswith("tx ")
            if line.startswith("error"):
                raise AssertionError(line)

    def drain(self):
        """Reads its output from now on, so that it never blocks on a full pipe."""
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=5)
        self.proc.stdin.close()
        self.proc.stdout.close()
