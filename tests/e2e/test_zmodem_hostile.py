"""A hostile remote's ZMODEM, one row of the table a case: a small sender
(zmodem_hostile_peer.py) runs as the exec: line's program and starts the
receive by itself, with no key pressed.  Each row says what the drive holds
before, what the sender does, and what must hold after: the files, the
window's report, and that the keyboard still answers."""
import os
import shlex
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import Session, check, temp_dir, read, command, wait_any  # noqa: E402
from harness import run_cases  # noqa: E402

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zmodem_hostile_peer.py")
END = ["All files received", "File reception error", "cancelled", "Keep trying?"]
MTIME = 1000000000
DATA = bytes(range(256)) * 20
OLD = b"the user's own file\n" * 10


def put(directory, name, data, mtime=None):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def files(directory):
    return {n: read(os.path.join(directory, n)) for n in os.listdir(directory)}


def run_sender(args, before=(), env=None):
    """The sender with args on an exec: line into a new directory holding
    before's files; returns (the session, still open, and the directory)."""
    target = temp_dir()
    for name, data, mtime in before:
        put(target, name, data, mtime)
    src = temp_dir()
    put(src, "data.bin", DATA)
    line = "exec:cd %s && exec python3 %s %s" % (shlex.quote(src), shlex.quote(PEER),
                                                 " ".join(shlex.quote(a) for a in args))
    s = Session()
    s.run_vastrel(line=line, cwd=target, env=env)
    return s, target


def offer(name, flag=1, size=len(DATA), mtime=MTIME):
    return ["send", name, str(size), str(mtime), str(flag), "data.bin"]


def quit_program(s):
    command(s, "q")
    check(s.exit_code() == 0, "the program did not end with 0")


def names_with_controls():
    """ESC, BEL and a C1 CSI in the name: none reaches the disk or the host
    terminal; the screen keeps its frame."""
    s, target = run_sender(offer(r"a\x1b[2Jb\x07c\x9bd.txt"))
    with s:
        end = wait_any(s, END, 60)
        check(end == END[0], "the receive ended on %r" % s.rows()[1])
        check(s.rows()[0].startswith("┌") and s.rows()[4].startswith("└"), "the frame is broken")
        quit_program(s)
    got = os.listdir(os.fsencode(target))
    check(got == [b"a$[2Jb$c$d.txt"], "the names made: %r" % got)
    check(read(os.path.join(os.fsencode(target), got[0])) == DATA, "the data differs")


def resume_not_allowed():
    """sz -r makefile beside Makefile: kept as a backup, received whole."""
    s, target = run_sender(offer("makefile", flag=3), before=[("Makefile", OLD, MTIME)])
    with s:
        end = wait_any(s, END, 60)
        check(end == END[0], "the receive ended on %r" % s.rows()[1])
        quit_program(s)
    got = files(target)
    check(OLD in got.values(), "the old Makefile is gone: %r" % sorted(got))
    check(any(v == DATA for v in got.values()), "the file did not arrive whole")


def resume_allowed_left_short():
    """A part this program left (the sender's date, shorter), resume
    allowed: continued from its end, no backup."""
    s, target = run_sender(offer("part.bin", flag=3), before=[("part.bin", DATA[:1000], MTIME)],
                           env={"VASTREL_ZMODEM_RESUME": "on"})
    with s:
        end = wait_any(s, END, 60)
        check(end == END[0], "the receive ended on %r" % s.rows()[1])
        quit_program(s)
    got = files(target)
    check(got == {"part.bin": DATA}, "files after the resume: %r" % sorted(got))


def resume_allowed_other_file():
    """Resume allowed, but the file there is not the sender's (its first
    bytes differ): kept as a backup, received whole."""
    s, target = run_sender(offer("part.bin", flag=3), before=[("part.bin", OLD, MTIME)],
                           env={"VASTREL_ZMODEM_RESUME": "on"})
    with s:
        end = wait_any(s, END, 60)
        check(end == END[0], "the receive ended on %r" % s.rows()[1])
        quit_program(s)
    got = files(target)
    check(got.get("part.bin") == DATA and OLD in got.values(), "files: %r" % sorted(got))


def case_twins():
    """readme arriving beside Readme and README: both are kept before
    anything is written, and the window names them."""
    s, target = run_sender(offer("readme"), before=[("Readme", b"first\n", None),
                                                     ("README", b"second\n", None)])
    with s:
        end = wait_any(s, END, 60)
        check(end == END[0], "the receive ended on %r" % s.rows()[1])
        check("old files kept as" in s.rows()[2], "the window does not name them: %r" % s.rows()[2])
        quit_program(s)
    got = files(target)
    check(got.get("readme") == DATA, "readme did not arrive whole: %r" % sorted(got))
    check(sorted(v for k, v in got.items() if k != "readme") == [b"first\n", b"second\n"],
          "a twin's contents are gone: %r" % sorted(got))


def stream_while_cancelled(byte):
    """The sender streams a byte without end: ESC is answered, n cancels at
    once, and the program still takes its commands."""
    def case():
        s, target = run_sender(["stream", str(byte)])
        with s:
            s.wait_for("(ZMODEM)", timeout=30)
            time.sleep(0.5)
            s.keys("Escape")
            s.wait_for("Keep trying? [y,n]", timeout=10)
            s.type("n")
            s.wait_for("Transfer cancelled", timeout=10)
            s.keys("Space")  # ends the swallowing of what still comes
            quit_program(s)
    return case


CASES = [
    ("a name with ESC, BEL and CSI", names_with_controls),
    ("sz -r onto a file of the name, resume not allowed", resume_not_allowed),
    ("resume allowed onto a part left here", resume_allowed_left_short),
    ("resume allowed onto another file of the name", resume_allowed_other_file),
    ("readme beside Readme and README", case_twins),
    ("a stream of * while ESC is pressed", stream_while_cancelled(ord("*"))),
    ("a stream of XON while ESC is pressed", stream_while_cancelled(0x11)),
]


def main():
    run_cases(CASES)


if __name__ == "__main__":
    main()
