"""A person's XMODEM journey in tmux: Vastrel on its default line (a shell
on a pseudo-terminal); in that shell they start `sx` on a file and receive
it with r, then start `rx -c` and send the file back with t."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, read,  # noqa: E402
                      equal_allowing_fill, start_vastrel, command, set_mode, answer)


def main():
    drive = temp_dir()
    remote = temp_dir()
    random_file(os.path.join(remote, "hello.bin"), 5000, 7)
    sent = read(os.path.join(remote, "hello.bin"))
    with Session(env={"SHELL": "/bin/sh"}) as s:
        start_vastrel(s, None, drive)
        set_mode(s, "XMODEM", True)
        # Typed into the remote shell through Vastrel.
        s.type("cd %s && sx -q hello.bin 2>/dev/null" % remote)
        s.keys("Enter")
        command(s, "r", "File to receive: ")
        answer(s, "hello.bin")
        s.wait_for("Transfer complete", timeout=60)
        got = read(os.path.join(drive, "HELLO.BIN"))
        check(equal_allowing_fill(got, sent), "received file differs")

        s.type("rx -c -q back.bin 2>/dev/null")
        s.keys("Enter")
        command(s, "t", "File to send: ")
        answer(s, "hello.bin")
        s.wait_for("file transfer complete", timeout=120)
        check(s.rows()[3].find("Block: 40") >= 0, "block count wrong: %r" % s.rows()[3])
        s.quit()
    back = read(os.path.join(remote, "back.bin"))
    check(equal_allowing_fill(back, got[:len(sent)]), "file sent back differs")
    print("PASS")


if __name__ == "__main__":
    main()
