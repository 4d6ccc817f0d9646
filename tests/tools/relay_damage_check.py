#!/usr/bin/env python3
"""Checks that the line relay damages and times bytes as an earlier version
of it did, for the same seeds: noise tests and benchmarks are tuned on
seeds, so the same bytes must be flipped (the same bits) and dropped.

    relay_damage_check.py [--old REV] [--size KIB]

The earlier line_relay.py is taken from git at REV (default: the last
version that moved one byte at a time).  Both are loaded as modules, and
each case feeds the same input to both directions' take() in reads of
random sizes; the bytes that pass, the counts, and every byte's time of
delivery (latency, pace, request hold) must agree.  Then both relays run
as processes on ptys with the same input, and what comes out of each must
be the same.  Exit status 0 when everything agrees.
"""
import argparse
import importlib.util
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NEW = os.path.join(HERE, "line_relay.py")
BYTE_AT_A_TIME = "01f0e4c"

# (flip, drop, seed, pace, latency ms)
CASES = [
    (0.0001, 0.0, 1, 0, 0),
    (0.001, 0.0, 7, 0, 1),
    (0.0, 0.001, 3, 0, 0),
    (0.001, 0.001, 5, 0, 1),
    (0.01, 0.02, 11, 0, 0),
    (0.2, 0.3, 2, 0, 0),
    (1.0, 0.0, 4, 0, 0),
    (0.0, 1.0, 4, 0, 0),
    (0.001, 0.001, 9, 960, 0),
    (0.0, 0.0, 1, 11520, 5),
    (0.0, 0.0, 1, 0, 3),
]


def load(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Args:
    def __init__(self, flip, drop, pace, latency):
        self.flip, self.drop, self.pace, self.latency = flip, drop, pace, latency
        self.buffer = 0


def old_schedule(d):
    return [(due, b) for due, b in d.queue]


def new_schedule(d):
    out = []
    for start, data, released in d.queue:
        for k in range(released, len(data)):
            out.append((start + k / d.pace if d.pace else start, data[k]))
    return out


def compare_in_process(old, new, data, case, rng):
    flip, drop, seed, pace, latency = case
    args = Args(flip, drop, pace, latency)
    a = old.Direction("a>b", -1, -1, args, seed * 2)
    b = new.Direction("a>b", -1, -1, args, seed * 2)
    now = 100.0
    i = 0
    while i < len(data):
        n = rng.choice([1, 2, 17, 512, 4095, 65536])
        piece = data[i:i + n]
        i += n
        now += rng.random() * 0.01
        if rng.random() < 0.05:
            a.hold_until = b.hold_until = now + 0.3
        a.take(piece, now)
        b.take(piece, now)
    got_old, got_new = old_schedule(a), new_schedule(b)
    if [x for _, x in got_old] != [x for _, x in got_new]:
        return "the bytes that pass differ"
    if a.report() != b.report():
        return "counts differ: %s / %s" % (a.report(), b.report())
    worst = max((abs(x - y) for (x, _), (y, _) in zip(got_old, got_new)), default=0.0)
    if worst > 1e-6:
        return "times of delivery differ by up to %.9f s" % worst
    return None


def run_relay(path, case, data, expected_size, timeout):
    flip, drop, seed, pace, latency = case
    stats = tempfile.mktemp(prefix="relay-check-")
    proc = subprocess.Popen([sys.executable, path, "--flip", str(flip), "--drop", str(drop),
                             "--seed", str(seed), "--pace", str(pace),
                             "--latency", str(latency), "--stats", stats],
                            stdout=subprocess.PIPE, text=True)
    a, b = proc.stdout.readline().split()
    fa = os.open(a, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    fb = os.open(b, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    got = bytearray()
    sent = 0
    deadline = time.monotonic() + timeout
    while len(got) < expected_size and time.monotonic() < deadline:
        want_write = [fa] if sent < len(data) else []
        readable, writable, _ = select.select([fb], want_write, [], 0.5)
        if writable:
            try:
                sent += os.write(fa, data[sent:sent + 4096])
            except BlockingIOError:
                pass
        if readable:
            got += os.read(fb, 65536)
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    os.close(fa)
    os.close(fb)
    with open(stats) as f:
        report = f.read()
    os.unlink(stats)
    return bytes(got), report.splitlines()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", default=BYTE_AT_A_TIME)
    parser.add_argument("--size", type=int, default=256, help="KiB of input per case")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="relay-check-")
    old_path = os.path.join(work, "line_relay_old.py")
    with open(old_path, "wb") as f:
        f.write(subprocess.run(["git", "-C", HERE, "show", args.old + ":./line_relay.py"],
                               check=True, stdout=subprocess.PIPE).stdout)
    old, new = load(old_path, "relay_old"), load(NEW, "relay_new")
    rng = random.Random(1)
    data = bytes(rng.getrandbits(8) for _ in range(args.size * 1024))
    failed = 0
    for case in CASES:
        problem = compare_in_process(old, new, data, case, random.Random(case[2]))
        print("take   %-40s %s" % (case, problem or "same"))
        failed += problem is not None
    # Through the processes, on ptys (no pace: the old relay is slow).
    for case in [c for c in CASES if not c[3] and c[0] < 0.1 and c[1] < 0.1]:
        model = new.Direction("a>b", -1, -1, Args(*case[:2], 0, 0), case[2] * 2)
        model.take(data, 0.0)
        size = model.queued
        got_old, stats_old = run_relay(old_path, case, data, size, 120)
        got_new, stats_new = run_relay(NEW, case, data, size, 120)
        same = got_old == got_new and len(got_new) == size and stats_old == stats_new
        print("relay  %-40s %s (%d bytes out; %s / %s)" %
              (case, "same" if same else "DIFFERENT", len(got_new), stats_old, stats_new))
        failed += not same
    print("all the same" if not failed else "%d cases differ" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
