"""ZMODEM from sz on a paced line that holds what a serial port holds:
sz streams the file and then waits a limited time for the answer to its end
of file, so the session must end well for sz too (its exit status), not
only with the file on disk; and nothing of sz's last words ("OO") may show
on the terminal once the receive is over."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read, start_vastrel,  # noqa: E402
                      command, set_mode, answer, run_peer, stop, wait_any)
from harness import run_cases  # noqa: E402

RECEIVE_END = ["All files received", "File reception error", "cancelled", "Keep trying?"]
# 38,400 bit/s.  sz's wait for an answer is cut from its 60 s to 15 s, so
# that a file longer than the wait at this pace stays a short run: with no
# bound on what the line holds, sz would put the whole 96 KiB (26 s of line)
# in at once and give up before its end of file had arrived.
PACE = 3840
SIZE = 96 * 1024
SZ_WAIT = "150"  # tenths of a second
# A serial port's transmit buffer.
LINE_BUFFER = 4096


def receive_paced(crc):
    files = temp_dir()
    src = os.path.join(files, "paced.bin")
    random_file(src, SIZE, 41)
    target = temp_dir()
    with Relay(pace=PACE, latency=1, buffer=LINE_BUFFER) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "ZMODEM", crc)
        command(s, "r", "Disk or directory")
        answer(s, "*")
        s.wait_for("Waiting for the sender", timeout=30)
        sz = run_peer(["sz", "-q", "-t", SZ_WAIT, "paced.bin"], relay.a, files)
        end = wait_any(s, RECEIVE_END, timeout=120)
        check(end == RECEIVE_END[0], "the receive ended with %r" % s.rows()[1])
        try:
            code = sz.wait(timeout=30)
        finally:
            stop(sz)
        # What follows on the line shows after anything sz left behind.
        fd = os.open(relay.a, os.O_RDWR | os.O_NOCTTY)
        os.write(fd, b"MARK\r\n")
        os.close(fd)
        screen = s.wait_for("MARK", timeout=30)
        check("OO" not in screen, "sz's last words show on the terminal:\n%s" % screen)
        command(s, "q")
        check(s.exit_code() == 0, "the program did not end with 0")
    check(code == 0, "sz exited with %r: it gave up waiting for an answer" % code)
    got = read(os.path.join(target, "paced.bin"))
    check(got == read(src), "%d bytes arrived for %d sent, or they differ" % (len(got), SIZE))
    print("  sz -> Vastrel at %d B/s, %d bytes, %s: equal, sz ended well" %
          (PACE, SIZE, "CRC-32" if crc else "CRC-16"))


def main():
    run_cases([
        ("sz through a paced line, CRC-32", lambda: receive_paced(True)),
        ("sz through a paced line, CRC-16", lambda: receive_paced(False)),
    ])


if __name__ == "__main__":
    main()
