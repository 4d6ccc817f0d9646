"""A file named `readme` received into a drive that holds `Readme` and
`README`, from each real sender (sz, sb, kermit, sx): both old files must be
kept with their contents before the new one is written, the new file must
hold what was sent, and the window must name what was kept."""
import os
import shlex
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import Session, check, temp_dir, read, start_vastrel, command, set_mode, answer, wait_any  # noqa: E402
from harness import run_cases  # noqa: E402

NEW = b"the new readme\n" * 40
OLD = {"Readme": b"mixed case, first\n", "README": b"upper case, second\n"}
ENDS = ["All files received", "All Files Recieived", "Transfer complete", "Keep trying?",
        "Can't", "error", "cancelled"]


def kermit_mode(s):
    command(s, "n", "K)ermit")
    s.type("k")
    s.wait_for("KERMIT")
    s.keys("Enter")


# (what, the sender on the line, how the receive starts, the text that ends it)
CASES = [
    ("ZMODEM from sz", "sz -q readme", None, "All files received"),
    ("YMODEM from sb", "sb -q readme", "YMODEM", "All files received"),
    ("KERMIT from C-Kermit", "kermit -Y -q -i -s readme", "KERMIT", "All Files Recieived"),
    ("XMODEM from sx", "sx -q readme", "XMODEM", "Transfer complete"),
]


def receive(sender, mode, done):
    src, drive = temp_dir(), temp_dir()
    with open(os.path.join(src, "readme"), "wb") as f:
        f.write(NEW)
    for name, data in OLD.items():
        with open(os.path.join(drive, name), "wb") as f:
            f.write(data)
    with Session() as s:
        line = "exec:cd %s && exec %s 2>/dev/null" % (shlex.quote(src), sender)
        if mode is None:
            # sz's start header opens the receive with no key pressed.
            s.run_vastrel(line=line, cwd=drive)
        else:
            start_vastrel(s, line, drive)
        if mode == "KERMIT":
            kermit_mode(s)
            command(s, "r", "Disk or directory to put files")
            answer(s, "*")
        elif mode == "XMODEM":
            set_mode(s, mode, True)
            command(s, "r", "File to receive: ")
            answer(s, "readme")
        elif mode is not None:
            set_mode(s, mode, True)
            command(s, "r", "Disk or directory to put files")
            answer(s, "*")
        end = wait_any(s, ENDS, timeout=60)
        rows = s.rows()
        check(end == done, "the receive ended with %r" % end)
        file_row = rows[2]
        s.quit()
    names = sorted(os.listdir(drive))
    kept = {}
    for name in names:
        data = read(os.path.join(drive, name))
        if data in OLD.values():
            kept[data] = name
    for old, data in OLD.items():
        check(data in kept, "the contents of %s are lost: %r" % (old, names))
        check(kept[data] in file_row, "the window does not name %s: %r" % (kept[data], file_row))
    fresh = [n for n in names if n.lower() == "readme"]
    check(len(fresh) == 1, "not one new file: %r" % names)
    got = read(os.path.join(drive, fresh[0]))
    # XMODEM pads its last block.
    check(got == NEW or (mode == "XMODEM" and got.rstrip(b"\x1a") == NEW),
          "the new file holds %d bytes, not what was sent" % len(got))
    check("old files kept as" in file_row, "the window's file row: %r" % file_row)
    print("  %s kept, %s written" % (", ".join(sorted(kept.values())), fresh[0]))


def main():
    run_cases([(what, (lambda c=c: receive(*c[1:]))) for what, *rest in CASES for c in
               [(what, *rest)]])


if __name__ == "__main__":
    main()
