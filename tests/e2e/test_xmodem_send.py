"""Vastrel sends with XMODEM to lrzsz's rx over a pty pair (the project's
line relay, 1 ms of latency): to `rx -c` in CRC mode and to `rx` in checksum
mode, a 1 MiB file of random bytes and a 300-byte file arrive equal (up to
the fill of the last block).  rx often destroys its own last ACK on a pty,
so the sender may send EOT up to five times; "file transfer complete" must
show either way, and rx must exit 0."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read,  # noqa: E402
                      equal_allowing_fill, start_vastrel, command, set_mode, answer,
                      run_peer, stop)


def send(source, crc):
    home = os.path.dirname(source)
    peer_dir = temp_dir()
    with Relay(latency=1) as relay, Session() as s:
        start_vastrel(s, relay.b, home)
        set_mode(s, "XMODEM", crc)
        command(s, "t", "File to send: ")
        started = time.monotonic()
        answer(s, os.path.basename(source))
        # Started now, its first request is not shown in the terminal.
        rx = run_peer(["rx", "-q"] + (["-c"] if crc else []) + ["out.bin"], relay.a, peer_dir)
        s.wait_for("file transfer complete", timeout=600)
        took = time.monotonic() - started
        row = s.rows()[3]
        check(("(XMODEM)  (CRC)" if crc else "(XMODEM)  (checksum)") in row,
              "check label wrong: %r" % row)
        code = stop(rx, timeout=10)
        s.quit()
    check(code == 0, "rx exited with %r" % code)
    got = read(os.path.join(peer_dir, "out.bin"))
    sent = read(source)
    check(equal_allowing_fill(got, sent), "%s, %d bytes: rx has %d bytes that differ" %
          ("CRC" if crc else "checksum", len(sent), len(got)))
    print("sent %d bytes in %s mode in %.1f s: equal" %
          (len(sent), "CRC" if crc else "checksum", took))


def main():
    files = temp_dir()
    big = os.path.join(files, "BIG.BIN")
    small = os.path.join(files, "SMALL.BIN")
    random_file(big, 1 << 20, 3)
    random_file(small, 300, 4)
    for crc in (True, False):
        for source in (big, small):
            send(source, crc)
    print("PASS")


if __name__ == "__main__":
    main()
