"""Vastrel receives with XMODEM from lrzsz's sx, run on an exec: line, in CRC
and in checksum mode: a 1 MiB file of random bytes and a 300-byte file arrive
equal (up to the fill of the last block), with "Transfer complete" shown."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, read, equal_allowing_fill,  # noqa: E402
                      start_vastrel, command, set_mode, answer, transfer_row)


def receive(source, crc):
    target = temp_dir()
    with Session() as s:
        start_vastrel(s, "exec:sx -q %s 2>/dev/null" % source, target)
        set_mode(s, "XMODEM", crc)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        s.wait_for("Transfer complete", timeout=120)
        row = s.rows()[3]
        check("(XMODEM)  (CRC)" in row if crc else "(XMODEM)  (checksum)" in row,
              "check label wrong: %r" % row)
        s.quit()
    got = read(os.path.join(target, "GOT.BIN"))
    sent = read(source)
    check(equal_allowing_fill(got, sent),
          "%s, %d bytes: received %d bytes that differ" % ("CRC" if crc else "checksum",
                                                          len(sent), len(got)))
    print("received %d bytes in %s mode: equal" % (len(sent), "CRC" if crc else "checksum"))


def main():
    files = temp_dir()
    big = os.path.join(files, "big.bin")
    small = os.path.join(files, "small.bin")
    random_file(big, 1 << 20, 1)
    random_file(small, 300, 2)
    for crc in (True, False):
        for source in (big, small):
            receive(source, crc)
    print("PASS")


if __name__ == "__main__":
    main()
