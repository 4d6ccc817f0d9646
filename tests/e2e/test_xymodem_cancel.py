"""The cancel key during an XMODEM receive from `sx` and a YMODEM receive
from `sb`, answered "n" at "Keep trying?": the sender is told (CANs) and
exits at once instead of retrying for minutes, what it still had on its way
is neither shown nor typed to the remote, and the window keeps its last
report.  The same for a send to `rx` and to `rb`: the receiver exits.  The exec: line runs the sender and then `cat` into a file, so
whatever Vastrel sends after the sender has gone is kept and looked at."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, start_vastrel,  # noqa: E402
                      command, set_mode, answer, wait_file_text)
from harness import run_cases  # noqa: E402

# Big enough that the cancel comes well before the end.
SIZE = 16 << 20
CAN, BS = b"\x18", b"\x08"


def blocks_shown(session):
    field = session.rows()[3][10:17].strip()
    return int(field) if field.isdigit() else 0


def cancel_receive(mode, sender, prompt, target_answer):
    home = temp_dir()
    source = os.path.join(home, "big.bin")
    random_file(source, SIZE, 7)
    peer = temp_dir()
    line = ("exec:cd %s && %s %s 2>/dev/null; echo $? > %s/status; exec cat > %s/typed" %
            (home, sender, source, peer, peer))
    target = temp_dir()
    with Session() as s:
        start_vastrel(s, line, target)
        set_mode(s, mode, True)
        command(s, "r", prompt)
        answer(s, target_answer)
        deadline = time.monotonic() + 60
        while blocks_shown(s) < 20:
            check(time.monotonic() < deadline, "no blocks came: %r" % s.rows()[1])
            time.sleep(0.05)
        s.keys("Escape")
        s.wait_for("Keep trying? [y,n]", timeout=20)
        s.type("n")
        asked = time.monotonic()
        # sx and sb wait ten seconds and more for each answer, ten times:
        # untold, they stay well beyond this deadline.
        code = wait_file_text(os.path.join(peer, "status"), 20)
        took = time.monotonic() - asked
        s.wait_gone("Keep trying?", timeout=10)
        time.sleep(1)  # anything left on its way would show by now
        screen = s.rows()
        status = screen[1]
        below = "".join(screen[5:23]).strip()
        s.quit()
    check(code != 0, "%s exited %r: it took the cancel for success" % (sender, code))
    typed = open(os.path.join(peer, "typed"), "rb").read()
    check(typed.replace(CAN, b"").replace(BS, b"") == b"",
          "typed to the remote after the cancel: %r" % typed[:80])
    check(below == "", "shown below the window after the cancel: %r" % below[:80])
    check("Keep trying?" not in status, "the question stayed: %r" % status)
    print("%s exited %d %.1f s after the cancel" % (sender, code, took))


def cancel_send(mode, receiver, prompt):
    """The same from the other side: Vastrel sends to rx or rb started
    first, and the receiver is told."""
    home = temp_dir()
    random_file(os.path.join(home, "big.bin"), SIZE, 8)
    peer = temp_dir()
    line = ("exec:cd %s && %s 2>/dev/null; echo $? > %s/status; exec cat > %s/typed" %
            (peer, receiver, peer, peer))
    with Session() as s:
        start_vastrel(s, line, home)
        set_mode(s, mode, True)
        command(s, "t", prompt)
        answer(s, "big.bin")
        deadline = time.monotonic() + 60
        while blocks_shown(s) < 20:
            check(time.monotonic() < deadline, "no blocks went: %r" % s.rows()[1])
            time.sleep(0.05)
        s.keys("Escape")
        s.wait_for("Keep trying? [y,n]", timeout=20)
        s.type("n")
        asked = time.monotonic()
        code = wait_file_text(os.path.join(peer, "status"), 20)
        took = time.monotonic() - asked
        s.wait_gone("Keep trying?", timeout=10)
        s.quit()
    check(code != 0, "%s exited %r: it took the cancel for success" % (receiver, code))
    typed = open(os.path.join(peer, "typed"), "rb").read()
    check(typed.replace(CAN, b"").replace(BS, b"") == b"",
          "typed to the remote after the cancel: %r" % typed[:80])
    print("%s exited %d %.1f s after the cancel" % (receiver, code, took))


def main():
    run_cases([
        ("XMODEM receive from sx", lambda: cancel_receive("XMODEM", "sx -q", "File to receive: ",
                                                          "got.bin")),
        ("YMODEM receive from sb", lambda: cancel_receive(
            "YMODEM", "sb -q", "Disk or directory to put files", "*")),
        ("XMODEM send to rx", lambda: cancel_send("XMODEM", "rx -c -q out.bin", "File to send: ")),
        ("YMODEM send to rb", lambda: cancel_send("YMODEM", "rb -q", "File(s) to send: ")),
    ])


if __name__ == "__main__":
    main()
