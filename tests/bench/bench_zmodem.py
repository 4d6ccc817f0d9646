#!/usr/bin/env python3
"""Benchmarks of Vastrel's ZMODEM beside lrzsz's sz -> rz and beside the
relay's own throughput for cat, on the project's line relay; figures and
ratios are printed, nothing is asserted.

    bench_zmodem.py [--size MIB] [--paced-size KIB] [--noise-size MIB]
                    [--latency MS] [--runs N] [--only speed|paced|noise]

  speed  --size MiB (default 4) with 1 ms of latency: cat through the relay,
         sz -> rz, sz -> Vastrel and Vastrel -> rz, each timed from the
         start of the sending side until the file is whole at the receiver
         (the end of the session is checked, not timed: rz lingers there,
         and sz often flushes its last "OO" away, which the receiver then
         waits a second for)
  paced  a line paced at 960 bytes per second that holds at most 4 KiB, as
         a serial port's transmit buffer does (with no bound sz writes the
         whole file at once and gives up waiting for the answer to its end
         of file), --paced-size KiB (default 64): the payload rate as a share
         of the line (aim >= 97%), and the share of payload in what the
         sender put on the line, which no rate can pass (ZMODEM escapes 8
         of the 256 byte values)
  noise  1 in 10,000 bytes flipped, --noise-size MiB (default 1), the same
         seeds for every pair: the times beside sz -> rz (aim <= 1.0)
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, temp_dir, random_file, read, start_vastrel,  # noqa: E402
                      command, set_mode, answer, run_peer, stop, wait_any)

if not os.environ.get("VASTREL_BIN"):
    os.environ["VASTREL_BIN"] = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             "..", "..", "build", "vastrel")

# What the paced line holds: a serial port's transmit buffer.
PACED_BUFFER = 4096
# A receive counts as good only when sz also ends well, within this.
SZ_END = 90

RECEIVE_END = ["All files received", "File reception error", "cancelled", "Keep trying?"]
SEND_END = ["All files transmitted", "File transmission error", "cancelled", "Keep trying?"]


# Bytes the sending side put on the line in the last run (the larger of the
# relay's two directions).
last_wire = [0]


def note_wire(relay):
    counts = [int(word.split("=")[1]) for word in relay.stop().split() if word.startswith("bytes=")]
    last_wire[0] = max(counts) if counts else 0


def sz_ended_well(sz):
    try:
        return sz.wait(timeout=SZ_END) == 0
    except Exception:
        return False


def wait_whole(path, data, timeout, alive=None):
    """Until the file at path holds data; False when it cannot any more."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) == len(data):
            if read(path) == data:
                return True
        if alive is not None and alive.poll() is not None:
            return os.path.exists(path) and read(path) == data
        time.sleep(0.005)
    return False


def cat(source, relay_args):
    """The relay's own rate: cat writes the file in, cat reads it out."""
    out_dir = temp_dir("vastrel-bench-")
    out = os.path.join(out_dir, "out.bin")
    data = read(source)
    with Relay(**relay_args) as relay:
        reader = run_peer("cat > %s" % out, relay.a, out_dir)
        time.sleep(0.2)  # the reader's terminal set up before the first byte
        started = time.monotonic()
        writer = run_peer(["cat", source], relay.b, out_dir)
        good = wait_whole(out, data, 600)
        took = time.monotonic() - started
        stop(writer)
        stop(reader)
    return took, good


def lrzsz(source, relay_args):
    """sz -> rz: seconds until rz has the whole file."""
    out_dir = temp_dir("vastrel-bench-")
    data = read(source)
    with Relay(**relay_args) as relay:
        rz = run_peer(["rz", "-q", "-y"], relay.a, out_dir)
        started = time.monotonic()
        sz = run_peer(["sz", "-q", source], relay.b, os.path.dirname(source))
        good = wait_whole(os.path.join(out_dir, os.path.basename(source)), data, 3600, rz)
        took = time.monotonic() - started
        good = good and sz_ended_well(sz)
        stop(sz)
        stop(rz)
        note_wire(relay)
    return took, good


def vastrel_receive(source, relay_args):
    """sz -> Vastrel (r): seconds from sz's start until the file is whole on
    disk, as for sz -> rz; good when the session then ends with "All files
    received" and sz's exit status 0."""
    target = temp_dir("vastrel-bench-")
    got = os.path.join(target, os.path.basename(source))
    data = read(source)
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "ZMODEM", True)
        command(s, "r", "Disk or directory")
        answer(s, "*")
        s.wait_for("Waiting for the sender", timeout=30)
        started = time.monotonic()
        sz = run_peer(["sz", "-q", source], relay.a, os.path.dirname(source))
        whole = wait_whole(got, data, 3600, sz)
        took = time.monotonic() - started
        end = wait_any(s, RECEIVE_END, timeout=120)
        ended = sz_ended_well(sz)
        stop(sz)
        command(s, "q")
        s.exit_code()
        note_wire(relay)
    return took, whole and ended and end == RECEIVE_END[0] and read(got) == data


