#!/usr/bin/env python3
"""ASCII text send beside its peers, printed as figures and ratios; nothing
is asserted.

    bench_ascii.py [--size KIB] [--paced-size KIB] [--silent-chars N]
                   [--only echo|paced|silent]

  echo    --size KiB (default 64) of Linux text (lines of 40 to 70
          characters, LF alone) sent with t to an exec: line running cat on
          a pty that echoes: characters per second, beside the same pty and
          cat fed by a plain writer with no pacing
  paced   the same text (--paced-size KiB, default 64) through the line
          relay paced at 960 B/s (9600 bit/s) to cat on a pty that echoes:
          the share of the line, beside C-Kermit's TRANSMIT of the same file
          (which waits only for the echo of each line end); each of our
          characters waits for its echo, so about half the line is the bound
  silent  a remote that never echoes: the wait per character (from the
          first character's arrival to the last's), beside the design's
          figure of 100 ms and then 110 ms more
"""
import argparse
import os
import random
import subprocess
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
DESIGN_SILENT_MS = 100 + 110


def make_text(size, seed=7):
    rng = random.Random(seed)
    words = ["the", "line", "echo", "of", "a", "remote", "host", "text", "file", "sent",
             "Vastrel", "terminal", "characters", "per", "second", "paced"]
    out = []
    total = 0
    while total < size:
        width = rng.randint(40, 70)
        line = ""
        while len(line) < width:
            line += (" " if line else "") + rng.choice(words)
        line = line[:width].rstrip() or "x"
        out.append(line + "\n")
        total += len(line) + 1
    return "".join(out).encode()


