"""A hostile YMODEM sender (tests/tools/ymodem_sender.py on the exec: line)
against Vastrel's YMODEM receive into the current directory, one row per
block 0: a path that climbs out, the name of a file already there, control
characters in the name, no size, a size that is not a number, a name that
is refused, an empty name.  Checked each time: nothing is made outside the
drive, a file already there keeps its bytes (as its backup, which the
window names), names on the disk hold no control character, a file
without a usable size keeps every byte received, and a refused name
cancels the sender, which hears it and stops."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, read, start_vastrel,  # noqa: E402
                      command, set_mode, answer, wait_any)
from harness import run_cases  # noqa: E402

SENDER = os.path.join(HERE, "..", "tools", "ymodem_sender.py")
SIZE = 300
FILLED = (SIZE + 127) // 128 * 128
ENDS = ["All files received", "Can't create disk file", "Keep trying?"]

# (what, block 0 as the sender sends it, the file it must make, its size,
#  the end shown, the sender's report)
CASES = [
    ("a path that climbs out", r"../../escape.bin\x00300", "escape.bin", SIZE,
     "All files received", "done"),
    ("the name of a file already there", r"keep.txt\x00300", "keep.txt", SIZE,
     "All files received", "done"),
    ("control characters in the name", r"\x1b]0;PWNED\x07x\x1b[2J.bin\x00300",
     "$]0;PWNED$x$[2J.bin", SIZE, "All files received", "done"),
    ("no size", r"nosize.bin\x00", "nosize.bin", FILLED, "All files received", "done"),
    ("a size that is not a number", r"nan.bin\x00lots 0 0", "nan.bin", FILLED,
     "All files received", "done"),
    ("a refused name", r"..\x00300", None, 0, "Can't create disk file", "cancelled"),
    ("an empty name", r"", None, 0, "All files received", "done"),
]


def run(what, block0, made, size, end, outcome):
    outer = temp_dir()
    drive = os.path.join(outer, "drive")
    os.mkdir(drive)
    old = b"the old keep.txt, which must stay"
    with open(os.path.join(drive, "keep.txt"), "wb") as f:
        f.write(old)
    peer = temp_dir()
    data = os.path.join(peer, "data.bin")
    random_file(data, SIZE, 31)
    report = os.path.join(peer, "report")
    line = "exec:%s %s --block0 '%s' --data %s --report %s 2>/dev/null; exec sleep 30" % (
        sys.executable, SENDER, block0, data, report)
    with Session() as s:
        start_vastrel(s, line, drive)
        set_mode(s, "YMODEM", True)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        shown = wait_any(s, ENDS, timeout=60)
        file_row = s.rows()[2]
        heard = sender_report(report)
        s.quit()
    check(shown == end, "%s: the receive ended with %r" % (what, shown))
    check(heard == outcome, "%s: the sender says %r" % (what, heard))
    check(os.listdir(outer) == ["drive"], "%s: made outside the drive: %r" %
          (what, os.listdir(outer)))
    names = set(os.listdir(drive))
    for name in names:
        check(all(ord(c) >= 0x20 for c in name), "%s: name on the disk %r" % (what, name))
    expected = {"keep.txt"} | ({made} if made else set())
    if made == "keep.txt":
        expected.add("keep.txt.~1~")
        check(read(os.path.join(drive, "keep.txt.~1~")) == old, "%s: the old file lost" % what)
        check("keep.txt.~1~" in file_row, "%s: the window does not name the backup: %r" %
              (what, file_row))
    else:
        check(read(os.path.join(drive, "keep.txt")) == old, "%s: keep.txt changed" % what)
    check(names == expected, "%s: files %r, expected %r" % (what, sorted(names), sorted(expected)))
    if made:
        got = read(os.path.join(drive, made))
        sent = read(data)
        check(len(got) == size and got[:SIZE] == sent,
              "%s: %s holds %d bytes, %d expected" % (what, made, len(got), size))


def sender_report(path, timeout=15):
    """What the sender wrote to its report, None when it wrote nothing."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            text = open(path).read().strip()
            if text:
                return text
        time.sleep(0.05)
    return None


def main():
    run_cases([(c[0], lambda c=c: run(*c)) for c in CASES])


if __name__ == "__main__":
    main()
