#!/usr/bin/env python3
"""A line between two programs: two pseudo-terminals joined by this relay,
which can damage and slow what passes, for tests and benchmarks.

Command line:

    line_relay.py [--flip RATE] [--drop RATE] [--seed N] [--pace BPS]
                  [--latency MS] [--request-hold MS] [--buffer BYTES]
                  [--stats FILE]

    --flip RATE    chance per byte that one of its bits (chosen at random) is
                   inverted, e.g. 0.0001 for 1 in 10,000 bytes (default 0)
    --drop RATE    chance per byte that it is lost (default 0)
    --seed N       seed of the damage; each direction draws from its own
                   generator, so a run is repeatable (default 1)
    --pace BPS     at most BPS bytes per second in each direction, as a serial
                   line of BPS * 10 bit/s would carry them (default: no limit)
    --latency MS   every byte arrives MS milliseconds after it was written
                   (default 0)
    --request-hold MS
                   after a "C" or NAK from A, what goes to A waits until MS
                   milliseconds have passed: lrzsz's rx clears its input
                   right after each request it writes, so a block that came
                   back at once would be thrown away (default 0)
    --buffer BYTES at most BYTES wait in the relay in each direction; it
                   reads no more from a program until the line has carried
                   some away, so that the program's writes wait as on a
                   serial port, whose transmit buffer is a few KiB.  Without
                   it a program may write a whole file at once into a paced
                   line and then time out waiting for an answer that the
                   line has not yet had the time to bring (default: no
                   limit)
    --stats FILE   at exit, write one line per direction there:
                   "a>b bytes=N flips=F drops=D" (default: stderr)

The relay moves what it reads in chunks (tens of MB/s on a plain line), so
that a streaming transfer measures the programs, not the relay; a paced
line still lets its bytes go one at a time at the line's rate, and a seed
flips and drops the same bytes whatever the chunks.

It prints one line "PATH_A PATH_B" with the two terminal devices on stdout,
then relays until it gets SIGTERM or SIGINT.  Whatever a program writes to
PATH_A comes out of PATH_B and the other way round.  Both terminals start raw
(8 bits, no echo, no line editing); a program may open, close and reopen
them.  Run a program on one end with its standard input and output there:

    sx -q FILE <PATH_A >PATH_A 2>/dev/null
    VASTREL_LINE=PATH_B vastrel
"""
import argparse
import collections
import math
import os
import random
import select
import signal
import sys
import termios
import time
import tty


# The most the relay reads or writes at once.
WRITE_SIZE = 65536


