"""Hostile KERMIT file names from a real C-Kermit on the default line (the
shell): the sender sends, with literal names, files named with ESC [ 2 J and
with a line feed.  The received files must be named
with $ for each control byte, as MODEM7 names are (and, having no
lower-case letter, in lower case), and the transfer window
must stay whole."""
import os
import shlex
import sys

from harness import Session, check, temp_dir, Failure
from test_kermit_ckermit import command, start

SENT = {"A\x1b[2JB": "a$[2jb", "NEW\nLINE": "new$line"}


def main():
    home, there = temp_dir(), temp_dir()
    for name in SENT:
        with open(os.path.join(there, name), "wb") as f:
            f.write(b"hello\n")
    with Session() as s:
        start(s, None, home)
        s.wait_for(r"^[$#]", regex=True)
        s.type("cd %s && kermit -Y -q -i -C %s" %
               (shlex.quote(there), shlex.quote("set file names literal, send *, exit")))
        s.keys("Enter")
        command(s, "r", "Disk or directory to put files in, or * for default: ")
        s.type("*")
        s.keys("Enter")
        s.wait_for("All Files Recieived", timeout=60)
        rows = s.rows()
        check(rows[0].startswith("\u250c") and rows[4].startswith("\u2514"),
              "the transfer window is broken:\n%s" % "\n".join(rows[:6]))
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    got = sorted(os.listdir(home))
    check(got == sorted(SENT.values()), "received names %r" % got)
    for name in got:
        with open(os.path.join(home, name), "rb") as f:
            check(f.read() == b"hello\n", "%r holds the wrong data" % name)
    print("test_kermit_names: ok, %r" % got)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("test_kermit_names FAILED: %s" % failure)
        sys.exit(1)
