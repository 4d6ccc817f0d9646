"""The program's own frames stay whole while the remote prints, and every
line that leaves the top of the remote's screen reaches tmux's history once,
in order, whatever stands over the screen at the time.

  banner   an exec: program that prints 25 lines at start, under the
           start-up banner: the banner's frame stays where it is, the lines
           scroll beneath it, and once the banner goes the screen is the
           remote's alone; the two lines that left the top are in the history
  message  80 lines at 20 a second while a command's message stands: the
           message's frame stays whole, and the history holds line 1 to 80"""
import re
import time

from harness import Failure, Session, check, command, run_cases, temp_dir

LETTERS = "abcdefghijklmnopqrstuvwxy"
BANNER_REMOTE = ("exec:stty -echo; for c in %s; do echo $c; done; exec cat >/dev/null"
                 % " ".join(LETTERS))
PACED_REMOTE = ("exec:stty -echo; echo READY; read x; i=0; while [ $i -lt 80 ]; do i=$((i+1)); "
                "echo \"line $i\"; sleep 0.05; done; exec cat >/dev/null")


def history(s):
    """The pane's history and screen, oldest first."""
    return s._tmux("capture-pane", "-p", "-S", "-", "-E", "-", "-t", "main").stdout.split("\n")


def frame_whole(rows, bottom, text):
    """Rows 0 to bottom are one frame across the width with text in row 1."""
    top_ok = re.fullmatch("┌─{78}┐", rows[0]) is not None
    bottom_ok = re.fullmatch("└─{78}┘", rows[bottom]) is not None
    sides_ok = all(len(rows[r]) == 80 and rows[r][0] == "│" and rows[r][79] == "│"
                   for r in range(1, bottom))
    return top_ok and bottom_ok and sides_ok and text in rows[1]


def banner_case():
    drive = temp_dir()
    with Session() as s:
        s.run_vastrel(line=BANNER_REMOTE, cwd=drive)
        # The remote's screen: c to y on rows 0 to 22, the cursor on row 23.
        remote = [LETTERS[r + 2] for r in range(23)] + [""]
        deadline = time.monotonic() + 10
        while True:
            rows = s.rows()
            if [r.rstrip() for r in rows[4:]] == remote[4:]:
                break
            if time.monotonic() > deadline:
                raise Failure("the lines beneath the banner:\n" + "\n".join(rows))
            time.sleep(0.05)
        check(frame_whole(rows, 3, "Type ESCape for Menu"),
              "the banner's frame did not stay whole:\n" + "\n".join(rows))
        # Typing ages the banner out; what it covered is the remote's.
        s.type("x" * 20)
        deadline = time.monotonic() + 10
        while [r.rstrip() for r in s.rows()] != remote:
            if time.monotonic() > deadline:
                raise Failure("after the banner went:\n" + s.screen())
            time.sleep(0.05)
        letters = [line.strip() for line in history(s) if re.fullmatch(r"[a-y]", line.strip())]
        check(letters == list(LETTERS), "history and screen: %r" % letters)
        s.quit()


def message_case():
    drive = temp_dir()
    with Session(history=2000) as s:
        s.run_vastrel(line=PACED_REMOTE, cwd=drive)
        s.wait_for("READY")
        s.keys("Enter")  # the remote starts
        command(s, "f", "F)ull, H)alf")
        s.type("f")  # full duplex, as it was; Enter leaves it as a message
        s.keys("Enter")
        s.wait_gone("F)ull, H)alf")
        duplex = s.wait_for("Duplex")
        # While the message stands its frame stays whole and text goes on beneath.
        seen = 0
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            rows = s.rows()
            if "Duplex" not in rows[1]:
                break
            check(frame_whole(rows, 2, "Duplex"), "the message's frame:\n" + "\n".join(rows))
            numbers = [int(m.group(1)) for m in (re.fullmatch(r"line (\d+)", r.strip()) for r in rows[3:]) if m]
            check(numbers == sorted(numbers), "the lines beneath the message:\n" + "\n".join(rows))
            seen = max([seen] + numbers)
            time.sleep(0.05)
        check(seen > 0, "no line arrived while the message stood:\n" + duplex)
        s.wait_for("line 80", timeout=20)
        s.wait_gone("Duplex", timeout=20)
        numbers = [int(m.group(1)) for m in (re.fullmatch(r"line (\d+)", line.strip()) for line in history(s)) if m]
        missing = sorted(set(range(1, 81)) - set(numbers))
        check(numbers == list(range(1, 81)),
              "history and screen hold %d lines, %d missing (%r ...): %r" %
              (len(numbers), len(missing), missing[:8], numbers[:12]))
        s.quit()


def main():
    run_cases([
        ("the banner stands whole over a remote that prints at start", banner_case),
        ("80 lines at 20 a second under a message reach the history", message_case),
    ])


if __name__ == "__main__":
    main()