class Direction:
    """Bytes from one master to the other, with damage, pace and delay.

    What waits is kept in chunks, one per read: a chunk's bytes share the
    time they were read, so they are delayed together; on a paced line its
    bytes leave one by one at the line's rate from the chunk's first slot.
    """

    def __init__(self, name, source, sink, args, seed):
        self.name = name
        self.source = source
        self.sink = sink
        self.flip = args.flip
        self.drop = args.drop
        self.pace = args.pace
        self.latency = args.latency / 1000.0
        self.buffer = args.buffer
        self.rng = random.Random(seed)
        # [time of the first byte, bytes, bytes of it already released]; on
        # a paced line byte k of a chunk is due at its time + k / pace.
        self.queue = collections.deque()
        self.queued = 0  # bytes waiting in the queue and in `pending`
        self.pending = b""  # released, but the far terminal has not taken it
        self.next_slot = 0.0
        self.blocked = False  # the far terminal took less than offered
        self.hold_until = 0.0  # nothing is delivered before this time
        self.count = 0
        self.flips = 0
        self.drops = 0
        self.until_flip = self._gap(self.flip)
        self.until_drop = self._gap(self.drop)

    def _gap(self, rate):
        # Bytes until the next event: geometric, so that each byte has the
        # chance `rate` independently, without a draw per byte.
        if rate <= 0:
            return -1
        if rate >= 1:
            return 0
        u = self.rng.random()
        return int(math.log(1.0 - u) / math.log(1.0 - rate))

    def _damage(self, data):
        """What of data survives the line.  The draws come in the order a
        byte-by-byte walk makes them: the drop counter counts every byte,
        the flip counter every byte while it is above zero, and a flip due
        on a dropped byte falls on the next byte that passes."""
        if self.until_drop < 0 and self.until_flip < 0:
            return data
        out = bytearray()
        i = 0
        n = len(data)
        while i < n:
            drop_at = i + self.until_drop if self.until_drop >= 0 else n
            flip_at = i + self.until_flip if self.until_flip >= 0 else n
            if drop_at >= n and flip_at >= n:
                out += data[i:]
                step = n - i
                if self.until_drop > 0:
                    self.until_drop -= step
                if self.until_flip > 0:
                    self.until_flip -= step
                break
            if drop_at <= flip_at:
                out += data[i:drop_at]
                self.drops += 1
                self.until_drop = self._gap(self.drop)
                if self.until_flip > 0:
                    self.until_flip = max(0, self.until_flip - (drop_at - i + 1))
                i = drop_at + 1
            else:
                out += data[i:flip_at]
                if self.until_drop > 0:
                    self.until_drop -= flip_at - i + 1
                out.append(data[flip_at] ^ (1 << self.rng.randrange(8)))
                self.flips += 1
                self.until_flip = self._gap(self.flip)
                i = flip_at + 1
        return bytes(out)

    def take(self, data, now):
        self.count += len(data)
        data = self._damage(data)
        if not data:
            return
        due = max(now + self.latency, self.hold_until)
        if self.pace:
            due = max(due, self.next_slot)
            self.next_slot = due + len(data) / self.pace
        self.queue.append([due, data, 0])
        self.queued += len(data)

    def room(self):
        """Bytes the relay may still read from the source: None for any."""
        if self.buffer <= 0:
            return None
        return max(0, self.buffer - self.queued)

    def due_in(self, now):
        if self.pending:
            return 0.0
        if not self.queue:
            return None
        start, _, released = self.queue[0]
        if self.pace:
            start += released / self.pace
        return max(0.0, start - now)

    def _release(self, now):
        """Bytes whose time has come, oldest first, as one string of at
        most about WRITE_SIZE: the rest waits for the next round."""
        parts = []
        size = 0
        while self.queue and size < WRITE_SIZE:
            chunk = self.queue[0]
            start, data, released = chunk
            if start > now:
                break
            if not self.pace:
                parts.append(data)
                size += len(data)
                self.queue.popleft()
                continue
            # The slot of byte k is start + k / pace; a hair of slack, so
            # that a wake-up at a slot's exact time releases its byte.
            upto = min(len(data), int((now - start) * self.pace + 1e-6) + 1)
            if upto <= released:
                break
            parts.append(data[released:upto])
            size += upto - released
            if upto < len(data):
                chunk[2] = upto
                break
            self.queue.popleft()
        return b"".join(parts)

    def flush(self, now):
        # What the terminal did not take last time goes first.
        out = self.pending or self._release(now)
        self.pending = b""
        self.blocked = False
        if not out:
            return
        try:
            written = os.write(self.sink, out)
        except BlockingIOError:
            written = 0
        except OSError:
            self.queued -= len(out)
            return  # nobody on that end any more: the bytes are lost
        self.queued -= written
        self.blocked = written < len(out)
        self.pending = out[written:]

    def report(self):
        return "%s bytes=%d flips=%d drops=%d" % (self.name, self.count, self.flips, self.drops)


def open_end():
    master, slave = os.openpty()
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[2] |= termios.CLOCAL
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.set_blocking(master, False)
    return master, slave, os.ttyname(slave)


def main():
    parser = argparse.ArgumentParser(description="a noisy, paced line between two ptys")
    parser.add_argument("--flip", type=float, default=0.0)
    parser.add_argument("--drop", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pace", type=float, default=0.0)
    parser.add_argument("--latency", type=float, default=0.0)
    parser.add_argument("--request-hold", type=float, default=0.0)
    parser.add_argument("--buffer", type=int, default=0)
    parser.add_argument("--stats", default=None)
    args = parser.parse_args()

    master_a, slave_a, path_a = open_end()
    master_b, slave_b, path_b = open_end()
    # The relay keeps both slaves open, so that a program on one end may
    # close and reopen its terminal without the master seeing a hang-up.
    a_to_b = Direction("a>b", master_a, master_b, args, args.seed * 2)
    b_to_a = Direction("b>a", master_b, master_a, args, args.seed * 2 + 1)

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))

    print(path_a, path_b, flush=True)
    directions = {master_a: a_to_b, master_b: b_to_a}
    while not stopping:
        now = time.monotonic()
        waits = [d.due_in(now) for d in (a_to_b, b_to_a) if not d.blocked]
        waits = [w for w in waits if w is not None]
        timeout = min(waits) if waits else 0.5
        blocked = [d.sink for d in (a_to_b, b_to_a) if d.blocked]
        sources = [fd for fd, d in directions.items() if d.room() != 0]
        try:
            readable, _, _ = select.select(sources, blocked, [], timeout)
        except InterruptedError:
            continue
        now = time.monotonic()
        for fd in readable:
            room = directions[fd].room()
            try:
                data = os.read(fd, WRITE_SIZE if room is None else min(room, WRITE_SIZE))
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if data:
                directions[fd].take(data, now)
                if fd == master_a and args.request_hold > 0 and (b"C" in data or b"\x15" in data):
                    b_to_a.hold_until = now + args.request_hold / 1000.0
        for d in (a_to_b, b_to_a):
            d.flush(now)

    report = "\n".join(d.report() for d in (a_to_b, b_to_a)) + "\n"
    if args.stats:
        with open(args.stats, "w") as f:
            f.write(report)
    else:
        sys.stderr.write(report)
    for fd in (master_a, master_b, slave_a, slave_b):
        os.close(fd)


if __name__ == "__main__":
    main()
