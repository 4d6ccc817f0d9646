#!/usr/bin/env python3
"""The keyboard and the listing commands beside their peers, printed as
figures and ratios; nothing is asserted.

    bench_keyboard.py [--only paste|paced|echo|after|flood|listing] [--keys N] [--paced-size KIB]

  paste    64 KiB pasted (tmux paste-buffer) into an exec: line running
           head -c 65536 > f: bytes per second until f is whole, beside the
           same paste into plain tmux running head -c (aim >= 0.9 of tmux)
  paced    a paste through the line relay paced at 960 B/s (9600 bit/s) into
           head -c at its other end: the share of the line (aim >= 95%)
  echo     the time from a key to its echo on tmux's screen, the median of
           --keys keys (200), on an exec: line running cat, beside plain tmux
           running cat (aim <= 1.2 times tmux's)
  after    the same right after output: a remote that answers '.' with 30
           lines of text and echoes every other key; a key typed 0, 2, 5, 10
           and 200 ms after the text came out, the time until the echo comes
           out, median of --keys/5 keys at each pause; vastrel and tmux each
           on a pseudo-terminal of the benchmark's own, running the same
           remote (aim <= 1.2 times tmux's at every pause)
  flood    Ctrl-C typed while the remote writes text as fast as the line
           takes it (80-column lines): the time from the key to the remote's
           SIGINT handler, median of 10, beside plain tmux running the same
           remote (aim <= 2 times tmux's)
  listing  W of a 3,000-line file and Y of a directory of 400 entries: the
           time from Enter at the prompt until the listing is through
           (aim < 1 s each)
"""
import argparse
import fcntl
import os
import pty
import random
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
if not os.environ.get("VASTREL_BIN"):
    os.environ["VASTREL_BIN"] = os.path.join(HERE, "..", "..", "build", "vastrel")

from harness import Session, command, temp_dir  # noqa: E402
from xfer_e2e import Relay  # noqa: E402

LINE_BYTES_PER_SECOND = 960


def paste_text(size, seed=5):
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-_=+/"
    lines = []
    total = 0
    while total < size:
        line = "".join(rng.choice(alphabet) for _ in range(rng.randint(30, 70))) + "\n"
        lines.append(line)
        total += len(line)
    # The last line ends too: head on a terminal reads whole lines.
    return ("".join(lines)[:size - 1] + "\n").encode()


