"""The disk fills for real while text or a file comes in: conversation
capture, ASCII receive, XMODEM receive from sx and KERMIT receive from
C-Kermit.  The disk is a small tmpfs where it can be mounted (root), and in
any case a file size limit on the program (prlimit --fsize, writes past it
fail with EFBIG).  Each time the disk-full report shows, the file holds the
start of what was sent, as much as the disk took, and the program
goes on and quits with exit code 0."""
import os
import shlex
import subprocess
import time

from faults_support import (Session, Failure, check, temp_dir, start_vastrel, command, set_mode,
                            answer, set_kermit, check_prefix, run_cases, VASTREL_BIN)

ROOM = 200000
SIZE = 1 << 20


class Tmpfs:
    """A mounted tmpfs of ROOM bytes (rounded to pages by the kernel)."""
    name = "tmpfs"

    def __init__(self):
        self.dir = temp_dir()
        self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % ROOM, "tmpfs",
                                       self.dir], stderr=subprocess.DEVNULL).returncode == 0

    def target(self):
        for entry in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, entry))
        return self.dir

    def run(self, s, line, cwd):
        start_vastrel(s, line, cwd)

    def limit(self):
        return os.statvfs(self.dir).f_blocks * os.statvfs(self.dir).f_frsize

    def close(self):
        # The program's processes may still be leaving the directory.
        for _ in range(50):
            if not self.mounted or subprocess.run(["umount", self.dir],
                                                  stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.1)
        subprocess.run(["umount", "-l", self.dir], stderr=subprocess.DEVNULL)


class SizeLimit:
    name = "file size limit"

    def target(self):
        return temp_dir()

    def run(self, s, line, cwd):
        s.run_vastrel(line=line, cwd=cwd, binary="prlimit",
                      args="--fsize=%d %s" % (ROOM, shlex.quote(os.path.abspath(VASTREL_BIN))))
        s.wait_for("Type ESCape for Menu", timeout=15)

    def limit(self):
        return ROOM

    def close(self):
        pass


def sources():
    directory = temp_dir()
    data = os.urandom(SIZE)
    text = b"".join(b"%06d a line of text that fills the disk\r\n" % i
                    for i in range(SIZE // 42 + 1))[:SIZE]
    for name, content in (("big.bin", data), ("text.txt", text)):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    return directory, data, text


def wait_report(s, row_text, timeout=90):
    """The report on row 1; a capture's message may be scrolled away by
    the text that goes on arriving, so a quick poll."""
    deadline = time.monotonic() + timeout
    while True:
        if row_text in s.rows()[1]:
            return
        if time.monotonic() > deadline:
            raise Failure("no %r on row 1; screen:\n%s" % (row_text, s.screen()))
        time.sleep(0.01)


def finish(s, path, sent, what, disk, block=1):
    code = s.quit()
    check(code == 0, "%s: exit code %d" % (what, code))
    kept = check_prefix(path, sent, what, block)
    check(kept == disk.limit(), "%s: %d bytes stored on a disk that takes %d" %
          (what, kept, disk.limit()))
    print("  %s, %s: %d bytes kept" % (disk.name, what, kept))


# The remote prints `first` bytes of the text, waits, then `then` more.
TEXT_LINE = ("exec:cd %s && stty -echo -onlcr; printf READY; read x; head -c %d text.txt; sleep 2; "
             "tail -c +%d text.txt | head -c %d; exec sleep 600")


def capture(disk, src, data, text):
    """The text that fills the disk, 81 bytes more so that its last write
    is due; the write that stores nothing comes with the next text, after
    which the remote is quiet and the report stays."""
    target = disk.target()
    first = disk.limit() + 81
    with Session() as s:
        disk.run(s, TEXT_LINE % (shlex.quote(src), first, first + 1, 200), target)
        s.wait_for("READY")
        command(s, "c", "File to put text in: ")
        answer(s, "talk.cap")
        s.wait_for("Now saving text in TALK.CAP")
        s.keys("Enter")
        wait_report(s, "Disk full collecting text in TALK.CAP!")
        command(s, "s", "Not collecting text!")  # the full disk ended the capture
        finish(s, os.path.join(target, "TALK.CAP"), text, "capture", disk)


def ascii_receive(disk, src, data, text):
    """Whole blocks of 512 up to the one the disk cannot take, then quiet."""
    target = disk.target()
    first = (disk.limit() // 512 + 1) * 512
    with Session() as s:
        disk.run(s, TEXT_LINE % (shlex.quote(src), first, first + 1, 0), target)
        s.wait_for("READY")
        command(s, "n", "C)hksum/CRC")
        s.type("a")
        s.wait_for("ASCII")
        s.keys("Enter")
        s.wait_gone("C)hksum/CRC")
        command(s, "r", "File to save text in: ")
        answer(s, "text.txt")
        time.sleep(0.3)
        s.keys("Enter")  # the remote starts
        wait_report(s, "Disk full, text lost")
        finish(s, os.path.join(target, "TEXT.TXT"), text, "ASCII receive", disk)


def xmodem_receive(disk, src, data, text):
    target = disk.target()
    with Session() as s:
        disk.run(s, "exec:cd %s && exec sx -q big.bin 2>/dev/null" % shlex.quote(src), target)
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        wait_report(s, "Disk full")
        finish(s, os.path.join(target, "GOT.BIN"), data, "XMODEM receive", disk)


def kermit_receive(disk, src, data, text):
    target = disk.target()
    with Session() as s:
        disk.run(s, "exec:cd %s && exec kermit -Y -q -i -s big.bin 2>/dev/null" %
                 shlex.quote(src), target)
        set_kermit(s)
        command(s, "r", "Disk or directory to put files in, or * for default: ")
        answer(s, "*")
        wait_report(s, "Disk Full, File Not Transferred")
        if isinstance(disk, Tmpfs):
            # The size in the attribute packet is more than the disk has
            # free: the file is refused before its data, and nothing is kept.
            code = s.quit()
            check(code == 0, "KERMIT receive: exit code %d" % code)
            check(not os.path.exists(os.path.join(target, "big.bin")),
                  "KERMIT receive: a refused file was kept")
            print("  %s, KERMIT receive: refused by its size" % disk.name)
            return
        finish(s, os.path.join(target, "big.bin"), data, "KERMIT receive", disk)


def main():
    src, data, text = sources()
    disks = [SizeLimit()]
    tmpfs = Tmpfs() if os.geteuid() == 0 else None
    if tmpfs and tmpfs.mounted:
        disks.insert(0, tmpfs)
    else:
        print("  no tmpfs could be mounted here: the file size limit only")
    cases = []
    for disk in disks:
        for name, fn in (("capture", capture), ("ASCII receive", ascii_receive),
                         ("XMODEM receive", xmodem_receive), ("KERMIT receive", kermit_receive)):
            cases.append(("%s, %s" % (disk.name, name),
                          lambda fn=fn, disk=disk: fn(disk, src, data, text)))
    try:
        run_cases(cases)
    finally:
        for disk in disks:
            disk.close()


if __name__ == "__main__":
    main()