def vastrel_send(source, relay_args):
    """Vastrel (t) -> rz: seconds from rz's start until it has the file."""
    peer_dir = temp_dir("vastrel-bench-")
    data = read(source)
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, os.path.dirname(source))
        set_mode(s, "ZMODEM", True)
        command(s, "t", "File(s) to send: ")
        answer(s, os.path.basename(source))
        s.wait_for("Waiting for the receiver", timeout=30)
        started = time.monotonic()
        rz = run_peer(["rz", "-q", "-y"], relay.a, peer_dir)
        good = wait_whole(os.path.join(peer_dir, os.path.basename(source).lower()), data, 3600, rz)
        took = time.monotonic() - started
        end = wait_any(s, SEND_END, timeout=120)
        stop(rz)
        command(s, "q")
        s.exit_code()
        note_wire(relay)
    return took, good and end == SEND_END[0]


def row(label, seconds, good, payload):
    print("  %-26s %8.2f s  %9.1f KiB/s  %s" % (label, seconds, payload / 1024.0 / seconds,
                                                 "equal" if good else "WRONG OR INCOMPLETE"))


def speed(args, files):
    size = int(args.size * 1048576)
    source = os.path.join(files, "speed.bin")
    random_file(source, size, 1)
    relay = {"latency": args.latency}
    print("speed: %d bytes, relay latency %.2f ms" % (size, args.latency))
    raw, raw_ok = cat(source, relay)
    row("cat through the relay", raw, raw_ok, size)
    base, base_ok = lrzsz(source, relay)
    row("sz -> rz", base, base_ok, size)
    rec, rec_ok = vastrel_receive(source, relay)
    row("sz -> Vastrel", rec, rec_ok, size)
    snd, snd_ok = vastrel_send(source, relay)
    row("Vastrel -> rz", snd, snd_ok, size)
    print("  time ratio beside sz -> rz: receive %.2f, send %.2f (aim <= 1.0)" %
          (rec / base, snd / base))
    print("  rate beside cat: receive %.0f%%, send %.0f%% (aim >= 90%%)" %
          (100 * raw / rec, 100 * raw / snd))


def paced(args, files):
    size = int(args.paced_size * 1024)
    source = os.path.join(files, "paced.bin")
    random_file(source, size, 2)
    relay = {"pace": 960, "latency": args.latency, "buffer": PACED_BUFFER}
    print("paced at 960 B/s, the line holding %d bytes: %d bytes" % (PACED_BUFFER, size))
    for label, run in (("sz -> rz", lrzsz), ("sz -> Vastrel", vastrel_receive),
                       ("Vastrel -> rz", vastrel_send)):
        took, good = run(source, relay)
        print("  %-26s %8.2f s  %5.1f%% of the line  (sent %d bytes: payload %.1f%%)  %s" %
              (label, took, 100.0 * size / took / 960, last_wire[0],
               100.0 * size / last_wire[0] if last_wire[0] else 0,
               "equal" if good else "WRONG OR INCOMPLETE"))


def noise(args, files):
    size = int(args.noise_size * 1048576)
    source = os.path.join(files, "noise.bin")
    random_file(source, size, 3)
    print("noise: 1 in 10,000 bytes flipped, %d bytes" % size)
    for seed in (31, 32):
        relay = {"flip": 0.0001, "seed": seed, "latency": args.latency}
        times = []
        for label, run in (("sz -> rz", lrzsz), ("sz -> Vastrel", vastrel_receive),
                           ("Vastrel -> rz", vastrel_send)):
            took, good = run(source, relay)
            times.append(took)
            row("%s, seed %d" % (label, seed), took, good, size)
        print("  time ratio beside sz -> rz, seed %d: receive %.2f, send %.2f (aim <= 1.0)" %
              (seed, times[1] / times[0], times[2] / times[0]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=float, default=4)
    parser.add_argument("--paced-size", type=float, default=64)
    parser.add_argument("--noise-size", type=float, default=1)
    parser.add_argument("--latency", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--only", choices=["speed", "paced", "noise"])
    args = parser.parse_args()
    files = temp_dir("vastrel-bench-")
    for run in range(args.runs):
        if args.runs > 1:
            print("run %d of %d" % (run + 1, args.runs))
        for name, step in (("speed", speed), ("paced", paced), ("noise", noise)):
            if args.only in (None, name):
                step(args, files)


if __name__ == "__main__":
    main()
