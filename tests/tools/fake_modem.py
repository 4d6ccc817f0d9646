#!/usr/bin/env python3
"""A small Hayes modem on one end of a pseudo-terminal pair, for the tests.

    fake_modem.py LINK LOG [NUMBER=ANSWER[,ANSWER...]]...

LINK becomes a symbolic link to the other end (the modem's serial port, as
the program opens it).  Commands end with CR and are echoed; every command
line is appended to LOG.  AT... answers OK (ATH and ATH0 also hang up);
ATDT NUMBER answers, a second later, the next of that number's answers
(the last one stays; unknown numbers: NO CARRIER); CONNECT goes online,
where the caller's text is echoed back after a greeting.  Online, +++
between a second of quiet before and after gives OK and the command mode
(the call stays up until ATH).  A character while dialing ends the dial
with NO CARRIER.  The modem does not follow DTR: a pty has none.
"""
import os
import select
import sys
import termios
import time
import tty

GUARD = 1.0


def main():
    link, log_path = sys.argv[1], sys.argv[2]
    answers = {}
    for arg in sys.argv[3:]:
        number, _, text = arg.partition("=")
        answers[number] = text.split(",")
    master, slave = os.openpty()
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    name = os.ttyname(slave)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(name, link)
    log = open(log_path, "a", buffering=1)

    state = {"online": False, "command": True, "line": b"", "dial_at": None, "dial_answer": None,
             "last": time.monotonic(), "plus": 0, "plus_at": 0.0}

    def send(data):
        os.write(master, data)

    def say(text):
        send(b"\r\n" + text.encode() + b"\r\n")

    def command(line):
        text = line.decode("latin-1").strip().upper()
        if not text:
            return
        log.write(text + "\n")
        if not text.startswith("AT"):
            say("ERROR")
        elif text.startswith("ATDT") or text.startswith("ATD"):
            number = text[4:] if text.startswith("ATDT") else text[3:]
            listed = answers.get(number.strip(), ["NO CARRIER"])
            answer = listed[0]
            if len(listed) > 1:
                listed.pop(0)
            state["dial_at"] = time.monotonic() + 1.0
            state["dial_answer"] = answer
        elif text in ("ATH", "ATH0"):
            state["online"] = False
            say("OK")
        elif text == "ATO" and state["online"]:
            state["command"] = False
            say("CONNECT")
        else:
            say("OK")

    while True:
        now = time.monotonic()
        timeout = 0.1
        ready, _, _ = select.select([master], [], [], timeout)
        now = time.monotonic()
        if state["dial_at"] is not None and now >= state["dial_at"]:
            answer = state["dial_answer"]
            state["dial_at"] = None
            if answer:
                say(answer)
                if answer.startswith("CONNECT"):
                    state["online"] = True
                    state["command"] = False
                    send(b"Welcome to the fake board\r\n")
        if state["plus"] == 3 and now - state["plus_at"] >= GUARD:
            state["plus"] = 0
            state["command"] = True
            log.write("+++\n")
            say("OK")
        if not ready:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            time.sleep(0.05)
            continue
        for byte in data:
            ch = bytes([byte])
            quiet = now - state["last"]
            state["last"] = now
            if state["dial_at"] is not None:
                # Any character stops a dial.
                state["dial_at"] = None
                say("NO CARRIER")
                continue
            if not state["command"]:
                if ch == b"+" and (state["plus"] > 0 or quiet >= GUARD) and state["plus"] < 3:
                    state["plus"] += 1
                    state["plus_at"] = now
                else:
                    state["plus"] = 0
                send(ch)
                continue
            send(ch)  # the command echo
            if ch in (b"\r", b"\n"):
                command(state["line"])
                state["line"] = b""
            else:
                state["line"] += ch


if __name__ == "__main__":
    main()
