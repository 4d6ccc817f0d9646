"""MODEM7, SOLVAR, YMODEM (with 1,024-byte blocks) and streaming YMODEM-g batches between two Vastrel processes over a pty pair
(the project's line relay, no noise): files of 0, 1000 and 70,000 bytes, a
wildcard word and a word that matches nothing (answered with y to "no
matching files, try next one?").  The sender ends with "All files
transmitted", the receiver with "All files received"; with SOLVAR and
YMODEM the received files have exactly the sent sizes and dates."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read,  # noqa: E402
                      equal_allowing_fill, start_vastrel, command, set_mode, answer,
                      set_streaming)

FILES = {"EMPTY.DAT": 0, "MID.DAT": 1000, "BIG.DAT": 70000, "A.TXT": 10, "B.TXT": 200}
WORDS = "empty.dat mid.dat nomatch.x big.dat *.txt"


def make_sources():
    home = temp_dir()
    # Local times on even seconds: the statistics block carries MS-DOS dates.
    base = time.mktime((2001, 6, 15, 10, 30, 20, 0, 0, -1))
    for i, (name, size) in enumerate(sorted(FILES.items())):
        path = os.path.join(home, name)
        random_file(path, size, 10 + i)
        stamp = base + 86400 * i + 2 * i
        os.utime(path, (stamp, stamp))
    return home


def batch(mode, home, streaming=False):
    target = temp_dir()
    os.mkdir(os.path.join(target, "IN"))
    with Relay() as relay, Session() as rx, Session() as tx:
        start_vastrel(rx, relay.a, target)
        start_vastrel(tx, relay.b, home)
        set_mode(rx, mode)
        if streaming:
            set_streaming(rx)
        set_mode(tx, mode, long_blocks=mode == "YMODEM")
        command(rx, "r", "Disk or directory to put files, or * for current: ")
        answer(rx, "in")
        rx.wait_for("Waiting for filename")
        command(tx, "t", "File(s) to send: ")
        answer(tx, WORDS)
        tx.wait_for("no matching files, try next one? [y,n] ", timeout=60)
        tx.type("y")
        tx.wait_for("All files transmitted", timeout=240)
        rx.wait_for("All files received", timeout=30)
        rx.quit()
        tx.quit()
    got = sorted(os.listdir(os.path.join(target, "IN")))
    check(got == sorted(FILES), "%s: received %r" % (mode, got))
    for name in FILES:
        sent_path = os.path.join(home, name)
        got_path = os.path.join(target, "IN", name)
        sent, received = read(sent_path), read(got_path)
        if mode in ("SOLVAR", "YMODEM"):
            check(received == sent, "%s: %s differs (%d bytes for %d)" %
                  (mode, name, len(received), len(sent)))
            check(int(os.stat(got_path).st_mtime) == int(os.stat(sent_path).st_mtime),
                  "%s: %s dated %s, sent %s" % (mode, name, time.ctime(os.stat(got_path).st_mtime),
                                               time.ctime(os.stat(sent_path).st_mtime)))
        else:
            check(equal_allowing_fill(received, sent), "%s: %s differs" % (mode, name))
    print("%s%s batch of %d files: equal%s" % (mode, "-g" if streaming else "", len(FILES),
                                             ", sizes and dates exact" if mode != "MODEM7" else ""))


def main():
    home = make_sources()
    for mode in ("MODEM7", "SOLVAR", "YMODEM"):
        batch(mode, home)
    batch("YMODEM", home, streaming=True)
    print("PASS")


if __name__ == "__main__":
    main()
