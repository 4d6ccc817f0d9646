#!/usr/bin/env python3
"""Benchmark: CPU used by the running program while its line is quiet.

Starts the real binary on a pseudo-terminal of its own with a line that
never sends anything, waits for the banner, then reads the process's CPU
time from /proc over a period (30 s by default) and prints it as a share of
one core.  The target is under 1%.

    python3 tests/bench/idle_cpu.py [--seconds N] [--line exec:sleep 1000]
"""
import argparse
import os
import pty
import select
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BIN = os.path.join(HERE, "..", "..", "build", "vastrel")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def drain(fd, seconds):
    end = time.time() + seconds
    data = b""
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data += os.read(fd, 65536)
            except OSError:
                break
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--line", default="exec:sleep 100000")
    parser.add_argument("--bin", default=os.environ.get("VASTREL_BIN", DEFAULT_BIN))
    args = parser.parse_args()
    binary = os.path.abspath(args.bin)

    pid, fd = pty.fork()
    if pid == 0:
        os.environ["VASTREL_LINE"] = args.line
        os.environ["LANG"] = "C.UTF-8"
        os.environ["TERM"] = "xterm"
        os.chdir("/tmp")
        os.execv(binary, [binary])
    try:
        seen = drain(fd, 2.0)
        if b"ESCape" not in seen:
            print("idle_cpu: the program did not show its banner", file=sys.stderr)
        start_cpu = cpu_seconds(pid)
        start = time.time()
        # Keep reading its output (there should be none) so it never blocks.
        drain(fd, args.seconds)
        used = cpu_seconds(pid) - start_cpu
        elapsed = time.time() - start
        share = 100.0 * used / elapsed
        print("idle CPU: %.2f%% of one core over %.1f s (%.2f s of CPU); target < 1%%: %s"
              % (share, elapsed, used, "met" if share < 1.0 else "NOT met"))
    finally:
        os.kill(pid, signal.SIGTERM)
        drain(fd, 0.5)
        os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
