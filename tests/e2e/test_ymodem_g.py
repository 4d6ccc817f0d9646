"""YMODEM-g beside lrzsz on an exec: line: Vastrel, set to stream with the
transfer mode's g key, asks `sb` with "G" and takes a batch of three files
(0 bytes, 1,000 bytes, 1 MiB of random bytes) with exact sizes, contents
and times.  A line log shows that Vastrel asked with "G" and sent no ACK
between the data blocks (only the ones for block 0 and EOT)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, check, temp_dir, random_file, read, start_vastrel,  # noqa: E402
                      command, answer, wait_any, set_streaming)

FILES = {"ZERO.BIN": 0, "ONE.TXT": 1000, "BIG.BIN": 1 << 20}


def make_files():
    source = temp_dir()
    for i, (name, size) in enumerate(sorted(FILES.items())):
        path = os.path.join(source, name)
        random_file(path, size, 70 + i)
        stamp = 1500000000 + 86400 * 300 * i + 3 * i
        os.utime(path, (stamp, stamp))
    return source


def main():
    source = make_files()
    target = temp_dir()
    log = os.path.join(temp_dir(), "asked")
    # What Vastrel sends reaches sb through tee, which keeps a copy.
    line = "exec:cd %s && stty raw -echo && tee %s | sb -q ZERO.BIN ONE.TXT BIG.BIN 2>/dev/null" % (source, log)
    with Session() as s:
        start_vastrel(s, line, target)
        set_streaming(s)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        end = wait_any(s, ["All files received", "Keep trying?", "Can't", "Streaming error"],
                       timeout=120)
        check(end == "All files received", "the batch ended with %r: %r" % (end, s.rows()[:8]))
        s.quit()
    for name in FILES:
        sent, got = os.path.join(source, name), os.path.join(target, name)
        check(os.path.exists(got), "%s did not arrive (%r)" % (name, os.listdir(target)))
        check(read(got) == read(sent), "%s differs from what was sent" % name)
        check(int(os.path.getmtime(got)) == int(os.path.getmtime(sent)), "%s: date differs" % name)
    asked = read(log)
    check(b"C" not in asked and asked.count(b"G") >= 4, "Vastrel asked with %r" % asked[:40])
    # Per file: ACK of block 0 and ACK of EOT; the closing block 0 is ACKed too.
    check(asked.count(b"\x06") <= 2 * len(FILES) + 1,
          "%d ACKs sent for a streamed batch: %r" % (asked.count(b"\x06"), asked[:60]))
    print("sb -> Vastrel with G: three files exact, no ACK per block")
    print("PASS")


if __name__ == "__main__":
    main()
