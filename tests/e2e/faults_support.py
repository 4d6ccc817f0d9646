"""Helpers of the fault scripts (tests/e2e/test_faults_*.py): the program's
process and its line's child found from the tmux pane, a C-Kermit on a
pseudo-terminal of its own, a loopback TCP line bridged to such a peer, and
the checks that a partial file holds only what was sent, in order."""
import fcntl
import os
import select
import socket
import subprocess
import sys
import termios
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

from xfer_e2e import (Session, Relay, Failure, check, temp_dir, start_vastrel,  # noqa: E402,F401
                      command, set_mode, answer, run_peer, stop, wait_any, RX_REQUEST_HOLD)
from harness import VASTREL_BIN, run_cases  # noqa: E402,F401


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def vastrel_pid(session, timeout=10):
    """The program started from the pane's shell."""
    pane = int(session._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").stdout)
    binary = os.path.realpath(VASTREL_BIN)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in children(pane):
            try:
                if os.readlink("/proc/%d/exe" % pid) == binary:
                    return pid
            except OSError:
                pass
        time.sleep(0.05)
    raise Failure("the program's process was not found under the pane")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def check_not_spinning(pid, seconds=2.0):
    """A program that waits on a dead line must idle, not loop."""
    before = cpu_seconds(pid)
    time.sleep(seconds)
    used = cpu_seconds(pid) - before
    check(used < 0.5 * seconds, "the program used %.2f s of CPU in %.1f s on a dead line" %
          (used, seconds))


def set_kermit(session):
    command(session, "n", "K)ermit")
    session.type("k")
    session.wait_for("KERMIT")
    session.keys("Enter")
    session.wait_gone("K)ermit")


def kermit_on(path, action, cwd, script=None):
    """C-Kermit with the terminal at path as its line and controlling
    terminal (it sends nothing on a terminal that is not its own); a
    command file, when given, goes first as C-Kermit wants it."""
    def child():
        os.setsid()
        line = os.open(path, os.O_RDWR)
        fcntl.ioctl(line, termios.TIOCSCTTY, 0)
        os.dup2(line, 0)
        os.dup2(line, 1)
    first = [script] if script else []
    return subprocess.Popen(["kermit"] + first + ["-Y", "-q", "-i"] + action, cwd=cwd,
                            preexec_fn=child, stderr=subprocess.DEVNULL)


class TcpPeer:
    """A loopback TCP server whose one connection is bridged to a C-Kermit
    on a pseudo-terminal; the peer starts when go() is called, and close()
    ends the connection from the server's side (the TCP peer goes away)."""

    def __init__(self, action, cwd):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.action, self.cwd = action, cwd
        self.started = threading.Event()
        self.closing = threading.Event()
        self.peer = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def go(self):
        self.started.set()

    def _serve(self):
        conn, _ = self.listener.accept()
        self.started.wait()
        master, slave = os.openpty()
        tty.setraw(slave)
        self.peer = kermit_on(os.ttyname(slave), self.action, self.cwd)
        os.close(slave)
        try:
            while not self.closing.is_set():
                ready, _, _ = select.select([conn, master], [], [], 0.05)
                if conn in ready:
                    data = conn.recv(65536)
                    if not data:
                        break
                    os.write(master, data)
                if master in ready:
                    try:
                        data = os.read(master, 65536)
                    except OSError:
                        break
                    conn.sendall(data)
        finally:
            conn.close()
            self.listener.close()
            stop(self.peer)
            os.close(master)

    def close(self):
        self.closing.set()
        self.thread.join(timeout=10)


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def wait_size(path, at_least, timeout=60):
    deadline = time.monotonic() + timeout
    while size_of(path) < at_least:
        if time.monotonic() > deadline:
            raise Failure("%s reached only %d bytes, waited for %d" %
                          (path, size_of(path), at_least))
        time.sleep(0.02)


def check_prefix(path, sent, what, block=1):
    """The file holds the start of what was sent, nothing else, and not all
    of it; block > 1: whole blocks only."""
    check(os.path.exists(path), "%s: %s is missing (there: %s)" %
          (what, path, os.listdir(os.path.dirname(path))))
    with open(path, "rb") as f:
        got = f.read()
    check(0 < len(got) < len(sent), "%s: %d bytes kept of %d" % (what, len(got), len(sent)))
    check(len(got) % block == 0, "%s: %d bytes is not whole blocks of %d" % (what, len(got), block))
    if got != sent[:len(got)]:
        first = next(i for i in range(len(got)) if got[i] != sent[i])
        raise Failure("%s: the kept %d bytes differ from what was sent at byte %d" %
                      (what, len(got), first))
    return len(got)
