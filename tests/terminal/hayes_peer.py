"""A Hayes-command modem calling a numeric pager, on the far end of a pty (run by socat on its
standard input and output).

hayes_peer.py [REPLY] [--numeric] [--silent] [--echo-only] [--flood]   (underscores in REPLY stand for blanks)

Each command line is echoed; AT commands are answered
OK. A dial command is answered REPLY at once (none when REPLY is empty), and the escape's first
"+" ends the call with NO CARRIER, as a modem waiting for the carrier a pager never gives does.
--numeric answers as a modem set to ATV0: numbers ended by a carriage return, REPLY being the
number to send. --silent echoes and answers nothing at all, as a modem switched off (or one set to
E0Q1) is silent. --echo-only echoes everything and answers nothing, as a loopback plug, a device
that is no modem, or a modem set to E1Q1. --flood sends a quarter of a megabyte of noise after the dial command, far more
than the port takes in the call's time. It ends when its input does.
"""
import os
import sys

WORDS = {"OK": 0, "NO CARRIER": 3}


def main():
    rest = [a for a in sys.argv[1:] if not a.startswith("--")]
    reply = rest[0].replace("_", " ") if rest else ""
    numeric = "--numeric" in sys.argv
    silent = "--silent" in sys.argv
    echo_only = "--echo-only" in sys.argv
    flood = "--flood" in sys.argv

    def answer(word):
        if silent or echo_only or not word:
            return
        if numeric:
            code = str(WORDS.get(word, word))
            os.write(1, code.encode() + b"\r")
        else:
            os.write(1, b"\r\n" + word.encode() + b"\r\n")

    line = b""
    dialled = False
    while True:
        data = os.read(0, 256)
        if not data:
            return
        for byte in data:
            c = bytes([byte])
            if dialled and echo_only:
                os.write(1, c)
                continue
            if dialled:
                if c == b"+":
                    dialled = False
                    answer("NO CARRIER")
                continue
            if not silent:
                os.write(1, c)
            if c != b"\r":
                line += c
                continue
            command = line.upper()
            line = b""
            if b"ATD" in command:
                answer(reply)
                dialled = True
                if flood:
                    noise = b"x" * 262144
                    while noise:
                        noise = noise[os.write(1, noise):]
            elif b"AT" in command:
                answer("OK")


if __name__ == "__main__":
    main()
