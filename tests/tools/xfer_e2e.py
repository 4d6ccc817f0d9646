"""Helpers for the end-to-end tests and benchmarks of the block transfers:
the line relay, the real binary in tmux with a chosen transfer mode, and the
t and r commands typed as a person would.

Used by tests/e2e/test_xmodem*.py, tests/e2e/test_batch*.py and
tests/bench/bench_xmodem*.py (which put tests/e2e and this folder on
sys.path).
"""
import os
import random
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import Session, Failure, check, command, temp_dir  # noqa: E402

RELAY = os.path.join(HERE, "line_relay.py")
MODE_LETTER = {"SOLVAR": "s", "MODEM7": "m", "XMODEM": "x", "YMODEM": "y", "ZMODEM": "z"}
# Milliseconds the relay holds what goes to rx after rx's "C" or NAK: rx
# clears its input after writing one, and a loaded machine can pause it
# between the two for longer than the sender takes to answer.
RX_REQUEST_HOLD = 300


class Relay:
    """The line relay in its own process; .a and .b are its two ends."""

    def __init__(self, flip=0.0, drop=0.0, seed=1, pace=0.0, latency=0.0, request_hold=0.0,
                 buffer=0):
        self.stats_file = os.path.join(temp_dir("vastrel-relay-"), "stats")
        args = [sys.executable, RELAY, "--flip", str(flip), "--drop", str(drop),
                "--seed", str(seed), "--pace", str(pace), "--latency", str(latency),
                "--request-hold", str(request_hold), "--buffer", str(buffer),
                "--stats", self.stats_file]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2:
            raise Failure("the line relay did not start")
        self.a, self.b = line

    def stop(self):
        """Ends the relay; returns its statistics text."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        try:
            with open(self.stats_file) as f:
                return f.read()
        except OSError:
            return ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def random_file(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(size)) if size < 65536
                else rng.randbytes(size))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def equal_allowing_fill(received, sent):
    """XMODEM without statistics pads the last block with SUB to 128 bytes."""
    if len(received) < len(sent) or received[:len(sent)] != sent:
        return False
    fill = received[len(sent):]
    return len(received) % 128 == 0 and len(fill) < 128 and fill == b"\x1a" * len(fill)


def start_vastrel(session, line, cwd, env=None):
    # The scripts give the receive command themselves, also when a KERMIT
    # sender on the line has sent its send-init before: no autodownload.
    env = dict({"VASTREL_KERMIT_AUTO": "off"}, **(env or {}))
    session.run_vastrel(line=line, cwd=cwd, env=env)
    session.wait_for("Type ESCape for Menu", timeout=15)


def set_mode(session, mode, crc=True, long_blocks=False):
    """N, the mode letter, C when the check must change, 1 when the 1K
    choice must change (XMODEM family with CRC), then Enter."""
    command(session, "n", "C)hksum/CRC")
    session.type(MODE_LETTER[mode])
    if mode == "ZMODEM":
        want = "ZMODEM - %s" % ("CRC-32" if crc else "CRC-16")
    else:
        want = "%s - %s" % (mode, "CRC" if crc else "CHKSUM")
    screen = session.wait_for(mode + " - ")
    if want not in screen:
        session.type("c")
        screen = session.wait_for(want)
    if mode != "ZMODEM" and crc and (("%s - CRC 1K" % mode) in screen) != long_blocks:
        session.type("1")
        session.wait_for("%s - CRC %s" % (mode, "1K" if long_blocks else "  "))
    session.keys("Enter")
    session.wait_gone("C)hksum/CRC")


def set_streaming(session):
    """N, Y, g when YMODEM-g is not on yet, then Enter."""
    command(session, "n", "C)hksum/CRC")
    session.type("y")
    screen = session.wait_for("YMODEM - ")
    if "YMODEM - G" not in screen:
        session.type("g")
        session.wait_for("YMODEM - G")
    session.keys("Enter")
    session.wait_gone("C)hksum/CRC")


def answer(session, text):
    session.type(text)
    session.keys("Enter")


def transfer_row(session):
    return session.rows()[1]


def wait_any(session, texts, timeout, fail=True):
    """Waits until one of texts shows; returns it (None after the timeout
    when fail is False)."""
    deadline = time.monotonic() + timeout
    while True:
        screen = session.screen()
        for t in texts:
            if t in screen:
                return t
        if time.monotonic() > deadline:
            if not fail:
                return None
            raise Failure("timed out after %.0fs waiting for one of %r; screen:\n%s" %
                          (timeout, texts, screen))
        time.sleep(0.1)


def run_peer(command_line, end, cwd):
    """A peer program with its standard input and output on a relay end."""
    with open(os.devnull, "w") as null:
        fd = os.open(end, os.O_RDWR | os.O_NOCTTY)
        try:
            return subprocess.Popen(command_line, stdin=fd, stdout=fd, stderr=null, cwd=cwd,
                                    shell=isinstance(command_line, str))
        finally:
            os.close(fd)


def stop(proc, timeout=5):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


def finish_unanswered_end(session, timeout=5):
    """rx may destroy its last ACK: once rx is gone, "file transfer complete"
    comes either at once or after five unanswered EOTs.  Rather than wait for
    them all, the cancel key and "n" end the wait; an unanswered end of file
    still reports the transfer complete."""
    if wait_any(session, ["file transfer complete", "File transfer aborted"],
                timeout=timeout, fail=False) is None:
        session.keys("Escape")
        session.wait_for("Keep trying? [y,n]", timeout=25)
        session.type("n")
        session.wait_for("file transfer complete", timeout=15)
    check("File transfer aborted" not in session.screen(), "the send was reported aborted")


def rx_command(crc):
    return ["rx", "-q"] + (["-c"] if crc else []) + ["out.bin"]


def send_to_rx(source, crc, line, long_blocks=False):
    """Vastrel's t to rx (-c in CRC mode) on an exec: line running rx, or
    over the relay with no latency ("relay"), where rx clears its input right
    after every request and a block that comes too early is thrown away: rx
    must exit 0 with the file and Vastrel report the transfer complete.  rx
    starts once the engine waits for it, as when a user starts rx first."""
    home = os.path.dirname(source)
    peer_dir = temp_dir()
    status = os.path.join(peer_dir, "status")
    go = os.path.join(peer_dir, "go")
    relay = Relay() if line == "relay" else None
    try:
        with Session() as s:
            if relay:
                start_vastrel(s, relay.b, home)
            else:
                start_vastrel(s, "exec:cd %s && while [ ! -e go ]; do sleep 0.05; done; "
                              "%s 2>/dev/null; echo $? > status" %
                              (peer_dir, " ".join(rx_command(crc))), home)
            set_mode(s, "XMODEM", crc, long_blocks)
            command(s, "t", "File to send: ")
            answer(s, os.path.basename(source))
            s.wait_for("Waiting for the receiver", timeout=30)
            started = time.monotonic()
            if relay:
                rx = run_peer(rx_command(crc), relay.a, peer_dir)
                try:
                    code = rx.wait(timeout=300)
                except subprocess.TimeoutExpired:
                    code = stop(rx)
            else:
                open(go, "w").close()
                code = wait_file_text(status, 300)
            took = time.monotonic() - started
            finish_unanswered_end(s)
            row = s.rows()[3]
            blocks = row[10:15].strip()
            size = os.path.getsize(source)
            if long_blocks and size >= 1 << 20:
                check(blocks.isdigit() and int(blocks) <= size // 1024 + 8,
                      "%d bytes went in %s blocks: not 1,024-byte ones" % (size, blocks))
            check(("(XMODEM)  (CRC)" if crc else "(XMODEM)  (checksum)") in row,
                  "check label wrong: %r" % row)
            s.quit()
    finally:
        if relay:
            relay.stop()
    check(code == 0, "rx exited with %r" % code)
    got = read(os.path.join(peer_dir, "out.bin"))
    sent = read(source)
    check(equal_allowing_fill(got, sent), "%s, %d bytes: rx has %d bytes that differ" %
          ("CRC" if crc else "checksum", len(sent), len(got)))
    print("%s: sent %d bytes in %s mode%s in %.1f s: equal" %
          (line, len(sent), "CRC" if crc else "checksum", " with 1K blocks" if long_blocks else "",
           took))


def wait_file_text(path, timeout):
    """The number a shell wrote to path (an exit status), once it is there."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text:
                return int(text)
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0fs waiting for %s" % (timeout, path))
        time.sleep(0.1)


def send_test(crc):
    files = temp_dir()
    big = os.path.join(files, "BIG.BIN")
    small = os.path.join(files, "SMALL.BIN")
    random_file(big, 1 << 20, 3)
    random_file(small, 300, 4)
    for line in ("exec", "relay"):
        for source in (big, small):
            send_to_rx(source, crc, line)
    print("PASS")
