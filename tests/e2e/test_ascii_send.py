"""ASCII text send: the real vastrel in tmux sends a 100-line text file to an
exec: line whose program stores what it reads.  The pty echoes every
character, so the pacing by echo is real; the stored text must equal the
file with its line ends as the pty turns them (CR to LF; the file's LF is not
sent while line feeds are off).  A DOS file (CR LF, SUB at the end) and a
Linux file (LF alone, with NUL bytes in it) must arrive alike."""
import os
import sys
import time

from harness import command, Session, check, temp_dir


def make_text():
    # Short lines: every character waits for its echo.
    lines = ["%03d jugs%s" % (i, "=" * (i % 5)) for i in range(100)]
    return lines


def send(name, content, expected):
    drive = temp_dir()
    with open(os.path.join(drive, name), "wb") as f:
        f.write(content)
    out = os.path.join(drive, "out.txt")
    with Session() as s:
        s.run_vastrel(line="exec:exec cat > out.txt", cwd=drive)
        s.wait_for("Type ESCape for Menu")
        command(s, "n", "A)scii")
        s.type("a")
        s.wait_for("ASCII")
        s.keys("Enter")

        command(s, "t", "Text file to send: ")
        s.type(name)
        started = time.monotonic()
        s.keys("Enter")
        # Column 0 of the report holds the frame.
        s.wait_for("  Complete", timeout=240)
        took = time.monotonic() - started
        s.wait_for("  Text File: " + name.upper())

        deadline = time.monotonic() + 10
        stored = b""
        while time.monotonic() < deadline:
            with open(out, "rb") as f:
                stored = f.read()
            if len(stored) >= len(expected):
                break
            time.sleep(0.1)
        code = s.quit()
        check(code == 0, "exit code %d" % code)

    if stored != expected:
        n = min(len(stored), len(expected))
        first = next((i for i in range(n) if stored[i] != expected[i]), n)
        check(False, "%s: stored text differs at byte %d (%d stored, %d expected): %r against %r" %
              (name, first, len(stored), len(expected), stored[first:first + 40],
               expected[first:first + 40]))
    print("%s: 100 lines, %d bytes, sent in %.1f s" % (name, len(expected), took))


def main():
    lines = make_text()
    expected = "".join(l + "\n" for l in lines).encode()
    send("letter.txt", "".join(l + "\r\n" for l in lines).encode() + b"\x1a", expected)
    # NUL bytes are no text: passed over, they do not end it.
    linux = "".join(l + "\n" for l in lines).encode()
    linux = linux.replace(b"jugs", b"ju\0gs", 3)
    send("linux.txt", linux, expected)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL:", e)
        sys.exit(1)
    print("ok")
