"""XMODEM against lrzsz on a noisy line: the project's line relay damages 1
in 10,000 bytes (bit flips and dropped bytes, seeded).  In CRC mode a 64 KiB
file goes from sx to Vastrel and from Vastrel to rx -c; each must finish with
equal content.  Checksum mode is run the same way, but the 8-bit checksum can
pass a block with two errors that cancel out, so those runs are counted and
reported, not asserted.  No run may report success with different content
unless it used the checksum."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read,  # noqa: E402
                      equal_allowing_fill, start_vastrel, command, set_mode, answer,
                      run_peer, stop, wait_any, RX_REQUEST_HOLD)

SIZE = 64 * 1024
FLIP, DROP = 0.00008, 0.00002
RECEIVE_END = ["Transfer complete", "Can't get", "Disk full", "Keep trying?"]
SEND_END = ["file transfer complete", "File transfer aborted", "No response", "Keep trying?"]


def from_sx(source, crc, seed):
    target = temp_dir()
    with Relay(flip=FLIP, drop=DROP, seed=seed) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "XMODEM", crc)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        sx = run_peer(["sx", "-q", source], relay.a, os.path.dirname(source))
        started = time.monotonic()
        end = wait_any(s, RECEIVE_END, timeout=300)
        took = time.monotonic() - started
        stop(sx)
        stats = relay.stop()
        s.quit()
    got = read(os.path.join(target, "GOT.BIN")) if os.path.exists(
        os.path.join(target, "GOT.BIN")) else b""
    return end == "Transfer complete", equal_allowing_fill(got, read(source)), took, stats


def to_rx(source, crc, seed):
    peer_dir = temp_dir()
    with Relay(flip=FLIP, drop=DROP, seed=seed, request_hold=RX_REQUEST_HOLD) as relay, \
            Session() as s:
        start_vastrel(s, relay.b, os.path.dirname(source))
        set_mode(s, "XMODEM", crc)
        command(s, "t", "File to send: ")
        answer(s, os.path.basename(source))
        # Started once the engine waits, so that the command line does not
        # take rx's first request for typed-ahead line input.
        s.wait_for("Waiting for the receiver", timeout=30)
        rx = run_peer(["rx", "-q"] + (["-c"] if crc else []) + ["out.bin"], relay.a, peer_dir)
        started = time.monotonic()
        try:
            code = rx.wait(timeout=300)
        finally:
            stop(rx)
        took = time.monotonic() - started
        # Vastrel's own end: complete, possibly after EOT unanswered five times.
        end = wait_any(s, SEND_END, timeout=70)
        stats = relay.stop()
        s.quit()
    out = os.path.join(peer_dir, "out.bin")
    got = read(out) if os.path.exists(out) else b""
    check(end == "file transfer complete" or code != 0,
          "rx received the file but Vastrel shows %r" % end)
    return code == 0, equal_allowing_fill(got, read(source)), took, stats


def main():
    files = temp_dir()
    source = os.path.join(files, "NOISY.BIN")
    random_file(source, SIZE, 5)
    wrong_checksum_runs = 0
    for crc in (True, False):
        for name, run, seed in (("sx -> Vastrel", from_sx, 11), ("Vastrel -> rx", to_rx, 12)):
            success, equal, took, stats = run(source, crc, seed)
            mode = "CRC" if crc else "checksum"
            print("%s, %s: %s, content %s, %.1f s; relay: %s" %
                  (name, mode, "success" if success else "failure",
                   "equal" if equal else "DIFFERENT", took, " ".join(stats.split())))
            if crc:
                check(success and equal, "%s in CRC mode did not finish with equal content" % name)
            elif success and not equal:
                wrong_checksum_runs += 1
    print("checksum runs reported as good with a wrong file: %d of 2" % wrong_checksum_runs)
    print("PASS")


if __name__ == "__main__":
    main()
