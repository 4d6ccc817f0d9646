"""ASCII text receive: the real vastrel in tmux stores what an exec: line's
program prints (text with tabs, escape sequences and bytes above 127, more
than a hundred 512-byte blocks).  The received file must hold every byte
that arrived, in order, and the screen must go on showing the text."""
import os
import sys

from harness import command, Session, check, temp_dir


def make_data():
    parts = []
    for i in range(1500):
        parts.append(("line %04d\tcol\x1b[1mbold\x1b[0m caf\xe9 " % i).encode("latin-1"))
        parts.append(b"\r\n")
    return b"".join(parts)


def main():
    drive = temp_dir()
    data = make_data()
    with open(os.path.join(drive, "data.bin"), "wb") as f:
        f.write(data)
    with open(os.path.join(drive, "GOT.TXT"), "wb") as f:
        f.write(b"an older file of that name is emptied")
    line = ("exec:stty -echo -onlcr; printf READY; read x; cat data.bin; printf DONE; "
            "exec sleep 600")
    with Session() as s:
        s.run_vastrel(line=line, cwd=drive)
        s.wait_for("READY")
        command(s, "n", "A)scii")
        s.type("a")
        s.wait_for("ASCII")
        s.keys("Enter")

        command(s, "r", "File to save text in: ")
        s.type("got.txt")
        s.keys("Enter")
        # Enter goes to the line: the program starts printing.
        s.keys("Enter")
        s.wait_for("DONE", timeout=120)
        screen = s.screen()
        check("line 1499" in screen and "colbold" in screen,
              "the last line is not on the screen as the terminal shows it:\n" + screen)

        s.keys("Escape")
        s.wait_for("Stop saving text? [y,n]")
        check("  File: GOT.TXT" in s.screen(), "the question does not name the file")
        s.type("y")
        s.wait_for("  Stopped saving text")
        code = s.quit()
        check(code == 0, "exit code %d" % code)

    with open(os.path.join(drive, "GOT.TXT"), "rb") as f:
        got = f.read()
    expected = data + b"DONE"
    if got != expected:
        n = min(len(got), len(expected))
        first = next((i for i in range(n) if got[i] != expected[i]), n)
        check(False, "received file differs at byte %d (%d received, %d expected): %r against %r"
              % (first, len(got), len(expected), got[first:first + 40], expected[first:first + 40]))
    print("%d bytes received whole" % len(got))


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL:", e)
        sys.exit(1)
    print("ok")
