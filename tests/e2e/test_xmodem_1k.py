"""XMODEM with 1,024-byte blocks beside lrzsz: `sx -k` sends to Vastrel on an
exec: line, and Vastrel with the 1K choice sends to `rx -c` on an exec: line
and through the line relay with no latency.  A 1 MiB file of random bytes and
a 300-byte file arrive equal (up to the fill of the last block) and rx exits
0.  The window counts the 1,024-byte blocks."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, read, equal_allowing_fill,  # noqa: E402
                      start_vastrel, command, set_mode, answer, send_to_rx)


def receive_from_sx(source):
    target = temp_dir()
    with Session() as s:
        start_vastrel(s, "exec:sx -k -q %s 2>/dev/null" % source, target)
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        s.wait_for("Transfer complete", timeout=120)
        blocks = s.rows()[3][10:15].strip()
        s.quit()
    got = read(os.path.join(target, "GOT.BIN"))
    sent = read(source)
    check(equal_allowing_fill(got, sent),
          "sx -k, %d bytes: received %d bytes that differ" % (len(sent), len(got)))
    if len(sent) >= 1 << 20:
        check(blocks.isdigit() and int(blocks) <= len(sent) // 1024 + 8,
              "sx -k sent %d bytes in %s blocks: not 1,024-byte ones" % (len(sent), blocks))
    print("received %d bytes from sx -k in %s blocks: equal" % (len(sent), blocks))


def main():
    files = temp_dir()
    big = os.path.join(files, "BIG.BIN")
    small = os.path.join(files, "SMALL.BIN")
    random_file(big, 1 << 20, 11)
    random_file(small, 300, 12)
    for source in (big, small):
        receive_from_sx(source)
    for line in ("exec", "relay"):
        for source in (big, small):
            send_to_rx(source, True, line, long_blocks=True)
    print("PASS")


if __name__ == "__main__":
    main()
