"""ZMODEM with the lrzsz options people use, through the relay: sz with
each option into the program (started by sz's own start header, as when
sz is typed in a remote shell), and the program's send to rz with each of
its options.  Every row moves the same batch of three data shapes (zeros,
text, every byte value) and must end cleanly: the peer exits 0, the window
gives the good report without a question, the files are equal and nothing
of the session shows below the window."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, read, start_vastrel,  # noqa: E402
                      command, answer, run_peer, stop, wait_any)
from harness import run_cases  # noqa: E402

RECEIVE_END = ["All files received", "File reception error", "cancelled", "Keep trying?"]
SEND_END = ["All files transmitted", "File transmission error", "cancelled", "Keep trying?"]
SHAPES = ("zeros.bin", "text.txt", "every.bin")

# (sz's options into the program) and (rz's options for the program's send).
RECEIVE_OPTIONS = [["-e"], ["-8"], ["-w", "4096"], ["-y"], ["-O"], ["-r"], ["-e", "-8"]]
SEND_OPTIONS = [["-e"], ["-w", "4096"], ["-e", "-w", "2048"]]


def sources():
    files = temp_dir()
    with open(os.path.join(files, "zeros.bin"), "wb") as f:
        f.write(bytes(65536))
    with open(os.path.join(files, "text.txt"), "wb") as f:
        f.write(b"".join(b"line %d of some text, tabs\tand CR LF\r\n" % i for i in range(3000)))
    with open(os.path.join(files, "every.bin"), "wb") as f:
        # Every byte value, controls with either parity among them, in runs
        # and alone.
        f.write(bytes(range(256)) * 600 + bytes([0x18, 0x10, 0x11, 0x13, 0x0d, 0x40]) * 2000)
    return files


def debris(s):
    """Rows below the window that show what only a session sends, past the
    start header's first bytes (shown before the start is known, as on any
    terminal)."""
    rows = [row.strip() for row in s.rows()[5:]]
    return [row for row in rows if row not in ("**B00", "**B01") and
            ("B0" in row or "\x18" in row or "OO" in row)]


def check_files(got_dir, src, what):
    for name in SHAPES:
        got = os.path.join(got_dir, name)
        check(os.path.exists(got), "%s: %s did not arrive" % (what, name))
        check(read(got) == read(os.path.join(src, name)),
              "%s: %s arrived with %d bytes or differs" % (what, name, os.path.getsize(got)))


def receive_with(options):
    src = sources()
    target = temp_dir()
    what = "sz %s" % " ".join(options)
    with Relay(latency=1) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        sz = run_peer(["sz", "-q"] + options + list(SHAPES), relay.a, src)
        end = wait_any(s, RECEIVE_END, 120)
        check(end == RECEIVE_END[0], "%s: the receive ended on %r" % (what, s.rows()[1]))
        code = sz.wait(timeout=60)
        check(code == 0, "%s exited with %r" % (what, code))
        check(not debris(s), "%s: the session shows below the window: %r" % (what, debris(s)))
        command(s, "q")
        check(s.exit_code() == 0, "the program did not end with 0")
    check_files(target, src, what)
    print("  %-18s three shapes equal, sz ended 0, clean end" % what)


def send_with(options):
    src = sources()
    peer = temp_dir()
    what = "rz %s" % " ".join(options)
    with Relay(latency=1) as relay, Session() as s:
        start_vastrel(s, relay.b, src)
        rz = run_peer(["rz", "-q", "-y"] + options, relay.a, peer)
        s.wait_for("File(s) to send: ", timeout=30)
        answer(s, " ".join(SHAPES))
        end = wait_any(s, SEND_END, 120)
        check(end == SEND_END[0], "%s: the send ended on %r" % (what, s.rows()[1]))
        try:
            code = rz.wait(timeout=60)
        finally:
            stop(rz)
        check(code == 0, "%s exited with %r" % (what, code))
        check(not debris(s), "%s: the session shows below the window: %r" % (what, debris(s)))
        command(s, "q")
        check(s.exit_code() == 0, "the program did not end with 0")
    check_files(peer, src, what)
    print("  %-18s three shapes equal, rz ended 0, clean end" % what)


def main():
    cases = [("sz %s into the program" % " ".join(o), lambda o=o: receive_with(o))
             for o in RECEIVE_OPTIONS]
    cases += [("the program's send to rz %s" % " ".join(o), lambda o=o: send_with(o))
              for o in SEND_OPTIONS]
    run_cases(cases)


if __name__ == "__main__":
    main()
