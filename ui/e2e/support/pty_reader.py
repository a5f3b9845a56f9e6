#!/usr/bin/python3
"""A pseudo-terminal that stands in for an LED panel: prints "port <path>", then
"rx <HEX>" for every chunk written to it, until stdin closes."""
import os
import select
import sys
import tty

master, slave = os.openpty()
# Keeping our own slave descriptor open means the master never reads EIO
# between the writer's open and close of the port.
tty.setraw(slave)
print("port", os.ttyname(slave), flush=True)
while True:
    ready, _, _ = select.select([master, sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
        break
    if master in ready:
        data = os.read(master, 4096)
        print("rx", data.hex().upper(), flush=True)
