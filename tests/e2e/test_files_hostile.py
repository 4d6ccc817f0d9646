"""The disk-file commands of the real binary in tmux against a hostile start
directory: a file name holding an escape sequence, names that differ only in
case, symbolic links that lead out of the drive, and a capture over an
existing file.  Nothing outside the drive may be read, changed or created,
the screen must stay whole, and the old capture file must be kept."""
import os
import sys
import time

from harness import command, Session, check, temp_dir, Failure

PLANTED = "evil\x1b[2J\x1b[3;5r.txt"


def make_drive():
    drive, outside = temp_dir(), temp_dir()
    with open(os.path.join(outside, "secret.txt"), "wb") as f:
        f.write(b"secret")
    for name, data in (("NOTES.TXT", b"1"), ("notes.txt", b"22"), ("Notes.Txt", b"333"),
                       (PLANTED, b"x"), ("LOG.TXT", b"old log")):
        with open(os.path.join(drive, name), "wb") as f:
            f.write(data)
    os.symlink(os.path.join(outside, "secret.txt"), os.path.join(drive, "LINKFILE.TXT"))
    os.symlink(os.path.join(outside, "made.txt"), os.path.join(drive, "DANGLING.TXT"))
    os.symlink(outside, os.path.join(drive, "LINKDIR"))
    return drive, outside


def wait_until(predicate, what, timeout=10):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting until %s" % what)
        time.sleep(0.05)


def main():
    drive, outside = make_drive()
    with Session() as s:
        s.run_vastrel(line="exec:cat", cwd=drive)
        s.wait_for("Type ESCape for Menu")

        # Y: the planted name is shown, not obeyed; the twins are told apart;
        # the links that lead out are not listed.
        command(s, "y", "Files? [CR for all]: ")
        s.keys("Enter")
        s.wait_for("Type ESCape to continue: ")
        rows = s.rows()
        listed = [row[3:19].strip() for row in rows[3:16] if row[3:19].strip()]
        check("evil^[[2j^[[3;5r.txt"[:15] in " ".join(listed),
              "planted name not shown with its controls visible: %r" % listed)
        for twin in ("NOTES.TXT", "notes.txt", "Notes.Txt"):
            check(twin in listed, "%s not listed: %r" % (twin, listed))
        check(not any("link" in name.lower() or "dangling" in name.lower() for name in listed),
              "a link out of the drive is listed: %r" % listed)
        check(" 5 files" in rows[2], "totals wrong: %r" % rows[2])
        check(rows[16].startswith("\u2514") or rows[16].startswith("m"),
              "the window's bottom frame is broken: %r" % rows[16])
        s.keys("Escape")
        s.wait_gone("Type ESCape to continue: ")

        # W of a link out of the drive is refused with the reason; so is a
        # path outside the drives, and one inside written with slashes is shown.
        command(s, "w", "File to Type: ")
        s.type("linkfile.txt")
        s.keys("Enter")
        s.wait_for("Can't find LINKFILE.TXT: a link that leads out of the drive")
        s.keys("Escape")
        s.wait_gone("Type ESCape to continue: ")
        command(s, "w", "File to Type: ")
        s.type(os.path.join(outside, "secret.txt"))
        s.keys("Enter")
        s.wait_for("outside the drives")
        check("secret" not in " ".join(s.rows()[3:6]), "a file outside the drives was shown")
        s.keys("Escape")
        s.wait_gone("Type ESCape to continue: ")
        with open(os.path.join(drive, "shown.txt"), "w") as f:
            f.write("shown text\n")
        command(s, "w", "File to Type: ")
        s.type(os.path.join(drive, "shown.txt"))
        s.keys("Enter")
        s.wait_for("Type ESCape to continue: ")
        check(s.rows()[3][3:13] == "shown text", "an absolute path inside the drive: %r" % s.rows()[3])
        os.unlink(os.path.join(drive, "shown.txt"))
        s.keys("Escape")
        s.wait_gone("Type ESCape to continue: ")

        # K: the exact twin only; then a pattern through a link deletes nothing.
        command(s, "k", "File(s) to delete: ")
        s.type("notes.txt")
        s.keys("Enter")
        s.wait_for("Deleted notes.txt, 2 bytes")
        wait_until(lambda: not os.path.exists(os.path.join(drive, "notes.txt")), "notes.txt is gone")
        check(sorted(n for n in os.listdir(drive) if n.lower() == "notes.txt") ==
              ["NOTES.TXT", "Notes.Txt"], "the other twins were touched: %r" % os.listdir(drive))
        command(s, "k", "File(s) to delete: ")
        s.type("linkdir\\*.*")
        s.keys("Enter")
        s.wait_for("No file(s) matching linkdir\\*.* found")

        # C over a link is refused; over an existing file the old one is kept.
        command(s, "c", "File to put text in: ")
        s.type("dangling.txt")
        s.keys("Enter")
        s.wait_for("Can't create DANGLING.TXT")
        command(s, "c", "File to put text in: ")
        s.type("log.txt")
        s.keys("Enter")
        s.wait_for("Now saving text in LOG.TXT, old file kept as LOG.TXT.~1~")
        command(s, "s")
        s.wait_for("Text collection stopped")

        code = s.quit()
        check(code == 0, "exit code %d" % code)

    with open(os.path.join(drive, "LOG.TXT.~1~"), "rb") as f:
        check(f.read() == b"old log", "the old capture file was not kept whole")
    check(os.listdir(outside) == ["secret.txt"], "outside the drive: %r" % os.listdir(outside))
    with open(os.path.join(outside, "secret.txt"), "rb") as f:
        check(f.read() == b"secret", "the file outside the drive was changed")
    print("test_files_hostile: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("test_files_hostile FAILED: %s" % failure)
        sys.exit(1)
