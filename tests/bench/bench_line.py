#!/usr/bin/env python3
"""Benchmark: a serial line that goes away and comes back.

The real binary runs on one end of a socat pty pair (a link, as a USB
adapter's by-id name would be).  socat is killed and started again ten
times; each time the figure is the time from the kill to "Line gone" in the
program's output (the median is printed, aim < 1 s).  Then, with socat gone,
the program's CPU time over a period while it waits for the port to return
(aim < 1% of a core).

    python3 tests/bench/bench_line.py [--trials N] [--seconds S]
"""
import argparse
import os
import pty
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BIN = os.path.join(HERE, "..", "..", "build", "vastrel")

sys.path.insert(0, HERE)
from idle_cpu import cpu_seconds  # noqa: E402


class Program:
    """The binary on a pty of its own; what it draws is read as it comes.
    The renderer draws only the cells that change, so "Line back: NAME"
    over "Line gone: NAME" comes as "back" alone: the words are looked for."""

    def __init__(self, binary, line, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ.update(env)
            os.environ.update({"LANG": "C.UTF-8", "TERM": "xterm"})
            os.chdir(tempfile.gettempdir())
            os.execv(binary, [binary, line])
        self.seen = b""

    def wait_for(self, text, timeout=10.0):
        """Seconds until text is drawn (from now), or None."""
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            ready, _, _ = select.select([self.fd], [], [], 0.01)
            if ready:
                try:
                    self.seen += os.read(self.fd, 65536)
                except OSError:
                    return None
                if text in self.seen:
                    self.seen = self.seen[self.seen.index(text) + len(text):]
                    return time.monotonic() - start
        return None

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    os.read(self.fd, 65536)
                except OSError:
                    return

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def socat(a, b):
    proc = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not (os.path.exists(a) and os.path.exists(b)):
        if time.monotonic() > deadline:
            raise RuntimeError("socat made no links")
        time.sleep(0.01)
    return proc


def run(binary, trials, seconds):
    """(median seconds from the kill to the message, every trial, idle CPU %)."""
    work = tempfile.mkdtemp(prefix="vastrel-bench-line-")
    a, b = os.path.join(work, "ttyA"), os.path.join(work, "ttyB")
    peer = socat(a, b)
    program = Program(binary, a, {"VASTREL_LOCK_DIR": work})
    times = []
    try:
        if program.wait_for(b"ESCape", 15) is None:
            raise RuntimeError("no banner")
        for _ in range(trials):
            peer.kill()
            killed = time.monotonic()
            peer.wait()
            if program.wait_for(b"gone", 10) is None:
                raise RuntimeError("no line-gone message")
            times.append(time.monotonic() - killed)
            peer = socat(a, b)
            if program.wait_for(b"back", 10) is None:
                raise RuntimeError("the port did not come back")
        peer.kill()
        peer.wait()
        program.wait_for(b"gone", 10)
        program.drain(1.0)
        start_cpu, start = cpu_seconds(program.pid), time.monotonic()
        program.drain(seconds)
        idle = 100.0 * (cpu_seconds(program.pid) - start_cpu) / (time.monotonic() - start)
    finally:
        program.stop()
        if peer.poll() is None:
            peer.kill()
    return statistics.median(times), times, idle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trials", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--bin", default=os.environ.get("VASTREL_BIN", DEFAULT_BIN))
    args = parser.parse_args()
    median, times, idle = run(os.path.abspath(args.bin), args.trials, args.seconds)
    print("line gone to its message: median %.3f s over %d (%s)" %
          (median, len(times), ", ".join("%.3f" % t for t in times)))
    print("idle CPU waiting for the port: %.2f%%" % idle)


if __name__ == "__main__":
    main()
