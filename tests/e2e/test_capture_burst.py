"""Conversation capture of a 1 MiB burst: the real vastrel on an exec: line
whose program prints a 1 MiB text file as fast as the pty takes it.  The
capture file must hold exactly what arrived, which with the VT102 terminal
type is what the display path was given: nothing lost while the screen and
the disk are busy (the pty's own IXON obeys capture's XOFF)."""
import os
import sys
import time

from harness import Session, check, temp_dir

LINES = 16384


def make_text():
    lines = []
    for i in range(LINES):
        body = "%05d the quick brown fox jumps over the lazy dog %08x" % (i, i * 2654435761 % 2**32)
        lines.append(body.ljust(62, ".") + "\r\n")
    text = "".join(lines).encode()
    assert len(text) == 1024 * 1024
    return text


def main():
    drive = temp_dir()
    text = make_text()
    with open(os.path.join(drive, "big.txt"), "wb") as f:
        f.write(text)
    # Echo off and no LF to CRLF, so that the bytes on the line are the file's;
    # the program waits for a line before it starts.
    line = ("exec:stty -echo -onlcr; printf READY; read x; cat big.txt; printf DONE; "
            "exec sleep 600")
    with Session() as s:
        s.run_vastrel(line=line, cwd=drive)
        s.wait_for("READY")
        s.keys("Escape")
        s.wait_for("Command: ")
        s.type("c")
        s.wait_for("File to put text in: ")
        s.type("burst.cap")
        s.keys("Enter")
        s.wait_for("Now saving text in BURST.CAP")
        started = time.monotonic()
        s.keys("Enter")
        s.wait_for("DONE", timeout=180)
        took = time.monotonic() - started
        s.keys("Escape")
        s.wait_for("Command: ")
        s.type("s")
        s.wait_for("Text collection stopped")
        code = s.quit()
        check(code == 0, "exit code %d" % code)

    path = os.path.join(drive, "BURST.CAP")
    check(os.path.exists(path), "no BURST.CAP in %s: %s" % (drive, os.listdir(drive)))
    with open(path, "rb") as f:
        captured = f.read()
    expected = text + b"DONE"
    if captured != expected:
        first = next((i for i in range(min(len(captured), len(expected)))
                      if captured[i] != expected[i]), min(len(captured), len(expected)))
        check(False, "capture differs: %d bytes captured, %d expected, first difference at %d: "
              "%r against %r" % (len(captured), len(expected), first,
                                 captured[first:first + 40], expected[first:first + 40]))
    print("1 MiB captured whole in %.1f s (%.0f KiB/s)" % (took, 1024 / took))


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL:", e)
        sys.exit(1)
    print("ok")
