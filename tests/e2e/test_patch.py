"""The patch area of a copy of the program: patched by hand (the command key
word at offset 20 set to 29, the baud word set to 2) the copy runs on a real
pseudo-terminal at 9600 bit/s with Ctrl-] as its command key; and the
vastrel-patch tool shows and sets the fields by name, refuses files without
exactly one whole patch area, and changes nothing but the patch area."""
import os
import shutil
import struct
import subprocess
import sys
import termios
import time

from harness import VASTREL_BIN, VASTREL_PATCH_BIN, Failure, Session, check, line_rate, temp_dir, wait_until

MARKER = b"Vastrel Patch Area\0"


def find_marker(data):
    first = data.find(MARKER)
    check(first >= 4, "no patch area marker in the binary")
    check(data.find(MARKER, first + 1) < 0, "the marker is in the binary twice")
    return first


def patch_by_hand(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    m = find_marker(data)
    check(struct.unpack_from("<H", data, m + 20)[0] == 27, "command key word is not 27")
    check(struct.unpack_from("<H", data, m + 38)[0] == 1200, "baud word is not 1200")
    struct.pack_into("<H", data, m + 20, 29)
    struct.pack_into("<H", data, m + 38, 2)
    with open(path, "wb") as f:
        f.write(data)


def read_line(master, want, timeout=10.0):
    """Reads from the pty master until `want` has arrived; returns all read."""
    got = b""
    deadline = time.monotonic() + timeout
    while want not in got:
        if time.monotonic() > deadline:
            raise Failure("line: waited for %r, got %r" % (want, got))
        try:
            got += os.read(master, 4096)
        except BlockingIOError:
            time.sleep(0.02)
    return got


def run_patched_copy(tmp):
    copy = os.path.join(tmp, "vastrel")
    shutil.copy(VASTREL_BIN, copy)
    patch_by_hand(copy)
    master, slave = os.openpty()
    os.set_blocking(master, False)
    slave_path = os.ttyname(slave)
    try:
        with Session() as s:
            s.run_vastrel(line=slave_path, cwd=tmp, binary=copy)
            # The banner names the patched command key.
            s.wait_for("Type ^] for Menu")
            # The port is set from the patched baud word.
            deadline = time.monotonic() + 5
            while True:
                attrs = termios.tcgetattr(slave)
                if attrs[4] == termios.B9600 and attrs[5] == termios.B9600:
                    break
                if time.monotonic() > deadline:
                    raise Failure("slave speed is %r/%r, not 9600" % (attrs[4], attrs[5]))
                time.sleep(0.05)
            # Received text reaches the screen.
            os.write(master, b"hello from the line\r\n")
            s.wait_for("hello from the line")
            # ESC is an ordinary key now: it goes to the line.
            s.keys("Escape")
            read_line(master, b"\x1b")
            time.sleep(0.3)
            check("Command: " not in s.screen(), "ESC opened the prompt")
            # Ctrl-] opens the prompt; q quits with exit code 0.
            s.keys("C-]")
            s.wait_for("Command: ")
            s.type("q")
            code = s.exit_code()
            check(code == 0, "exit code %d after quit" % code)
    finally:
        os.close(master)
        os.close(slave)


def run_odd_baud(tmp):
    """A baud word missing from the speed table is a rate of its own: the
    port runs at exactly that rate (termios2), and the status shows it."""
    copy = os.path.join(tmp, "vastrel.1234")
    shutil.copy(VASTREL_BIN, copy)
    with open(copy, "rb") as f:
        data = bytearray(f.read())
    struct.pack_into("<H", data, find_marker(data) + 38, 1234)
    with open(copy, "wb") as f:
        f.write(data)
    master, slave = os.openpty()
    try:
        with Session() as s:
            s.run_vastrel(line=os.ttyname(slave), cwd=tmp, binary=copy)
            s.wait_for("Type ESCape for Menu")
            wait_until(lambda: line_rate(slave) == (1234, 1234), what="the port at 1234 bit/s")
            s.keys("Escape")
            s.wait_for("Command: ")
            s.type("?")
            scr = s.wait_for("1234")
            s.keys("Escape")
            time.sleep(0.3)
            code = s.quit()
            check(code == 0, "exit code %d after quit" % code)
    finally:
        os.close(master)
        os.close(slave)
    # Running the program never writes its own file.
    with open(copy, "rb") as f:
        check(f.read() == bytes(data), "the program changed its own file")


def tool(*args):
    return subprocess.run([VASTREL_PATCH_BIN] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def check_tool(tmp):
    copy = os.path.join(tmp, "vastrel.tool")
    shutil.copy(VASTREL_BIN, copy)
    with open(copy, "rb") as f:
        before = f.read()
    m = find_marker(before)

    shown = tool(copy)
    check(shown.returncode == 0, "show failed: " + shown.stderr)
    for text in ("command key          27 (ESC)", "terminal type        2 (vt102)",
                 "baud                 1200", "phone directory      \"Vastrel.P\"",
                 "kermit packet length 9024"):
        check(text in shown.stdout, "show lacks %r:\n%s" % (text, shown.stdout))
    helped = tool("--help")
    check(helped.returncode == 0 and helped.stdout.startswith("usage: vastrel-patch FILE") and
          "cannot read" not in helped.stderr, "--help: %d %r %r" % (helped.returncode, helped.stdout,
                                                                   helped.stderr))

    cases = [
        # (argument, offset, expected word or text)
        ("command-key=^]", 20, 29),
        ("cancel_key=ctrl-x", 22, 24),
        ("terminal-type=monitor", 24, 3),
        ("line-feeds=on", 26, 1),
        ("duplex=half", 28, 1),
        ("modem-type=4", 30, 4),
        ("transfer-mode=kermit", 32, 5),
        ("crc=off", 34, 0),
        ("baud=9600", 38, 9600),
        ("parity=mark", 40, 4),
        ("phone-directory=B:PHONES.TXT", 42, b"B:PHONES.TXT"),
    ]
    r = tool(copy, *[c[0] for c in cases])
    check(r.returncode == 0, "set failed: " + r.stderr)
    with open(copy, "rb") as f:
        after = f.read()
    check(len(after) == len(before), "file length changed")
    for arg, offset, want in cases:
        if isinstance(want, bytes):
            got = after[m + offset:m + offset + 80]
            check(got == want + b"\0" * (80 - len(want)), "%s gave %r" % (arg, got))
        else:
            got = struct.unpack_from("<H", after, m + offset)[0]
            check(got == want, "%s gave %d" % (arg, got))
    changed = [i for i in range(len(before)) if before[i] != after[i]]
    check(changed and min(changed) >= m - 4 and max(changed) < m - 4 + 342,
          "bytes outside the patch area changed: %r" % changed[:5])

    one = tool(copy, "baud")
    check(one.returncode == 0 and one.stdout.strip() == "9600", "show baud: %r" % one.stdout)

    # Bad values and names change nothing.
    for bad in ("baud=70000", "command-key=300", "parity=sideways", "colour=red",
                "phone-directory=" + "x" * 80):
        r = tool(copy, bad)
        check(r.returncode != 0, "%s accepted" % bad)
    with open(copy, "rb") as f:
        check(f.read() == after, "a refused setting changed the file")

    # Files without exactly one whole patch area are refused untouched.
    plain = os.path.join(tmp, "plain.bin")
    twice = os.path.join(tmp, "twice.bin")
    cut = os.path.join(tmp, "cut.bin")
    early = os.path.join(tmp, "early.bin")
    with open(plain, "wb") as f:
        f.write(b"\0" * 4096)
    with open(twice, "wb") as f:
        f.write(before + before[m - 4:m + 338])
    with open(cut, "wb") as f:
        f.write(before[:m + 100])
    with open(early, "wb") as f:
        f.write(before[m - 2:])
    for path, why in ((plain, "no patch area"), (twice, "2 times"), (cut, "cut off"), (early, "cut off")):
        with open(path, "rb") as f:
            original = f.read()
        for args in ((path,), (path, "baud=300")):
            r = tool(*args)
            check(r.returncode == 1, "%s: exit code %d" % (path, r.returncode))
            check(why in r.stderr, "%s: message %r" % (path, r.stderr))
        with open(path, "rb") as f:
            check(f.read() == original, "%s was changed" % path)


def main():
    tmp = temp_dir()
    check_tool(tmp)
    run_patched_copy(tmp)
    run_odd_baud(tmp)
    print("patch area: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