def wait_size(path, size, timeout):
    """Seconds (monotonic) at which path first held size bytes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if os.path.getsize(path) >= size:
                return time.monotonic()
        except OSError:
            pass
        time.sleep(0.005)
    raise RuntimeError("%s holds %d of %d bytes after %.0f s" %
                       (path, os.path.getsize(path) if os.path.exists(path) else -1, size, timeout))


def ascii_mode(s):
    command(s, "n", "A)scii")
    s.type("a")
    s.wait_for("ASCII")
    s.keys("Enter")


def vastrel_send(line, drive, name, out, size, timeout):
    """t of drive/name on the line; seconds until out holds size bytes."""
    with Session() as s:
        s.run_vastrel(line=line, cwd=drive)
        s.wait_for("Type ESCape for Menu")
        ascii_mode(s)
        command(s, "t", "Text file to send: ")
        s.type(name)
        started = time.monotonic()
        s.keys("Enter")
        done = wait_size(out, size, timeout)
        s.wait_for("  Complete", timeout=60)
        s.quit()
    return done - started


def same_file(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def echo(size_kib):
    """Characters per second to cat on an echoing pty: ours and a plain writer's."""
    drive = temp_dir("vastrel-bench-")
    text = make_text(int(size_kib * 1024))
    src = os.path.join(drive, "text.txt")
    with open(src, "wb") as f:
        f.write(text)
    out = os.path.join(drive, "out.txt")
    took = vastrel_send("exec:exec cat > out.txt", drive, "text.txt", out, len(text), 1800)
    ours = len(text) / took if same_file(src, out) else None

    # The peer: the same kind of pty, cat on it, the text written as fast as
    # the pty takes it while its echo is read away.
    peer_out = os.path.join(drive, "peer.txt")
    master, slave = os.openpty()
    cat = subprocess.Popen(["sh", "-c", "exec cat > %s" % peer_out], stdin=slave, stdout=slave,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(slave)
    os.set_blocking(master, False)
    started = time.monotonic()
    sent = 0
    while sent < len(text):
        try:
            sent += os.write(master, text[sent:sent + 1024])
        except BlockingIOError:
            pass
        try:
            while os.read(master, 65536):
                pass
        except (BlockingIOError, OSError):
            pass
    while True:
        try:
            os.read(master, 65536)
        except (BlockingIOError, OSError):
            pass
        if os.path.exists(peer_out) and os.path.getsize(peer_out) >= len(text):
            break
        time.sleep(0.001)
    peer = len(text) / (time.monotonic() - started)
    cat.kill()
    cat.wait()
    os.close(master)
    return ours, peer


def relay_remote(relay, out):
    """cat at the relay's other end, on a terminal that echoes as a host's does."""
    return subprocess.Popen(["sh", "-c", "stty sane; exec cat > %s" % out], stdin=open(relay.a, "rb"),
                            stdout=open(relay.a, "wb"), stderr=subprocess.DEVNULL,
                            start_new_session=True)


def paced(size_kib):
    """Share of a 960 B/s line: ours and C-Kermit TRANSMIT's."""
    drive = temp_dir("vastrel-bench-")
    text = make_text(int(size_kib * 1024), seed=8)
    src = os.path.join(drive, "text.txt")
    with open(src, "wb") as f:
        f.write(text)
    timeout = 60 + 4 * len(text) / LINE_BYTES_PER_SECOND

    out = os.path.join(drive, "out.txt")
    with Relay(pace=LINE_BYTES_PER_SECOND) as relay:
        remote = relay_remote(relay, out)
        try:
            took = vastrel_send(relay.b, drive, "text.txt", out, len(text), timeout)
        finally:
            remote.kill()
            remote.wait()
    ours = 100.0 * len(text) / took / LINE_BYTES_PER_SECOND if same_file(src, out) else None

    peer_out = os.path.join(drive, "kermit.txt")
    script = os.path.join(drive, "transmit.ksc")
    with Relay(pace=LINE_BYTES_PER_SECOND) as relay:
        with open(script, "w") as f:
            f.write("set line %s\nset carrier-watch off\nset flow none\nset speed 9600\n"
                    "set transmit echo off\ntransmit /text %s\nexit\n" % (relay.b, src))
        remote = relay_remote(relay, peer_out)
        started = time.monotonic()
        kermit = subprocess.Popen(["kermit", script, "-Y", "-q"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            done = wait_size(peer_out, len(text), timeout)
        finally:
            kermit.kill()
            kermit.wait()
            remote.kill()
            remote.wait()
    peer = 100.0 * len(text) / (done - started) / LINE_BYTES_PER_SECOND
    return ours, peer


def silent(chars):
    """Milliseconds per character to a remote that never echoes."""
    drive = temp_dir("vastrel-bench-")
    with open(os.path.join(drive, "quiet.txt"), "wb") as f:
        f.write(b"q" * chars)
    out = os.path.join(drive, "out.txt")
    # No echo, and each character reaches cat as it comes.
    line = "exec:stty -echo -icanon; exec cat > out.txt"
    arrivals = []
    with Session() as s:
        s.run_vastrel(line=line, cwd=drive)
        s.wait_for("Type ESCape for Menu")
        ascii_mode(s)
        command(s, "t", "Text file to send: ")
        s.type("quiet.txt")
        s.keys("Enter")
        deadline = time.monotonic() + 30 + chars * 0.6
        seen = 0
        while seen < chars and time.monotonic() < deadline:
            try:
                size = os.path.getsize(out)
            except OSError:
                size = 0
            if size > seen:
                arrivals.extend([time.monotonic()] * (size - seen))
                seen = size
            time.sleep(0.002)
        s.wait_for("  Complete", timeout=30)
        s.quit()
    if len(arrivals) < chars:
        return None
    return 1000.0 * (arrivals[-1] - arrivals[0]) / (chars - 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=float, default=64)
    parser.add_argument("--paced-size", type=float, default=64)
    parser.add_argument("--silent-chars", type=int, default=30)
    parser.add_argument("--only", choices=["echo", "paced", "silent"])
    args = parser.parse_args()
    if args.only in (None, "echo"):
        ours, peer = echo(args.size)
        print("echo   %g KiB LF text to exec:cat: %s chars/s; plain writer on the same pty %.0f "
              "chars/s" % (args.size, "failed" if ours is None else "%.0f" % ours, peer))
    if args.only in (None, "paced"):
        ours, peer = paced(args.paced_size)
        print("paced  %g KiB at 960 B/s: %s%% of the line; C-Kermit TRANSMIT %.1f%%" %
              (args.paced_size, "failed" if ours is None else "%.1f" % ours, peer))
    if args.only in (None, "silent"):
        ms = silent(args.silent_chars)
        print("silent %d characters: %s ms each; the design's figure %d ms" %
              (args.silent_chars, "failed" if ms is None else "%.1f" % ms, DESIGN_SILENT_MS))


if __name__ == "__main__":
    main()
