"""XMODEM between two Vastrel processes on a noisy line: the project's line
relay damages 1 in 10,000 bytes (bit flips and dropped bytes, seeded).  In
CRC mode a 64 KiB file must arrive equal, and both sides must report
success.  Checksum-mode runs are counted (a damaged block can pass the 8-bit
sum), not asserted."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read,  # noqa: E402
                      equal_allowing_fill, start_vastrel, command, set_mode, answer, wait_any)

SIZE = 64 * 1024
FLIP, DROP = 0.00008, 0.00002
RECEIVE_END = ["Transfer complete", "Keep trying?"]
SEND_END = ["file transfer complete", "File transfer aborted", "No response", "Keep trying?"]


def run(source, crc, seed):
    target = temp_dir()
    with Relay(flip=FLIP, drop=DROP, seed=seed) as relay, Session() as rx, Session() as tx:
        start_vastrel(rx, relay.a, target)
        start_vastrel(tx, relay.b, os.path.dirname(source))
        set_mode(rx, "XMODEM", crc)
        set_mode(tx, "XMODEM", crc)
        command(rx, "r", "File to receive: ")
        answer(rx, "got.bin")
        command(tx, "t", "File to send: ")
        started = time.monotonic()
        answer(tx, os.path.basename(source))
        received = wait_any(rx, RECEIVE_END, timeout=300)
        sent = wait_any(tx, SEND_END, timeout=80)
        took = time.monotonic() - started
        stats = relay.stop()
        rx.quit()
        tx.quit()
    got_path = os.path.join(target, "GOT.BIN")
    got = read(got_path) if os.path.exists(got_path) else b""
    return (received == "Transfer complete", sent == "file transfer complete",
            equal_allowing_fill(got, read(source)), took, stats)


def main():
    files = temp_dir()
    source = os.path.join(files, "NOISY.BIN")
    random_file(source, SIZE, 6)
    wrong = 0
    for crc, seed in ((True, 21), (True, 22), (False, 23)):
        got_ok, sent_ok, equal, took, stats = run(source, crc, seed)
        mode = "CRC" if crc else "checksum"
        print("%s, seed %d: receiver %s, sender %s, content %s, %.1f s; relay: %s" %
              (mode, seed, "success" if got_ok else "failure", "success" if sent_ok else "failure",
               "equal" if equal else "DIFFERENT", took, " ".join(stats.split())))
        if crc:
            check(got_ok and sent_ok and equal, "CRC run with seed %d did not end well" % seed)
        elif got_ok and not equal:
            wrong += 1
    print("checksum runs reported as good with a wrong file: %d of 1" % wrong)
    print("PASS")


if __name__ == "__main__":
    main()
