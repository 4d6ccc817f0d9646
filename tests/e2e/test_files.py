"""The disk-file commands of the real binary in tmux: list the files of the
start directory (drive C:), type one of them, delete another."""
import os
import sys
import time

from harness import command, Session, check, temp_dir, Failure

NOTES = b"First line\r\nName:\tVastrel\r\n\x1a"


def make_drive():
    drive = temp_dir()
    with open(os.path.join(drive, "NOTES.TXT"), "wb") as f:
        f.write(NOTES)
    with open(os.path.join(drive, "OLD.BAK"), "wb") as f:
        f.write(b"x" * 300)
    os.mkdir(os.path.join(drive, "DOCS"))
    return drive


def row_with(rows, text):
    for row in rows:
        if text in row:
            return row
    raise Failure("no row holds %r:\n%s" % (text, "\n".join(rows)))


def main():
    drive = make_drive()
    with Session() as s:
        s.run_vastrel(line="exec:cat", cwd=drive)
        s.wait_for("Type ESCape for Menu")

        # Y: every entry of C:, then the totals over the header.
        command(s, "y", "Files? [CR for all]: ")
        s.keys("Enter")
        s.wait_for("Type ESCape to continue: ")
        rows = s.rows()
        check(not any("docs" in row for row in rows), "directory name not in upper case")
        check("<Directory>" in row_with(rows, "DOCS"), "DOCS not listed as a directory")
        notes = row_with(rows, "notes.txt")
        check(" %7d " % len(NOTES) in notes, "size of notes.txt wrong: %r" % notes)
        # A pty line is not paced: no time until a transfer has measured it.
        check("--:--" in notes, "transfer time of notes.txt not unknown: %r" % notes)
        check("300" in row_with(rows, "old.bak"), "old.bak not listed with its size")
        totals = rows[2]
        check("    3 files, %d bytes at 1200 baud" % (len(NOTES) + 300) in totals,
              "totals line wrong: %r" % totals)
        s.keys("Escape")
        s.wait_gone("Type ESCape to continue: ")

        # W: the text with the tab expanded, CR and SUB dropped.
        command(s, "w", "File to Type: ")
        s.type("notes.txt")
        s.keys("Enter")
        s.wait_for("Type ESCape to continue: ")
        rows = s.rows()
        check(rows[3][3:].startswith("First line"), "first line not shown: %r" % rows[3])
        check(rows[4][3:].startswith("Name:   Vastrel"), "tab not expanded: %r" % rows[4])
        s.keys("Escape")
        s.wait_gone("Type ESCape to continue: ")

        # K: one file deleted, reported on the message row, gone from the disk.
        command(s, "k", "File(s) to delete: ")
        s.type("old.bak")
        s.keys("Enter")
        s.wait_for("Deleted old.bak, 300 bytes")
        deadline = time.monotonic() + 5
        while os.path.exists(os.path.join(drive, "OLD.BAK")) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(not os.path.exists(os.path.join(drive, "OLD.BAK")), "OLD.BAK still on the disk")
        check(os.path.exists(os.path.join(drive, "NOTES.TXT")), "NOTES.TXT deleted too")

        code = s.quit()
        check(code == 0, "exit code %d" % code)
    print("test_files: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("test_files FAILED: %s" % failure)
        sys.exit(1)
