"""File words written the host's way in the transfer commands, with the
real peers: a ZMODEM send to rz of sub/one.bin and of a whole path inside
the drive, a KERMIT receive from C-Kermit into a directory named by its
whole path, and an XMODEM receive from sx into sub/got.bin; a whole path
outside the drives is refused and nothing is written there."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, start_vastrel, command, set_mode,  # noqa: E402
                      answer, wait_any, read, equal_allowing_fill)
from harness import run_cases  # noqa: E402

ENDS = ["All files transmitted", "All files received", "All Files Recieived", "Transfer complete",
        "Can't", "rror", "Keep trying?", "cancelled"]


def drive_and_peer():
    drive, peer = temp_dir(), temp_dir()
    os.mkdir(os.path.join(drive, "sub"))
    os.mkdir(os.path.join(drive, "inbox"))
    random_file(os.path.join(drive, "sub", "one.bin"), 3000, 1)
    random_file(os.path.join(drive, "two.bin"), 2000, 2)
    random_file(os.path.join(peer, "three.bin"), 1000, 3)
    return drive, peer


def zmodem_send():
    drive, peer = drive_and_peer()
    with Session() as s:
        # rz's start asks for the files with no key pressed.
        s.run_vastrel(line="exec:cd %s && rz -q -y 2>/dev/null" % peer, cwd=drive)
        s.wait_for("File(s) to send: ", timeout=20)
        answer(s, "sub/one.bin %s" % os.path.join(drive, "two.bin"))
        end = wait_any(s, ENDS, 40)
        check(end == "All files transmitted", "the send ended with %r" % end)
        s.quit()
    for name, sent in (("one.bin", "sub/one.bin"), ("two.bin", "two.bin")):
        check(read(os.path.join(peer, name)) == read(os.path.join(drive, sent)), "%s differs" % name)


def kermit_receive():
    drive, peer = drive_and_peer()
    with Session() as s:
        start_vastrel(s, "exec:cd %s && exec kermit -Y -q -i -s three.bin 2>/dev/null" % peer, drive)
        command(s, "n", "K)ermit")
        s.type("k")
        s.wait_for("KERMIT")
        s.keys("Enter")
        command(s, "r", "Disk or directory to put files")
        answer(s, os.path.join(drive, "inbox") + "/")
        end = wait_any(s, ENDS, 40)
        check(end == "All Files Recieived", "the receive ended with %r" % end)
        s.quit()
    got = [n for n in os.listdir(os.path.join(drive, "inbox")) if n.lower() == "three.bin"]
    check(len(got) == 1, "inbox holds %r" % os.listdir(os.path.join(drive, "inbox")))
    check(read(os.path.join(drive, "inbox", got[0])) == read(os.path.join(peer, "three.bin")),
          "three.bin differs")


def xmodem_receive():
    drive, peer = drive_and_peer()
    outside = temp_dir()
    line = "exec:cd %s && exec sx -q three.bin 2>/dev/null" % peer
    with Session() as s:
        start_vastrel(s, line, drive)
        set_mode(s, "XMODEM", True)
        # Outside the drives: refused (and the sender told), nothing written there.
        command(s, "r", "File to receive: ")
        answer(s, os.path.join(outside, "got.bin"))
        end = wait_any(s, ENDS, 20)
        check(end == "Can't", "a path outside the drives ended with %r" % end)
        s.wait_for("Can't create disk file: outside the drives")
        check(os.listdir(outside) == [], "written outside the drives: %r" % os.listdir(outside))
        s.quit()
    with Session() as s:
        start_vastrel(s, line, drive)
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "sub/got.bin")
        end = wait_any(s, ["Transfer complete", "Keep trying?", "rror"], 40)
        check(end == "Transfer complete", "the receive ended with %r" % end)
        s.quit()
    got = [n for n in os.listdir(os.path.join(drive, "sub")) if n.lower() == "got.bin"]
    check(len(got) == 1, "sub holds %r" % os.listdir(os.path.join(drive, "sub")))
    check(equal_allowing_fill(read(os.path.join(drive, "sub", got[0])), read(os.path.join(peer, "three.bin"))),
          "got.bin differs")


def refused_outside():
    """A send of a whole path outside the drives says why."""
    drive, _ = drive_and_peer()
    with Session() as s:
        start_vastrel(s, "exec:cat", drive)
        set_mode(s, "XMODEM", True)
        command(s, "t", "File to send: ")
        answer(s, "/etc/hostname")
        s.wait_for("No matching disk files: outside the drives")
        s.quit()


def main():
    run_cases([("ZMODEM send of sub/one.bin and a whole path", zmodem_send),
               ("KERMIT receive into a whole path", kermit_receive),
               ("XMODEM receive into sub/got.bin, refused outside", xmodem_receive),
               ("a send outside the drives says why", refused_outside)])


if __name__ == "__main__":
    main()
