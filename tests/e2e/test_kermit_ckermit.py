"""KERMIT against C-Kermit on an exec: line, Vastrel driven in tmux.

With C-Kermit's defaults the link is long packets, streaming and block
check 3, and the files' dates are kept both ways; with C-Kermit's streaming
off, long packets in a window of 30; with C-Kermit's classic profile the
classic link (94-character packets, window 1, block check 1).

Vastrel receives a batch of three files (1 MiB of random bytes, a text file,
an empty file) from `kermit -s` and sends such a batch to `kermit -r`;
contents must be equal, the received names as C-Kermit converts them
(its upper-case names stored in lower case), and the window must
end on "All Files Recieived" / "All Files Sent OK".  Then the binary file
both ways with even parity on both sides (eight-bit prefixing with "&"), and
both ways with a C-Kermit that declines repeat counts.

The helpers here are shared with the G-Kermit script."""
import os
import shlex
import time

from harness import command, Session, check, temp_dir, run_cases

TIMEOUT = 90


# Every file of a batch carries this date (a time DOS can hold: even seconds).
DATE = time.mktime((2024, 3, 5, 14, 30, 20, 0, 0, -1))


# A Linux text file: sent in text mode, its line ends cross the line as CR LF
# and must be stored as LF again.
LINUX_TEXT = {"notes.txt": b"".join(b"Line %04d of a Linux text file ~#&\n" % i for i in range(3000))}


def make_batch(directory):
    """Writes rand.bin, text.txt and empty.dat; returns {name: bytes}."""
    files = {
        "rand.bin": os.urandom(1 << 20),
        "text.txt": b"".join(b"Line %04d of the text file: ~ # & are prefixes.\r\n" % i
                             for i in range(2000)),
        "empty.dat": b"",
    }
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    return files


def start(s, line, cwd, parity=False, env=None):
    """Starts Vastrel on the line, in KERMIT mode (and even parity).  The
    scripts give the receive command themselves, also when the sender's
    send-init came first: no autodownload unless env asks for it."""
    env = dict({"VASTREL_KERMIT_AUTO": "off"}, **(env or {}))
    s.run_vastrel(line=line, cwd=cwd, env=env)
    s.wait_for("Type ESCape for Menu")
    command(s, "n", "K)ermit")
    s.type("k")
    s.wait_for("KERMIT")
    s.keys("Enter")
    if parity:
        command(s, "v", "E)ven?")
        s.type("e")
        s.wait_for("Even Parity")
        s.keys("Enter")


def find_case_insensitive(directory, name):
    for entry in os.listdir(directory):
        if entry.lower() == name.lower():
            return entry
    return None


def compare(directory, files, exact_names, dates=False):
    """Every file of the batch is in directory with the same content (and
    the date of the sent file, when dates)."""
    for name, data in files.items():
        stored = name.lower() if exact_names else find_case_insensitive(directory, name)
        path = os.path.join(directory, stored or name)
        check(os.path.exists(path), "%s missing in %s (there: %s)" %
              (stored or name, directory, sorted(os.listdir(directory))))
        with open(path, "rb") as f:
            got = f.read()
        if got != data:
            n = min(len(got), len(data))
            first = next((i for i in range(n) if got[i] != data[i]), n)
            check(False, "%s differs at byte %d (%d bytes, %d expected)" %
                  (stored, first, len(got), len(data)))
        if dates:
            stamp = os.stat(path).st_mtime
            check(abs(stamp - DATE) < 2, "%s dated %s, sent with %s" %
                  (stored, time.ctime(stamp), time.ctime(DATE)))


def write_dated(directory, files):
    for name, data in files.items():
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (DATE, DATE))


def receive_batch(peer_command, files, parity=False, label="", dates=False):
    """Vastrel receives what peer_command sends from a directory holding files."""
    src, dst = temp_dir(), temp_dir()
    write_dated(src, files)
    names = " ".join(shlex.quote(n) for n in files)
    line = "exec:cd %s && exec %s %s 2>/dev/null" % (shlex.quote(src), peer_command, names)
    with Session() as s:
        start(s, line, dst, parity)
        command(s, "r", "Disk or directory to put files in, or * for default: ")
        began = time.monotonic()
        s.type("*")
        s.keys("Enter")
        screen = s.wait_for("All Files Recieived", timeout=TIMEOUT)
        took = time.monotonic() - began
        labels = screen.split("\n")[3][57:78] + " " + screen.split("\n")[2][60:78].strip()
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    compare(dst, files, exact_names=True, dates=dates)
    print("%s: received %d files, %d bytes, in %.1f s; labels %r" %
          (label, len(files), sum(len(d) for d in files.values()), took, labels.strip()))
    return labels


