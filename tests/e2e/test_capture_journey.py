"""Saving a conversation as a user would: the real vastrel in tmux on an
exec: line running a shell.  Capture on (the status screen says so), some
shell output, capture off; the file holds the conversation and nothing after
it; a plus sign appends the next conversation; quitting closes the file."""
import os
import sys

from harness import command, Session, check, temp_dir

SHELL = "exec:PS1='$ ' exec sh -i"


def shell(s, line, shows):
    s.type(line)
    s.keys("Enter")
    s.wait_for(shows)


def read(drive, name):
    path = os.path.join(drive, name)
    check(os.path.exists(path), "no %s in %s: %s" % (name, drive, os.listdir(drive)))
    with open(path, "rb") as f:
        return f.read()


def main():
    drive = temp_dir()
    with Session() as s:
        s.run_vastrel(line=SHELL, cwd=drive)
        s.wait_for("Type ESCape for Menu")
        s.wait_for(r"^\$\s*$", regex=True)

        command(s, "s")
        s.wait_for("Not collecting text!")

        command(s, "c", "File to put text in: ")
        s.type("talk.log")
        s.keys("Enter")
        s.wait_for("Now saving text in TALK.LOG")
        command(s, "?", "Type ESCape to continue: ")
        check("Collecting text in file TALK.LOG" in s.screen(), "status does not show the capture")
        s.keys("Escape")
        s.wait_gone("Type ESCape to continue: ")

        shell(s, "echo one-$((6*7))", "one-42")
        shell(s, "printf 'row %s\\n' a b c", "row c")
        command(s, "s")
        s.wait_for("Text collection stopped")
        shell(s, "echo after-$((2+3))", "after-5")

        first = read(drive, "TALK.LOG")
        check(b"echo one-$((6*7))\r\none-42\r\n" in first, "command and output missing: %r" % first)
        check(b"row a\r\nrow b\r\nrow c\r\n" in first, "printf output missing: %r" % first)
        check(b"after-5" not in first, "text after the stop was captured: %r" % first)

        command(s, "c", "File to put text in: ")
        s.type("+talk.log")
        s.keys("Enter")
        s.wait_for("Now saving text in TALK.LOG")
        shell(s, "echo two-$((1+1))", "two-2")
        code = s.quit()
        check(code == 0, "exit code %d" % code)

    both = read(drive, "TALK.LOG")
    check(both.startswith(first), "the appended capture did not keep the first one")
    check(b"two-2\r\n" in both[len(first):], "appended text missing: %r" % both[len(first):])
    check(not os.path.exists(os.path.join(drive, "talk.log")), "a lower-case file was made")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL:", e)
        sys.exit(1)
    print("ok")
