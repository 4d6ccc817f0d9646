"""A failure report must be seen even while text floods in: the real
vastrel in tmux, a file size limit on it (prlimit --fsize) and a remote that
never stops printing.  Conversation capture and an ASCII receive fill the
limit; the disk-full report comes up on row 1 and stays there while the text
goes on scrolling beneath it, until the user presses a key.

The flood is also run in a plain tmux pane, to be sure it scrolls there."""
import os
import shlex
import time

from harness import Failure, Session, check, command, run_cases, temp_dir, VASTREL_BIN

LIMIT = 20000
FLOOD = ("exec:stty -echo; printf READY; read x; i=0; "
         "while :; do i=$((i+1)); echo \"flood line $i of text that never stops\"; done")


def start(s, drive):
    s.run_vastrel(line=FLOOD, cwd=drive, binary="prlimit",
                  args="--fsize=%d %s" % (LIMIT, shlex.quote(os.path.abspath(VASTREL_BIN))))
    s.wait_for("READY", timeout=15)


def wait_row1(s, text, timeout=60):
    deadline = time.monotonic() + timeout
    while text not in s.rows()[1]:
        if time.monotonic() > deadline:
            raise Failure("no %r on row 1; screen:\n%s" % (text, s.screen()))
        time.sleep(0.01)


def stands(s, text, seconds=2.0):
    """The report stays on row 1 for the given time while the rows below
    keep changing: the flood goes on beneath it."""
    below = s.rows()[5:]
    changed = False
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        rows = s.rows()
        check(text in rows[1], "the report went while text arrived; screen:\n" + "\n".join(rows))
        changed = changed or rows[5:] != below
        time.sleep(0.05)
    check(changed, "the text stopped scrolling beneath the report")


def plain_flood():
    with Session() as p:
        p.shell("printf READY; read x; i=0; while [ $i -lt 3000 ]; do i=$((i+1)); "
                "echo \"flood line $i of text that never stops\"; done")
        p.wait_for("READY")
        p.keys("Enter")
        p.wait_for("flood line 3000")


def capture_case():
    drive = temp_dir()
    with Session() as s:
        start(s, drive)
        command(s, "c", "File to put text in: ")
        s.type("flood.cap")
        s.keys("Enter")
        s.wait_for("Now saving text in FLOOD.CAP")
        s.keys("Enter")  # the remote starts
        report = "Disk full collecting text in FLOOD.CAP!"
        wait_row1(s, report)
        stands(s, report)
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    size = os.path.getsize(os.path.join(drive, "FLOOD.CAP"))
    check(size == LIMIT, "the capture file holds %d bytes, the limit is %d" % (size, LIMIT))


def ascii_receive_case():
    drive = temp_dir()
    with Session() as s:
        start(s, drive)
        command(s, "n", "A)scii")
        s.type("a")
        s.wait_for("ASCII")
        s.keys("Enter")
        command(s, "r", "File to save text in: ")
        s.type("flood.txt")
        s.keys("Enter")
        time.sleep(0.3)
        s.keys("Enter")  # the remote starts
        report = "Disk full, text lost"
        wait_row1(s, report)
        stands(s, report)
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    size = os.path.getsize(os.path.join(drive, "FLOOD.TXT"))
    check(size == LIMIT, "the received file holds %d bytes, the limit is %d" % (size, LIMIT))


def main():
    run_cases([
        ("the flood scrolls in plain tmux", plain_flood),
        ("capture's disk-full report stands against a flood", capture_case),
        ("an ASCII receive's disk-full report stands against a flood", ascii_receive_case),
    ])


if __name__ == "__main__":
    main()
