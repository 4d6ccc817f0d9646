#!/usr/bin/env python3
"""Benchmark: CPU used by the running program while its line is quiet, and
how often it wakes.

Starts the real binary on a pseudo-terminal of its own with a line that
never sends anything, waits for the banner, then reads the process's CPU
time and its threads' context switches (each a wake-up) from /proc over a
period (30 s by default): CPU as a share of one core (target under 1%),
wake-ups a second (aim under 2).  Beside it, over the same seconds, a tmux
server of its own with one pane running sleep, attached by a client on a
pseudo-terminal as the program is: the server's and the client's figures.

    python3 tests/bench/idle_cpu.py [--seconds N] [--line exec:sleep 1000] [--no-tmux]
"""
import argparse
import os
import pty
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BIN = os.path.join(HERE, "..", "..", "build", "vastrel")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wakeups(pid):
    """Context switches of every thread of pid so far: a sleeping process
    that wakes is switched to once."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


class Tmux:
    """A tmux server of its own, its one pane running sleep, and a client
    attached on a pseudo-terminal that this side reads."""

    def __init__(self):
        self.socket = "vastrel-idle-%d" % os.getpid()
        self.client, self.fd = pty.fork()
        if self.client == 0:
            os.environ["TERM"] = "xterm"
            os.execvp("tmux", ["tmux", "-L", self.socket, "-f", "/dev/null", "new-session",
                               "-x", "80", "-y", "24", "sleep 100000"])
        drain(self.fd, 2.0)
        out = subprocess.run(["tmux", "-L", self.socket, "display-message", "-p", "#{pid}"],
                             stdout=subprocess.PIPE, text=True).stdout.strip()
        self.server = int(out)

    def sample(self):
        return (cpu_seconds(self.server) + cpu_seconds(self.client),
                wakeups(self.server) + wakeups(self.client))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        try:
            os.waitpid(self.client, 0)
        except ChildProcessError:
            pass


def drain(fd, seconds, also=None):
    end = time.time() + seconds
    data = b""
    fds = [fd] + ([also] if also is not None else [])
    while time.time() < end:
        ready, _, _ = select.select(fds, [], [], 0.5)
        for r in ready:
            try:
                got = os.read(r, 65536)
            except OSError:
                fds.remove(r)
                continue
            if r == fd:
                data += got
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--line", default="exec:sleep 100000")
    parser.add_argument("--bin", default=os.environ.get("VASTREL_BIN", DEFAULT_BIN))
    parser.add_argument("--no-tmux", action="store_true")
    args = parser.parse_args()
    binary = os.path.abspath(args.bin)

    pid, fd = pty.fork()
    if pid == 0:
        os.environ["VASTREL_LINE"] = args.line
        os.environ["LANG"] = "C.UTF-8"
        os.environ["TERM"] = "xterm"
        os.chdir("/tmp")
        os.execv(binary, [binary])
    peer = None
    try:
        seen = drain(fd, 2.0)
        if b"ESCape" not in seen:
            print("idle_cpu: the program did not show its banner", file=sys.stderr)
        if not args.no_tmux:
            peer = Tmux()
            drain(fd, 1.0, peer.fd)
            peer_start = peer.sample()
        start_cpu, start_wakes = cpu_seconds(pid), wakeups(pid)
        start = time.time()
        # Keep reading the output of both (there should be none) so they never block.
        drain(fd, args.seconds, peer.fd if peer else None)
        used = cpu_seconds(pid) - start_cpu
        woke = wakeups(pid) - start_wakes
        elapsed = time.time() - start
        share = 100.0 * used / elapsed
        print("idle CPU: %.2f%% of one core over %.1f s (%.2f s of CPU); target < 1%%: %s"
              % (share, elapsed, used, "met" if share < 1.0 else "NOT met"))
        print("idle wake-ups: %.2f a second over %.1f s; aim < 2: %s"
              % (woke / elapsed, elapsed, "met" if woke / elapsed < 2 else "NOT met"))
        if peer:
            peer_cpu, peer_wakes = [b - a for a, b in zip(peer_start, peer.sample())]
            print("tmux beside (server and client): idle CPU %.2f%% of one core, "
                  "wake-ups %.2f a second" % (100.0 * peer_cpu / elapsed, peer_wakes / elapsed))
    finally:
        os.kill(pid, signal.SIGTERM)
        drain(fd, 0.5)
        os.waitpid(pid, 0)
        if peer:
            peer.close()


if __name__ == "__main__":
    main()
