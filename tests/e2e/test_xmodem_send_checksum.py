"""Vastrel sends with XMODEM to `rx` in checksum mode, on an exec: line running rx
and over the project's line relay with no latency, where rx clears its input
right after each request and a block sent too early is lost: a 1 MiB file of
random bytes and a 300-byte file arrive equal (up to the fill of the last
block), rx exits 0 and "file transfer complete" shows."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import send_test  # noqa: E402

if __name__ == "__main__":
    send_test(False)
