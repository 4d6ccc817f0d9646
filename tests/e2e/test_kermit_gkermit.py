"""KERMIT against G-Kermit on an exec: line, Vastrel driven in tmux: a batch
of three files (1 MiB of random bytes, a text file, an empty file) received
from `gkermit -s` and sent to `gkermit -r`, streaming with 4000-byte packets
and block check 3; the same without streaming (-S) (G-Kermit keeps no file
dates, so none are compared); then the binary file both ways
with even parity on both sides (eight-bit prefixing with "&").  And G-Kermit
started first, its send-init waiting in the terminal: it starts the
receive by itself (autodownload), or, that turned off, R answers it."""
import os
import shlex
import time

from harness import Session, command, temp_dir, run_cases
from test_kermit_ckermit import (make_batch, receive_batch, send_batch, check, link, start,
                                 compare, TIMEOUT, LINUX_TEXT)


def started_first(files, auto):
    """gkermit -s runs before anything is typed; with auto the program
    receives by itself in its mode of the moment, else R in KERMIT mode."""
    src, dst = temp_dir(), temp_dir()
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    line = "exec:cd %s && exec gkermit -q -i -s %s 2>/dev/null" % (
        shlex.quote(src), " ".join(shlex.quote(n) for n in files))
    with Session() as s:
        if auto:
            s.run_vastrel(line=line, cwd=dst)
        else:
            start(s, line, dst, env={"VASTREL_KERMIT_AUTO": "off"})
            s.wait_for(" S~", timeout=10)  # the send-init, shown as text
            command(s, "r", "Disk or directory to put files in, or * for default: ")
            s.type("*")
            s.keys("Enter")
        began = time.monotonic()
        screen = s.wait_for("All Files Recieived", timeout=TIMEOUT)
        labels = screen.split("\n")[2][60:78].strip()
        took = time.monotonic() - began
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    compare(dst, files, exact_names=True)
    print("G-Kermit started first (%s): %d files in %.1f s; link %r" %
          ("autodownload" if auto else "R", len(files), took, labels))
    return labels


def main():
    files = make_batch(temp_dir())
    binary = {"rand.bin": files["rand.bin"]}

    def parity_labels(labels):
        check("(ebq)" in labels, "eight-bit prefixing not in force: %r" % labels)
        return labels

    run_cases([
        ("receive batch", lambda: link(receive_batch("gkermit -q -i -s", files, label="G-Kermit -s"),
                                         "(4000 str c3)")),
        ("send batch", lambda: link(send_batch("gkermit -q -i -w -r", files, label="G-Kermit -r"),
                                    "(4000 str c3)")),
        # Not streamed, the line may damage data: without a window this side
        # asks for 500 (each packet waits for its answer, so a peer that cannot
        # shorten a damaged one needs it short).
        ("receive without streaming", lambda: link(receive_batch(
            "gkermit -q -i -S -s", files, label="G-Kermit -S -s"), "(500 w1 c3)")),
        ("send without streaming", lambda: link(send_batch(
            "gkermit -q -i -S -w -r", files, label="G-Kermit -S -r"), "(4000 w1 c3)")),
        ("receive with parity", lambda: parity_labels(
            receive_batch("gkermit -q -i -p e -s", binary, parity=True, label="G-Kermit -p e -s"))),
        ("send with parity", lambda: parity_labels(
            send_batch("gkermit -q -i -w -p e -r", binary, parity=True, label="G-Kermit -p e -r"))),
        ("started first, autodownload", lambda: link(started_first(files, True), "str c3")),
        ("started first, R", lambda: link(started_first(files, False), "str c3")),
        ("receive in text mode", lambda: receive_batch("gkermit -q -s", LINUX_TEXT,
                                                       label="G-Kermit text -s")),
    ])


if __name__ == "__main__":
    main()
