"""An XMODEM send to `rx` started before the command, as a user runs it:
rx is already running at the remote (here the exec: line starts it at
once), so its first request comes while Vastrel is still the terminal, and
it asks again only after its own timeout (14 s).  That request is taken:
the file goes at once, and rx exits 0 with it well before its second
request would have come.  (rb asks again every few seconds, so it shows no
such wait; the unit tests cover YMODEM's request.)"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, read, equal_allowing_fill,  # noqa: E402
                      start_vastrel, command, set_mode, answer, wait_file_text,
                      finish_unanswered_end)
from harness import run_cases  # noqa: E402

# rx asks every 14 s; the send of a small file, once started, takes about a
# second (rx waits 1 s after EOT).  Well below the one, well above the other.
DEADLINE = 7


def send_to_waiting(mode, receiver, prompt, received_name, crc=True):
    home = temp_dir()
    source = os.path.join(home, "small.bin")
    random_file(source, 3000, 21)
    peer = temp_dir()
    line = "exec:cd %s && %s 2>/dev/null; echo $? > status; exec sleep 30" % (peer, receiver)
    with Session() as s:
        start_vastrel(s, line, home)
        set_mode(s, mode, crc)
        command(s, "t", prompt)
        answer(s, "small.bin")
        started = time.monotonic()
        code = wait_file_text(os.path.join(peer, "status"), 60)
        took = time.monotonic() - started
        # rx often destroys its last ACK as it exits (PEERS.md).
        finish_unanswered_end(s)
        s.quit()
    check(code == 0, "%s exited %r" % (receiver, code))
    got = read(os.path.join(peer, received_name))
    check(equal_allowing_fill(got, read(source)),
          "%s has %d bytes that differ" % (receiver, len(got)))
    check(took < DEADLINE, "%s had the file only %.1f s after the command: its first request "
          "was not taken" % (receiver, took))
    print("%s had the file %.1f s after the command" % (receiver, took))


def main():
    run_cases([
        ("XMODEM to rx started first",
         lambda: send_to_waiting("XMODEM", "rx -c -q out.bin", "File to send: ", "out.bin")),
        ("XMODEM to rx started first, checksum",
         lambda: send_to_waiting("XMODEM", "rx -q out.bin", "File to send: ", "out.bin", False)),
    ])


if __name__ == "__main__":
    main()
