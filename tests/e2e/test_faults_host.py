"""The host terminal under the program: resized (the remote screen is drawn
again, and a transfer running meanwhile delivers the whole file), closed
(the pane killed, SIGHUP: the program exits by itself with 129 and the
line's program ends too), and SIGTERM in the middle of an XMODEM receive
and of a capture (exit 143, the shell's terminal modes given back, the
line's program ended, each file holding the start of what arrived)."""
import fcntl
import os
import shlex
import signal
import struct
import sys
import termios
import time

from faults_support import (Session, Failure, check, temp_dir, start_vastrel, command, set_mode,
                            answer, vastrel_pid, children, alive, wait_size, check_prefix,
                            size_of, run_cases, VASTREL_BIN)
from harness import wait_until  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import equal_allowing_fill  # noqa: E402

ROWS_LINE = "exec:i=1; while [ $i -le 30 ]; do echo row$i; i=$((i+1)); done; exec sh"


def remote_rows(screen):
    return [r.strip() for r in screen.split("\n") if r.strip().startswith("row")]


def resize(s, width, height):
    s._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))


def resized_screen_is_drawn_again():
    home = temp_dir()
    with Session() as s:
        s.run_vastrel(line=ROWS_LINE, cwd=home, env={"PS1": "$ "})
        s.wait_for("row30")
        pid = vastrel_pid(s)
        time.sleep(0.5)
        before = s.rows()
        shown = remote_rows("\n".join(before))
        check(shown and shown[-1] == "row30", "remote rows before: %r" % shown)
        resize(s, 100, 30)
        time.sleep(1.0)
        check(remote_rows(s.screen()) == shown, "after growing to 100x30 the rows are %r" %
              remote_rows(s.screen()))
        resize(s, 60, 16)
        time.sleep(1.0)
        check(alive(pid), "the program ended when the window shrank")
        resize(s, 80, 24)
        deadline = time.monotonic() + 5
        while s.rows() != before:
            if time.monotonic() > deadline:
                raise Failure("back at 80x24 the screen differs:\n%s\nbefore:\n%s" %
                              ("\n".join(s.rows()), "\n".join(before)))
            time.sleep(0.1)
        s.type("echo after-the-resize")
        s.keys("Enter")
        s.wait_for("\nafter-the-resize")
        code = s.quit()
        check(code == 0, "exit code %d" % code)


def line_size(pid):
    """(rows, columns) of the pty the line's program has as its input."""
    fd = os.open("/proc/%d/fd/0" % pid, os.O_RDONLY | os.O_NOCTTY)
    try:
        return struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))[:2]
    finally:
        os.close(fd)


def transfer_through_resizes():
    """Each resize reaches the line's pty while the transfer runs (the
    console's size: at least 80x24); the screen takes the last size when the
    transfer window closes, and the remote's stty says the same."""
    src, target = temp_dir(), temp_dir()
    data = os.urandom(2 << 20)
    with open(os.path.join(src, "big.bin"), "wb") as f:
        f.write(data)
    with Session() as s:
        start_vastrel(s, "exec:cd %s && sx -q big.bin 2>/dev/null; PS1='$ ' exec sh" %
                      shlex.quote(src), target)
        line_pid = children(vastrel_pid(s))[0]
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        got = os.path.join(target, "GOT.BIN")
        for at, (w, h), want in ((128 << 10, (120, 40), (40, 120)), (512 << 10, (40, 10), (24, 80)),
                                 (1 << 20, (100, 30), (30, 100))):
            wait_size(got, at)
            resize(s, w, h)
            seen = wait_until(lambda: line_size(line_pid) == want, 10,
                              "the line's size %r after the resize to %dx%d" % (want, w, h))
            check(seen and size_of(got) < len(data),
                  "the line got %r only after the transfer" % (want,))
        # The remote's prompt comes after the new layout: the report of the
        # end stands on top of it.
        s.wait_for("Transfer complete", timeout=90)
        scr = s.wait_for(r"^\$\s*$", timeout=10, regex=True)
        check("Transfer complete" in scr, "the report went with the new layout:\n" + scr)
        s.type("stty size")
        s.keys("Enter")
        s.wait_for(r"^30 100\s*$", timeout=10, regex=True)
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    with open(got, "rb") as f:
        check(equal_allowing_fill(f.read(), data), "the file received through the resizes differs")


HUP_WRAPPER = r"""
import os, signal, subprocess, sys
out = sys.argv[1]
# As a login shell does: the hang-up is passed on to the job.
signal.signal(signal.SIGHUP, lambda *a: child.send_signal(signal.SIGHUP))
child = subprocess.Popen(sys.argv[2:])
while True:
    try:
        code = child.wait()
        break
    except InterruptedError:
        pass
with open(out, "w") as f:
    f.write(str(code))
"""


