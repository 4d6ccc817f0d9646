#!/usr/bin/env python3
"""The keyboard and the listing commands beside their peers, printed as
figures and ratios; nothing is asserted.

    bench_keyboard.py [--only paste|paced|echo|listing] [--keys N] [--paced-size KIB]

  paste    64 KiB pasted (tmux paste-buffer) into an exec: line running
           head -c 65536 > f: bytes per second until f is whole, beside the
           same paste into plain tmux running head -c (aim >= 0.9 of tmux)
  paced    a paste through the line relay paced at 960 B/s (9600 bit/s) into
           head -c at its other end: the share of the line (aim >= 95%)
  echo     the time from a key to its echo on tmux's screen, the median of
           --keys keys (200), on an exec: line running cat, beside plain tmux
           running cat (aim <= 1.2 times tmux's)
  listing  W of a 3,000-line file and Y of a directory of 400 entries: the
           time from Enter at the prompt until the listing is through
           (aim < 1 s each)
"""
import argparse
import os
import random
import statistics
import sys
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
    parser.add_argument("--only", choices=["paste", "paced", "echo", "listing"])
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
    if args.only in (None, "listing"):
        w, y = listing()
        print("W of 3,000 lines %.2f s, Y of 400 entries %.2f s" % (w, y))


if __name__ == "__main__":
    main()
