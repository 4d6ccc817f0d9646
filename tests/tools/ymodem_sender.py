#!/usr/bin/env python3
"""A small YMODEM sender for hostile end-to-end cases: it runs on the line
(its stdin and stdout), waits for the receiver's "C", sends one block 0
whose name and fields are given as they are (any bytes, escapes allowed),
then the data in 128-byte blocks, EOT, and the empty block 0 that ends the
batch.  It writes what happened to the file named by --report: "done",
"cancelled" (the receiver sent CAN CAN), or "silent".

    ymodem_sender.py --block0 'NAME\\x00SIZE ...' --data FILE --report FILE
"""
import argparse
import os
import select
import sys
import termios
import tty

CAN, EOT, ACK, NAK, SOH, SUB = 0x18, 0x04, 0x06, 0x15, 0x01, 0x1A


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def block(number, data, fill=0):
    data = bytes(data).ljust(128 if len(data) <= 128 else 1024, bytes([fill]))
    header = SOH if len(data) == 128 else 0x02
    c = crc16(data)
    return bytes([header, number & 0xFF, ~number & 0xFF]) + data + bytes([c >> 8, c & 0xFF])


class Line:
    def __init__(self):
        self.cans = 0

    def read(self, timeout):
        ready, _, _ = select.select([0], [], [], timeout)
        if not ready:
            return None
        b = os.read(0, 1)
        if not b:
            return None
        self.cans = self.cans + 1 if b[0] == CAN else 0
        return b[0]

    def wait_for(self, wanted, timeout=10.0, tries=10):
        """The first byte of wanted within the tries; 'cancel' at two CANs."""
        for _ in range(tries):
            b = self.read(timeout)
            if self.cans >= 2:
                return "cancel"
            if b is not None and b in wanted:
                return b
        return None

    def write(self, data):
        os.write(1, data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--block0", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--report", required=True)
    args = parser.parse_args()
    zero = args.block0.encode("latin-1").decode("unicode_escape").encode("latin-1")
    with open(args.data, "rb") as f:
        data = f.read()
    tty.setraw(0)
    attrs = termios.tcgetattr(0)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(0, termios.TCSANOW, attrs)
    line = Line()

    def report(text):
        with open(args.report, "w") as f:
            f.write(text + "\n")
        sys.exit(0)

    def send_until_ack(frame):
        for _ in range(10):
            line.write(frame)
            got = line.wait_for((ACK, NAK), tries=1)
            if got == "cancel":
                report("cancelled")
            if got == ACK:
                return
        report("silent")

    if line.wait_for((ord("C"),), tries=6) in (None, "cancel"):
        report("silent")
    send_until_ack(block(0, zero))
    if not zero:
        report("done")  # an empty block 0 ends the batch
    if line.wait_for((ord("C"),), tries=3) == "cancel":
        report("cancelled")
    for n, at in enumerate(range(0, len(data), 128), 1):
        send_until_ack(block(n, data[at:at + 128], SUB))
    for _ in range(5):
        line.write(bytes([EOT]))
        got = line.wait_for((ACK, NAK), tries=1)
        if got == "cancel":
            report("cancelled")
        if got == ACK:
            break
    if line.wait_for((ord("C"),), tries=3) == "cancel":
        report("cancelled")
    send_until_ack(block(0, b""))
    report("done")


if __name__ == "__main__":
    main()