def pane_killed():
    home = temp_dir()
    code_file = os.path.join(home, "code")
    pid_file = os.path.join(home, "line.pid")
    wrapper = os.path.join(home, "wrapper.py")
    with open(wrapper, "w") as f:
        f.write(HUP_WRAPPER)
    line = "exec:echo $$ > %s; exec sleep 100000" % shlex.quote(pid_file)
    with Session() as s:
        s._tmux("new-window", "-d", "-t", "main", "-n", "hup",
                "cd %s && VASTREL_LINE=%s %s %s %s %s" % (
                    shlex.quote(home), shlex.quote(line), shlex.quote(sys.executable),
                    shlex.quote(wrapper), shlex.quote(code_file),
                    shlex.quote(os.path.abspath(VASTREL_BIN))))
        deadline = time.monotonic() + 10
        while "Type ESCape for Menu" not in s._tmux("capture-pane", "-p", "-t", "hup").stdout:
            check(time.monotonic() < deadline, "the program did not start in the second window")
            time.sleep(0.05)
        wait_size(pid_file, 1)
        with open(pid_file) as f:
            line_pid = int(f.read())
        s._tmux("kill-pane", "-t", "hup")
        deadline = time.monotonic() + 10
        while not os.path.exists(code_file) or not open(code_file).read():
            check(time.monotonic() < deadline, "the program did not end after its pane was killed")
            time.sleep(0.05)
    with open(code_file) as f:
        code = int(f.read())
    check(code == 129, "exit status after SIGHUP %d (129 expected; negative: killed)" % code)
    deadline = time.monotonic() + 5
    while alive(line_pid):
        check(time.monotonic() < deadline, "the line's program %d outlived the program" % line_pid)
        time.sleep(0.05)


def terminal_modes(s):
    """The shell's terminal modes after the program: canonical, echo, signals,
    CR to NL and output processing."""
    s.shell("stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo|isig|icrnl|opost)' "
            "| tr '\\n' ' '; echo MODES\"\"-END")
    screen = s.wait_for(r"MODES-END\s*$", regex=True)
    row = [r for r in screen.split("\n") if r.endswith("MODES-END")][-1]
    return row.replace("MODES-END", "").split()


def sigterm(start, progress, line_pid_of, verify):
    def run():
        with Session() as s:
            home = start(s)
            pid = vastrel_pid(s)
            progress(home)
            line_pid = line_pid_of(pid)
            os.kill(pid, signal.SIGTERM)
            code = s.exit_code()
            check(code == 143, "exit code %d after SIGTERM" % code)
            modes = terminal_modes(s)
            check(sorted(modes) == sorted(["icanon", "echo", "isig", "icrnl", "opost"]),
                  "terminal modes after SIGTERM: %r" % modes)
            deadline = time.monotonic() + 5
            while alive(line_pid):
                check(time.monotonic() < deadline, "the line's program outlived the program")
                time.sleep(0.05)
        verify(home)
    return run


class XmodemTerm:
    def __init__(self):
        self.src, self.home = temp_dir(), temp_dir()
        self.data = os.urandom(8 << 20)
        with open(os.path.join(self.src, "big.bin"), "wb") as f:
            f.write(self.data)

    def start(self, s):
        start_vastrel(s, "exec:cd %s && exec sx -q big.bin 2>/dev/null" % shlex.quote(self.src),
                      self.home)
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        return self.home

    def progress(self, home):
        wait_size(os.path.join(home, "GOT.BIN"), 256 << 10)

    def verify(self, home):
        kept = check_prefix(os.path.join(home, "GOT.BIN"), self.data, "XMODEM receive", 128)
        print("  SIGTERM in an XMODEM receive: %d bytes kept" % kept)


class CaptureTerm:
    def __init__(self):
        self.home = temp_dir()
        self.text = b"".join(b"%06d captured while the signal comes\r\n" % i for i in range(200000))
        with open(os.path.join(self.home, "text.txt"), "wb") as f:
            f.write(self.text)

    def start(self, s):
        start_vastrel(s, "exec:stty -echo -onlcr; printf READY; read x; exec cat text.txt",
                      self.home)
        s.wait_for("READY")
        command(s, "c", "File to put text in: ")
        answer(s, "talk.cap")
        s.wait_for("Now saving text in TALK.CAP")
        s.keys("Enter")
        return self.home

    def progress(self, home):
        wait_size(os.path.join(home, "TALK.CAP"), 64 << 10)

    def verify(self, home):
        kept = check_prefix(os.path.join(home, "TALK.CAP"), self.text, "capture")
        print("  SIGTERM in a capture: %d bytes kept" % kept)


def only_child(pid):
    found = children(pid)
    check(len(found) == 1, "the line's program: %r" % found)
    return found[0]


if __name__ == "__main__":
    x, c = XmodemTerm(), CaptureTerm()
    run_cases([
        ("resized: drawn again, the program goes on", resized_screen_is_drawn_again),
        ("resized during an XMODEM receive: the file whole", transfer_through_resizes),
        ("the pane killed: SIGHUP, exit 129, the line's program ends", pane_killed),
        ("SIGTERM in an XMODEM receive", sigterm(x.start, x.progress, only_child, x.verify)),
        ("SIGTERM in a capture", sigterm(c.start, c.progress, only_child, c.verify)),
    ])
