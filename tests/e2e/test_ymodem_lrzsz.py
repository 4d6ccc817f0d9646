"""YMODEM batches beside lrzsz on exec: lines: `sb` sends five files (0
bytes, 1,000 bytes with a blank in its name, 1 MiB of random bytes, and two
in mixed case) to Vastrel, and Vastrel sends the same five to `rb`, with
128-byte and with 1,024-byte blocks.  Every file arrives under its name as
sent, case and all, with its exact size, content and modification time, rb
exits 0, and each side reports the batch done."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, read, start_vastrel,  # noqa: E402
                      command, set_mode, answer, wait_any, wait_file_text)

FILES = {"ZERO.BIN": 0, "A B.TXT": 1000, "BIG.BIN": 1 << 20,
         # Names keep the sender's case both ways.
         "src.bin": 300, "My Firmware-v1.2.3.tar.gz": 2000}


def make_files():
    source = temp_dir()
    for i, (name, size) in enumerate(sorted(FILES.items())):
        path = os.path.join(source, name)
        random_file(path, size, 50 + i)
        stamp = 1500000000 + 86400 * 400 * i + 7 * i  # odd seconds as well
        os.utime(path, (stamp, stamp))
    return source


def check_copies(source, target, who):
    for name in FILES:
        sent, got = os.path.join(source, name), os.path.join(target, name)
        check(name in os.listdir(target), "%s: %s did not arrive (%r)" % (who, name,
                                                                         os.listdir(target)))
        check(read(got) == read(sent), "%s: %s has %d bytes that differ from the %d sent" %
              (who, name, os.path.getsize(got), os.path.getsize(sent)))
        check(int(os.path.getmtime(got)) == int(os.path.getmtime(sent)),
              "%s: %s dated %d, sent %d" % (who, name, os.path.getmtime(got), os.path.getmtime(sent)))


def receive_from_sb(source):
    target = temp_dir()
    with Session() as s:
        names = " ".join("'%s'" % n for n in sorted(FILES))
        start_vastrel(s, "exec:cd %s && sb -q %s 2>/dev/null" % (source, names), target)
        set_mode(s, "YMODEM", True)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        end = wait_any(s, ["All files received", "Keep trying?", "Can't"], timeout=120)
        check(end == "All files received", "the batch ended with %r" % end)
        check("(YMODEM)  (CRC)" in s.rows()[3], "labels wrong: %r" % s.rows()[3])
        s.quit()
    check_copies(source, target, "sb -> Vastrel")
    print("sb -> Vastrel: %d files exact, names as sent" % len(FILES))


def send_to_rb(source, long_blocks):
    target = temp_dir()
    with Session() as s:
        start_vastrel(s, "exec:cd %s && rb -q 2>/dev/null; echo $? > status" % target, source)
        set_mode(s, "YMODEM", True, long_blocks)
        command(s, "t", "File(s) to send: ")
        answer(s, "*.*")
        end = wait_any(s, ["All files transmitted", "File transmission error", "Keep trying?"],
                       timeout=120)
        check(end == "All files transmitted", "the batch ended with %r" % end)
        code = wait_file_text(os.path.join(target, "status"), 30)
        s.quit()
    check(code == 0, "rb exited with %r" % code)
    os.unlink(os.path.join(target, "status"))
    check_copies(source, target, "Vastrel -> rb")
    print("Vastrel -> rb%s: %d files exact, names as sent" %
          (" with 1K blocks" if long_blocks else "", len(FILES)))


def main():
    source = make_files()
    receive_from_sb(source)
    for long_blocks in (False, True):
        send_to_rb(source, long_blocks)
    print("PASS")


if __name__ == "__main__":
    main()
