"""A ZMODEM cancel tells the peer: sz or rz typed in a remote shell behind a
line paced at 100 KB/s that holds 4 KiB, the cancel key pressed part-way and the question
answered n.  The peer must exit (the shell prints its status), nothing of
the stream may show below the window, and nothing may reach the shell as
typed input: the next command typed there runs alone."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, start_vastrel,  # noqa: E402
                      command, answer, run_peer, stop, wait_any)
from harness import run_cases, wait_until  # noqa: E402

END = ["All files received", "All files transmitted", "cancelled", "error"]


def remote_shell(relay, cwd):
    # A cancel is eight CANs and eight backspaces; the peer ends at the fifth
    # CAN, and on a line that carries bytes one by one the rest can come
    # after the peer has gone, to the shell.  The backspaces are there to
    # erase those CANs, at a shell whose erase key is backspace.
    return run_peer("stty sane erase '^H'; PS1='PROMPT> ' exec bash --norc --noediting -i 2>&1",
                    relay.a, cwd)


def below_window(s):
    return "\n".join(s.rows()[5:])


def cancel(direction):
    src = temp_dir()
    random_file(os.path.join(src, "big.bin"), 4 << 20, 21)
    here = temp_dir()
    # The line holds 4 KiB, as a serial port's buffer does: what is on its
    # way when the cancel goes is bounded.
    with Relay(pace=100000, buffer=4096) as relay, Session() as s:
        start_vastrel(s, relay.b, here if direction == "receive" else src)
        shell = remote_shell(relay, src if direction == "receive" else here)
        try:
            s.wait_for("PROMPT>", timeout=20)
            if direction == "receive":
                s.type("sz -q big.bin 2>/dev/null; echo PEER=$?")
                s.keys("Enter")
                got = os.path.join(here, "big.bin")
            else:
                s.type("rz -q -y 2>/dev/null; echo PEER=$?")
                s.keys("Enter")
                s.wait_for("File(s) to send: ", timeout=30)
                answer(s, "big.bin")
                got = os.path.join(here, "big.bin")
            wait_until(lambda: os.path.exists(got) and os.path.getsize(got) > 200000, 60,
                       "200 KB arrived")
            s.keys("Escape")
            s.wait_for("Keep trying? [y,n]", timeout=10)
            s.type("n")
            end = wait_any(s, END, 30)
            check(end == "cancelled", "the window ended on %r" % s.rows()[1])
            screen = s.wait_for(r"PEER=\d+", timeout=30, regex=True)
            check("PEER=0" not in screen, "the peer reported success after the cancel")
            # Nothing of the session went to the shell as typed input.
            s.type("echo done$((40+2))")
            s.keys("Enter")
            s.wait_for("done42", timeout=20)
            rows = below_window(s)
            check("command not found" not in rows and "6c" not in rows,
                  "the shell was given something:\n%s" % rows)
            check(all(32 <= ord(ch) < 127 or ch == "\n" for ch in rows),
                  "binary shows below the window:\n%s" % rows)
            command(s, "q")
            check(s.exit_code() == 0, "the program did not end with 0")
        finally:
            stop(shell)
    print("  %s cancelled: the peer exited with a failure, the shell untouched" % direction)


def main():
    run_cases([
        ("cancel of a receive from sz in the remote shell", lambda: cancel("receive")),
        ("cancel of a send to rz in the remote shell", lambda: cancel("send")),
    ])


if __name__ == "__main__":
    main()
