"""A pager's modem for the soak of pages, on the far end of a pty (run by socat): it echoes each
command line once its carriage return has come, and the last character of a dial command's digits
says how the call goes:
  0  nothing is answered, and NO CARRIER comes once the escape's first "+" does (a page that went out)
  1  BUSY, then NO CARRIER at the escape
  2  NO DIALTONE, then NO CARRIER at the escape
  3  silence: not even the dial command is echoed, and nothing comes after it
  4  the modem vanishes: once the dial command is echoed this program ends, and socat with it
Every dial command is appended to the file PEER_LOG as a line "DIGITS HOW", before it is
answered, so that the soak can tell which page's call the line carried and how it went.

soak_modem_peer.py
"""
import os
import re
import sys

HOW = {"0": "answered", "1": "busy", "2": "no-dialtone", "3": "silent", "4": "vanished"}
REPLY = {"1": b"BUSY", "2": b"NO DIALTONE"}


def say(word):
    os.write(1, b"\r\n" + word + b"\r\n")


def main():
    log = os.environ["PEER_LOG"]
    line = b""
    while True:
        data = os.read(0, 256)
        if not data:
            return
        for byte in data:
            if byte != 13:
                line += bytes([byte])
                continue
            command, line = line, b""
            dial = re.search(rb"ATD[TP]?[^,]*,*([^#]*)#?", command.upper())
            if not dial:
                os.write(1, command + b"\r")
                continue
            digits = dial.group(1).strip().decode("latin-1")
            how = digits[-1:] if digits[-1:] in HOW else "0"
            with open(log, "a") as out:
                out.write(f"{digits} {HOW[how]}\n")
            if how != "3":
                os.write(1, command + b"\r")
            if how == "4":
                return
            if how in REPLY:
                say(REPLY[how])
            # The call lasts until the escape's first "+".
            while True:
                more = os.read(0, 1)
                if not more:
                    return
                if more == b"+":
                    break
            if how != "3":
                say(b"NO CARRIER")


if __name__ == "__main__":
    sys.exit(main())
