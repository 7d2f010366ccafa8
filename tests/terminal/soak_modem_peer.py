"""A pager's modem for the soak of pages, on the far end of a pty (run by socat): it echoes each
command line once its carriage return has come, and the last character of a dial command's digits
says how the call goes:
  0  nothing is answered, and NO CARRIER comes once the escape's first "+" does (a page that went out)
  1  BUSY, then NO CARRIER at the escape
  2  NO DIALTONE, then NO CARRIER at the escape
  3  silence: not even the dial command is echoed, and nothing comes until the next dial command
     (a modem switched off echoes no command line after the escape either)
  4  the modem vanishes: once the dial command is echoed this program ends, and socat with it
Every dial command is appended to the file PEER_LOG as a line "DIGITS HOW", before it is
answered, so that the soak can tell which page's call the line carried and how it went; with
PEER_TRACE set, every read and write is appended to that file with its time.

soak_modem_peer.py
"""
import os
import re
import sys
import time

HOW = {"0": "answered", "1": "busy", "2": "no-dialtone", "3": "silent", "4": "vanished"}
REPLY = {"1": b"BUSY", "2": b"NO DIALTONE"}


TRACE = os.environ.get("PEER_TRACE")


def trace(way, data):
    """What crossed the line, each way, with the time: what the soak shows of a call it doubts."""
    if TRACE:
        with open(TRACE, "a") as out:
            out.write(f"{time.time():.3f} {os.getpid()} {way} {data!r}\n")


def write(data):
    trace(">", data)
    os.write(1, data)


def read(size):
    data = os.read(0, size)
    trace("<", data)
    return data


def say(word):
    write(b"\r\n" + word + b"\r\n")


def main():
    log = os.environ["PEER_LOG"]
    line = b""
    mute = False
    while True:
        data = read(256)
        if not data:
            return
        for byte in data:
            if byte != 13:
                line += bytes([byte])
                continue
            command, line = line, b""
            dial = re.search(rb"ATD[TP]?[^,]*,*([^#]*)#?", command.upper())
            if not dial:
                if not mute:
                    write(command + b"\r")
                continue
            digits = dial.group(1).strip().decode("latin-1")
            how = digits[-1:] if digits[-1:] in HOW else "0"
            mute = how == "3"
            with open(log, "a") as out:
                out.write(f"{digits} {HOW[how]}\n")
            if how != "3":
                write(command + b"\r")
            if how == "4":
                return
            if how in REPLY:
                say(REPLY[how])
            # The call lasts until the escape's first "+".
            while True:
                more = read(1)
                if not more:
                    return
                if more == b"+":
                    break
            if how != "3":
                say(b"NO CARRIER")


if __name__ == "__main__":
    sys.exit(main())