def wait_size(path, size, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if os.path.getsize(path) >= size:
                return time.monotonic()
        except OSError:
            pass
        time.sleep(0.002)
    raise RuntimeError("%s is not whole after %.0f s" % (path, timeout))


def timed_paste(s, src, out, size, timeout):
    s._tmux("load-buffer", src)
    started = time.monotonic()
    s._tmux("paste-buffer", "-t", "main")
    return wait_size(out, size, timeout) - started


def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def paste(size=65536):
    """Bytes per second: vastrel on exec:head -c, and plain tmux running head -c."""
    tmp = temp_dir("vastrel-bench-")
    src = os.path.join(tmp, "paste.txt")
    with open(src, "wb") as f:
        f.write(paste_text(size))
    out = os.path.join(tmp, "ours")
    with Session() as s:
        s.run_vastrel(line="exec:exec head -c %d > ours" % size, cwd=tmp)
        s.wait_for("Type ESCape for Menu")
        time.sleep(0.5)
        took = timed_paste(s, src, out, size, 300)
        s.quit()
    ours = size / took if same(src, out) else None
    out = os.path.join(tmp, "peer")
    with Session() as s:
        s.shell("cd %s && clear && head -c %d > peer" % (tmp, size))
        time.sleep(0.5)
        took = timed_paste(s, src, out, size, 300)
    peer = size / took if same(src, out) else None
    return ours, peer


def paced(size_kib):
    """Share of a 960 B/s line taken by a paste."""
    tmp = temp_dir("vastrel-bench-")
    size = int(size_kib * 1024)
    src = os.path.join(tmp, "paste.txt")
    with open(src, "wb") as f:
        f.write(paste_text(size, 6))
    out = os.path.join(tmp, "out")
    import subprocess
    with Relay(pace=LINE_BYTES_PER_SECOND) as relay:
        # No echo: the line's other direction stays quiet.
        remote = subprocess.Popen(["sh", "-c", "stty -echo icrnl icanon; exec head -c %d > %s" % (size, out)],
                                  stdin=open(relay.a, "rb"), stdout=open(relay.a, "wb"),
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            with Session() as s:
                s.run_vastrel(line=relay.b, cwd=tmp)
                s.wait_for("Type ESCape for Menu")
                time.sleep(0.5)
                took = timed_paste(s, src, out, size, 60 + 3 * size / LINE_BYTES_PER_SECOND)
                s.quit()
        finally:
            remote.kill()
            remote.wait()
    return 100.0 * size / took / LINE_BYTES_PER_SECOND if same(src, out) else None


def echo_times(s, keys):
    """Seconds from each key to its echo: cat sends every key back at once,
    and the screen is read until the row being typed shows it."""
    times = []
    typed = ""
    for i in range(keys):
        if len(typed) >= 40:
            s.keys("Enter")
            time.sleep(0.1)
            typed = ""
        ch = "abcdefghijklmnopqrstuvwxyz"[i % 26]
        want = typed + ch
        started = time.monotonic()
        s.type(ch)
        deadline = started + 5
        while time.monotonic() < deadline:
            rows = s.rows()
            if any(r.rstrip() == want for r in rows):
                break
        times.append(time.monotonic() - started)
        typed = want
    return times


def echo(keys):
    """Median milliseconds from a key to its echo: vastrel on exec:cat, plain tmux on cat."""
    with Session() as s:
        s.run_vastrel(line="exec:stty -icanon -echo; exec cat")
        s.wait_for("Type ESCape for Menu")
        ours = statistics.median(echo_times(s, keys)) * 1000
        s.quit()
    with Session() as s:
        s.shell("clear; stty -icanon -echo; exec cat")
        time.sleep(0.5)
        peer = statistics.median(echo_times(s, keys)) * 1000
    return ours, peer


AFTER_REMOTE = r"""
import os, tty
tty.setraw(0)
n = 0
while True:
    b = os.read(0, 1)
    if not b:
        break
    if b == b".":
        n += 1
        os.write(1, (("x" * 70 + "\r\n") * 30 + "END%03d " % n).encode())
    else:
        os.write(1, b"#%" + b)  # no sequence a terminal is sent holds "#%"
"""

FLOOD_REMOTE = r"""
import os, signal, sys, time, tty
# Each g starts a flood of text that a Ctrl-C (SIGINT: the terminal keeps
# its signal keys) stops; the time the signal came is written to NAME<run>.
hit = []
signal.signal(signal.SIGINT, lambda sig, frame: hit.append(time.monotonic()))
tty.setcbreak(0)
text = ("y" * 79 + "\n").encode() * 100
run = 0
while True:
    try:
        c = os.read(0, 1)
    except InterruptedError:
        continue
    if not c:
        break
    if c != b"g":
        continue
    hit.clear()
    while not hit:
        os.write(1, text)
    name = "%s%02d" % (sys.argv[1], run)
    with open(name + ".tmp", "w") as f:
        f.write("%.6f" % hit[0])
    os.rename(name + ".tmp", name)
    run += 1
"""

PAUSES_MS = (0, 2, 5, 10, 200)


class OnPty:
    """A program on a pseudo-terminal of ours (80x24), its output read all
    the time; the screen is the program's output itself, so that a time is
    the program's alone and not that of a look at another terminal."""

    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
            os.environ.update(env)
            os.execvp(argv[0], argv)
        self.seen = b""

    def read_until(self, want, timeout):
        """Reads until want is in what came since the last call; the time it came."""
        deadline = time.monotonic() + timeout
        while want not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("%r did not come" % want)
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                self.seen += os.read(self.fd, 65536)
        at = time.monotonic()
        self.seen = self.seen[self.seen.index(want) + len(want):]
        return at

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.monotonic()))
            if ready:
                self.seen += os.read(self.fd, 65536)
        self.seen = b""

    def close(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.drain(0.3)
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def after_times(p, keys_each):
    """Seconds from a key to its echo when the key comes a pause after the
    remote's text was written out; a list for each pause."""
    results = {pause: [] for pause in PAUSES_MS}
    for i in range(keys_each * len(PAUSES_MS)):
        pause = PAUSES_MS[i % len(PAUSES_MS)]
        os.write(p.fd, b".")
        p.read_until(b"END%03d" % (i % 1000 + 1), 10)
        time.sleep(pause / 1000.0)
        ch = b"abcdefghijklmnopqrstuvwxyz"[i % 26:i % 26 + 1]
        started = time.monotonic()
        os.write(p.fd, ch)
        results[pause].append(p.read_until(b"#%" + ch, 5) - started)
    return results


def after(keys):
    """Median milliseconds from a key to its echo at each pause after output:
    {pause: (vastrel, tmux)}, each on a pseudo-terminal of ours running the
    same remote (vastrel on its exec: line, tmux in its one pane)."""
    tmp = temp_dir("vastrel-bench-")
    remote = os.path.join(tmp, "after.py")
    with open(remote, "w") as f:
        f.write(AFTER_REMOTE)
    each = max(5, keys // len(PAUSES_MS))
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8"}
    ours = OnPty([os.path.abspath(os.environ["VASTREL_BIN"])],
                 dict(env, VASTREL_LINE="exec:python3 %s" % remote))
    try:
        ours.read_until(b"ESCape", 10)
        ours.drain(0.5)
        mine = after_times(ours, each)
    finally:
        ours.close()
    socket = "vastrel-bench-%d" % os.getpid()
    peer = OnPty(["tmux", "-L", socket, "-f", "/dev/null", "new-session", "-x", "80", "-y", "24",
                  "python3 %s" % remote], env)
    try:
        peer.drain(1.0)
        theirs = after_times(peer, each)
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
        peer.close()
    return {pause: (statistics.median(mine[pause]) * 1000, statistics.median(theirs[pause]) * 1000)
            for pause in PAUSES_MS}


def flood_times(s, base, runs):
    """Seconds from a Ctrl-C typed into a flood to the remote's SIGINT handler."""
    times = []
    for run in range(runs):
        s.type("g")
        time.sleep(1.0)  # the flood is on the screen and in every buffer between
        started = time.monotonic()
        s.keys("C-c")
        mark = "%s%02d" % (base, run)
        deadline = started + 10
        while not os.path.exists(mark):
            if time.monotonic() > deadline:
                raise RuntimeError("the remote never took the Ctrl-C")
            time.sleep(0.001)
        with open(mark) as f:
            times.append(float(f.read()) - started)
        time.sleep(0.5)  # what was on its way is shown
    return times


def flood(runs=10):
    """Median milliseconds from Ctrl-C to the flooding remote's SIGINT: vastrel, tmux."""
    tmp = temp_dir("vastrel-bench-")
    remote = os.path.join(tmp, "flood.py")
    with open(remote, "w") as f:
        f.write(FLOOD_REMOTE)
    with Session() as s:
        s.run_vastrel(line="exec:python3 %s %s" % (remote, os.path.join(tmp, "ours")))
        s.wait_for("Type ESCape for Menu")
        time.sleep(0.5)
        ours = flood_times(s, os.path.join(tmp, "ours"), runs)
        s.quit()
    with Session() as s:
        s.shell("clear; exec python3 %s %s" % (remote, os.path.join(tmp, "tmux")))
        time.sleep(0.5)
        peer = flood_times(s, os.path.join(tmp, "tmux"), runs)
    return statistics.median(ours) * 1000, statistics.median(peer) * 1000


def listing():
    """Seconds for W of 3,000 lines and for Y of 400 entries."""
    tmp = temp_dir("vastrel-bench-")
    with open(os.path.join(tmp, "BIG.TXT"), "w") as f:
        for i in range(3000):
            f.write("line %04d of the file typed with W, long enough to be a line\r\n" % i)
    many = os.path.join(tmp, "MANY")
    os.mkdir(many)
    for i in range(400):
        with open(os.path.join(many, "F%03d.DAT" % i), "w") as f:
            f.write("x" * i)
    results = []
    with Session() as s:
        s.run_vastrel(line="exec:sleep 100000", cwd=tmp)
        s.wait_for("Type ESCape for Menu")
        for letter, prompt, answer, done in (("w", "File to Type: ", "big.txt", "Type ESCape to continue"),
                                            ("y", "Files? [CR for all]: ", "many", "for 400 files")):
            command(s, letter, prompt)
            s.type(answer)
            started = time.monotonic()
            s.keys("Enter")
            s.wait_for(done, timeout=120)
            results.append(time.monotonic() - started)
            s.keys("Escape")
            s.wait_gone(done, timeout=30)
        s.quit()
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", choices=["paste", "paced", "echo", "after", "flood", "listing"])
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--paced-size", type=float, default=16)
    args = parser.parse_args()
    if args.only in (None, "paste"):
        ours, peer = paste()
        print("paste 64 KiB: vastrel %.0f B/s, tmux %.0f B/s, ratio %.2f" % (ours, peer, ours / peer))
    if args.only in (None, "paced"):
        print("paste at 9600 bit/s: %.1f%% of the line" % paced(args.paced_size))
    if args.only in (None, "echo"):
        ours, peer = echo(args.keys)
        print("key to echo, median: vastrel %.1f ms, tmux %.1f ms, ratio %.2f" % (ours, peer, ours / peer))
    if args.only in (None, "after"):
        for pause, (ours, peer) in after(args.keys).items():
            print("key to echo %3d ms after output, median: vastrel %.2f ms, tmux %.2f ms, ratio %.2f"
                  % (pause, ours, peer, ours / peer))
    if args.only in (None, "flood"):
        ours, peer = flood()
        print("Ctrl-C into a flood to the remote, median of 10: vastrel %.1f ms, tmux %.1f ms, "
              "ratio %.2f" % (ours, peer, ours / peer))
    if args.only in (None, "listing"):
        w, y = listing()
        print("W of 3,000 lines %.2f s, Y of 400 entries %.2f s" % (w, y))


if __name__ == "__main__":
    main()