def send_batch(peer_command, files, parity=False, label="", dates=False, env=None):
    """Vastrel sends files to peer_command, which stores them in its directory."""
    src, dst = temp_dir(), temp_dir()
    write_dated(src, files)
    line = "exec:cd %s && exec %s 2>/dev/null" % (shlex.quote(dst), peer_command)
    with Session() as s:
        start(s, line, src, parity, env)
        command(s, "t", "File(s) to send: ")
        began = time.monotonic()
        s.type(" ".join(files))
        s.keys("Enter")
        screen = s.wait_for("All Files Sent OK", timeout=TIMEOUT)
        took = time.monotonic() - began
        labels = screen.split("\n")[3][57:78] + " " + screen.split("\n")[2][60:78].strip()
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    # The peer writes the last file when it has the end of batch; give it a
    # moment (a loaded machine may hold it back for seconds).
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and len(os.listdir(dst)) < len(files):
        time.sleep(0.1)
    compare(dst, files, exact_names=False, dates=dates)
    print("%s: sent %d files, %d bytes, in %.1f s; peer stored %s; labels %r" %
          (label, len(files), sum(len(d) for d in files.values()), took,
           sorted(os.listdir(dst)), labels.strip()))
    return labels


# C-Kermit's classic profile: 94-character packets, window 1, block check 1.
CLASSIC = """set block-check 1
set send packet-length 94
set receive packet-length 94
set window 1
set streaming off
set reliable off
set clear-channel off
"""


# Vastrel offering nothing beyond the classic exchange.
CLASSIC_ENV = {"VASTREL_KERMIT_PACKETS": "94", "VASTREL_KERMIT_WINDOW": "1",
               "VASTREL_KERMIT_CHECK": "1", "VASTREL_KERMIT_STREAM": "off",
               "VASTREL_KERMIT_ATTRS": "off"}


def link(labels, wanted):
    """The window showed the link wanted (packet length, window or stream, check)."""
    check(wanted in labels, "link %r, expected %r" % (labels, wanted))
    return labels


def main():
    scratch = temp_dir()
    files = make_batch(scratch)
    binary = {"rand.bin": files["rand.bin"]}
    norepeat = os.path.join(scratch, "norepeat.ksc")
    with open(norepeat, "w") as f:
        f.write("set repeat counts off\n")
    nostream = os.path.join(scratch, "nostream.ksc")
    with open(nostream, "w") as f:
        f.write("set streaming off\n")
    classic = os.path.join(scratch, "classic.ksc")
    with open(classic, "w") as f:
        f.write(CLASSIC)
    send = "kermit -Y -q -i -s"
    recv = "kermit -Y -q -i -r"

    def parity_labels(labels):
        check("(ebq)" in labels, "eight-bit prefixing not in force: %r" % labels)
        return labels

    def norepeat_labels(labels):
        check("(rpt)" not in labels, "repeat counts in force: %r" % labels)

    run_cases([
        ("receive batch", lambda: link(receive_batch(send, files, label="C-Kermit -s", dates=True),
                                       "str c3")),
        ("send batch", lambda: link(send_batch(recv, files, label="C-Kermit -r", dates=True),
                                    "str c3")),
        ("receive with parity", lambda: link(parity_labels(
            receive_batch("kermit -Y -q -i -p e -s", binary, parity=True, label="C-Kermit -p e -s")),
            "str c3")),
        ("send with parity", lambda: link(parity_labels(
            send_batch("kermit -Y -q -i -p e -r", binary, parity=True, label="C-Kermit -p e -r")),
            "str c3")),
        # Not streamed, the line may damage data: this side asks for 1000.
        ("receive with a window", lambda: link(receive_batch(
            "kermit %s -Y -q -i -s" % nostream, files, label="C-Kermit window 30 -s", dates=True),
            "(1000 w30 c3)")),
        ("send with a window", lambda: link(send_batch(
            "kermit %s -Y -q -i -r" % nostream, files, label="C-Kermit window 30 -r", dates=True),
            "(3999 w30 c3)")),
        ("receive classic", lambda: link(receive_batch(
            "kermit %s -Y -q -i -s" % classic, files, label="C-Kermit classic -s"), "(94 w1 c1)")),
        # As a receiver, classic C-Kermit still takes the block check it is offered.
        ("send classic", lambda: link(send_batch(
            "kermit %s -Y -q -i -r" % classic, files, label="C-Kermit classic -r"), "(94 w1 c3)")),
        ("send classic from a classic Vastrel", lambda: link(send_batch(
            "kermit %s -Y -q -i -r" % classic, files, label="C-Kermit classic -r", env=CLASSIC_ENV),
            "(94 w1 c1)")),
        ("receive without repeat counts", lambda: norepeat_labels(
            receive_batch("kermit %s -Y -q -i -s" % norepeat, files, label="C-Kermit no repeats -s"))),
        ("send without repeat counts", lambda: norepeat_labels(
            send_batch("kermit %s -Y -q -i -r" % norepeat, files, label="C-Kermit no repeats -r"))),
        ("receive in text mode", lambda: receive_batch("kermit -Y -q -s", LINUX_TEXT,
                                                       label="C-Kermit text -s")),
    ])


if __name__ == "__main__":
    main()
