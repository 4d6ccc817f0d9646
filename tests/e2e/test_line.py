"""The line of today, on real pseudo-terminal pairs made by socat and driven
in tmux: the command line (help, version, a bad word), rates of 115200,
921600, 4000000 and one outside every table read back with the kernel's
termios calls, framing and flow control read back, a second program and a
held lock file refused with the holder's process id, a stale lock taken
over and the lock file gone at exit and at SIGTERM, socat killed in the
middle of a session and started again (the message, the reopen, typing
reaching the far end again), an exec: program that exits with 3 and is
started again from the prompt, and a TCP peer that closes during a KERMIT
send ending it within 2 s."""
import os
import shlex
import signal
import socket
import subprocess
import sys
import termios
import threading
import time

from harness import (VASTREL_BIN, Failure, Session, check, command, line_rate, run_cases,
                     temp_dir, wait_until)

BINARY = os.path.abspath(VASTREL_BIN)


class PtyPair:
    """socat's two linked pseudo-terminals, a and b, in a directory."""

    def __init__(self, directory=None):
        self.dir = directory or temp_dir("vastrel-line-")
        self.a = os.path.join(self.dir, "ttyA")
        self.b = os.path.join(self.dir, "ttyB")
        self.proc = None
        self.start()

    def start(self):
        self.proc = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=%s" % self.a, "pty,raw,echo=0,link=%s" % self.b],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.a) and os.path.exists(self.b), 10,
                   "socat's links")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def open_b(self):
        return os.open(self.b, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()


def read_until(fd, text, timeout=10):
    got = b""
    deadline = time.monotonic() + timeout
    while text.encode() not in got:
        if time.monotonic() > deadline:
            raise Failure("the far end got %r, not %r" % (got, text))
        try:
            got += os.read(fd, 4096)
        except BlockingIOError:
            time.sleep(0.02)
    return got


def program_pid(session):
    pane = int(session._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").stdout)

    def find():
        for task in os.listdir("/proc/%d/task" % pane):
            with open("/proc/%d/task/%s/children" % (pane, task)) as f:
                for pid in f.read().split():
                    try:
                        if os.readlink("/proc/%s/exe" % pid) == os.path.realpath(BINARY):
                            return int(pid)
                    except OSError:
                        pass
        return None
    return wait_until(find, 10, "the program's process")


def start(session, args, lock_dir, cwd=None):
    session.run_vastrel(cwd=cwd or lock_dir, env={"VASTREL_LOCK_DIR": lock_dir}, args=args)


def status_rows(session):
    """ESC ? and the status screen's rows; the cancel key closes it."""
    command(session, "?", "Type ESCape to continue: ")
    rows = session.rows()
    session.keys("Escape")
    session.wait_gone("Type ESCape to continue: ")
    return rows


def command_line_words():
    def run(*args, env=None):
        return subprocess.run([BINARY] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=30,
                              env=dict(env or {}, PATH=os.environ.get("PATH", "/usr/bin:/bin")))
    for flag in ("--help", "-h"):
        r = run(flag)
        check(r.returncode == 0 and r.stdout.startswith("usage: vastrel [OPTIONS] [LINE]"),
              "%s: %d %r" % (flag, r.returncode, r.stdout[:80]))
        for option in ("--baud", "--framing", "--flow", "--capture", "--drive", "--esc-wait"):
            check(option in r.stdout, "%s does not name %s" % (flag, option))
    for flag in ("--version", "-V"):
        r = run(flag)
        check(r.returncode == 0 and r.stdout == "vastrel 3.4\n", "%s: %r" % (flag, r.stdout))
    for args, reason in ((["--baud", "12"], "--baud '12': not a rate"),
                         (["--framing", "9Q9"], "not a framing"),
                         (["--bogus"], "unknown option --bogus"),
                         (["/dev/ttyS0", "/dev/ttyS1"], "more than one line")):
        r = run(*args)
        check(r.returncode == 2 and reason in r.stderr and r.stdout == "",
              "%r: exit %d, %r" % (args, r.returncode, r.stderr))
    # Bad values at the start, from the environment or the line's name: one
    # line with the value's controls shown, exit 2.
    for env, args, reason in (({"VASTREL_ESC_WAIT": "soon"}, [], "VASTREL_ESC_WAIT 'soon': not a time"),
                              ({"VASTREL_BAUD": "\x1b[2Jfast"}, [], "VASTREL_BAUD '^[[2Jfast': not a rate"),
                              ({"VASTREL_CHARSET": "klingon"}, [], "VASTREL_CHARSET 'klingon'"),
                              ({}, ["tcp:localhost:99999"], "not a port from 1 to 65535"),
                              ({}, ["exec:"], "line 'exec:': exec: needs a command")):
        r = run(*args, env=env)
        first = r.stderr.split("\n")[0]
        check(r.returncode == 2 and reason in first and "\x1b" not in r.stderr and r.stdout == "",
              "%r %r: exit %d, %r" % (env, args, r.returncode, r.stderr))


def rates_and_framing():
    locks = temp_dir()
    with PtyPair() as pair, Session() as s:
        start(s, "-b 921600 -F 8N2 -f rts %s" % shlex.quote(pair.a), locks)
        s.wait_for("Type ESCape for Menu")
        fd = os.open(pair.a, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            wait_until(lambda: line_rate(fd) == (921600, 921600), 10, "921600 on the port")
            cflag = termios.tcgetattr(fd)[2]
            check(cflag & termios.CSTOPB and cflag & termios.CRTSCTS,
                  "8N2 with RTS/CTS not set: cflag %o" % cflag)
            for rate in ("115200", "4000000", "123457"):
                command(s, "b", "50 to 4000000, CR] ")
                s.type(rate)
                s.keys("Enter")
                wait_until(lambda: line_rate(fd) == (int(rate), int(rate)), 10,
                           "%s on the port, have %r" % (rate, line_rate(fd)))
            # XON/XOFF in place of RTS/CTS, one stop bit, from the l command.
            command(s, "l", "F)low off: ")
            s.type("x1")
            s.keys("Enter")
            s.wait_for("8N1, XON/XOFF flow")

            def xon():
                attrs = termios.tcgetattr(fd)
                return (attrs[0] & termios.IXON and attrs[0] & termios.IXOFF and
                        not attrs[2] & termios.CRTSCTS and not attrs[2] & termios.CSTOPB)
            wait_until(xon, 10, "XON/XOFF without RTS/CTS on the port")
            rows = status_rows(s)
            check("123457 baud  8N1, XON/XOFF flow" in rows[7], "status row 7: %r" % rows[7])
            check(("Line " + pair.a) in rows[13], "status row 13: %r" % rows[13])
        finally:
            os.close(fd)
        code = s.quit()
        check(code == 0, "exit code %d" % code)


def locks():
    locks_dir = temp_dir()
    with PtyPair() as pair:
        # The lock names the device the link leads to, as UUCP locks do.
        lock = os.path.join(locks_dir, "LCK.." + os.path.basename(os.path.realpath(pair.a)))
        # A lock held by a live process refuses the port and names it; the
        # screen reads cleanly: the frame, the design's words, the reason.
        holder = subprocess.Popen(["sleep", "60"])
        try:
            with open(lock, "w") as f:
                f.write("%10d\n" % holder.pid)
            with Session() as s:
                start(s, shlex.quote(pair.a), locks_dir)
                scr = s.wait_for(r"EXIT=(\d+);", regex=True)
                rows = s.rows()
                check("EXIT=1;" in scr, "a held lock: not exit 1:\n" + scr)
                check(rows[3].startswith("\u2514") and rows[3].endswith("\u2518"),
                      "the banner's frame is broken: %r" % rows[3])
                check(rows[4].startswith("Requires MS-DOS version 2.05 or later ... sorry."),
                      "row 4: %r" % rows[4])
                check(rows[5].startswith("%s: locked by process %d" % (pair.a, holder.pid)),
                      "row 5: %r" % rows[5])
                check("EXIT=1;" in rows[6] and "locked" not in "".join(rows[6:]),
                      "the shell's prompt is not below the reason:\n" + scr)
        finally:
            holder.kill()
            holder.wait()
        # The holder is gone: its lock is stale and taken over.
        with Session() as s:
            start(s, shlex.quote(pair.a), locks_dir)
            s.wait_for("Type ESCape for Menu")
            first = program_pid(s)
            with open(lock) as f:
                check(int(f.read()) == first, "the lock file does not hold our pid")
            # A second program is refused, naming the first: by the flock, and
            # by it alone when it looks for lock files in another directory.
            with Session() as t:
                start(t, shlex.quote(pair.a), locks_dir)
                scr = t.wait_for(r"EXIT=(\d+);", regex=True)
                check("EXIT=1;" in scr and "by process %d" % first in scr,
                      "second program on a locked port:\n" + scr)
                other = temp_dir()
                start(t, shlex.quote(pair.a), other)
                scr = t.wait_for(r"in use by process %d" % first, regex=True)
                check(not os.listdir(other), "the refused program left %r" % os.listdir(other))
            # SIGTERM: the lock file goes with the program.
            os.kill(first, signal.SIGTERM)
            s.wait_for(r"EXIT=\d+;", regex=True)
            check(not os.path.exists(lock), "the lock file stayed after SIGTERM")
        # And at a quit.
        with Session() as s:
            start(s, shlex.quote(pair.a), locks_dir)
            s.wait_for("Type ESCape for Menu")
            check(os.path.exists(lock), "no lock file while the port is open")
            check(s.quit() == 0, "quit")
            check(not os.path.exists(lock), "the lock file stayed after quit")


def exclusive_mode_given_back():
    """The port is exclusive while open; after a quit and after SIGTERM
    another user's program can open it again."""
    locks_dir = temp_dir()
    as_other = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    opener = as_other + [sys.executable, "-c",
                         "import os, sys; os.close(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY))"]
    with PtyPair() as pair:
        device = os.path.realpath(pair.a)
        os.chmod(device, 0o666)
        for way in ("quit", "SIGTERM"):
            with Session() as s:
                start(s, shlex.quote(pair.a), locks_dir)
                s.wait_for("Type ESCape for Menu")
                if as_other:  # root opens an exclusive port anyway
                    r = subprocess.run(opener + [device], capture_output=True, text=True, timeout=20)
                    check(r.returncode != 0, "another user opened the port while it was in use")
                if way == "quit":
                    check(s.quit() == 0, "quit")
                else:
                    os.kill(program_pid(s), signal.SIGTERM)
                    s.wait_for(r"EXIT=\d+;", regex=True)
            r = subprocess.run(opener + [device], capture_output=True, text=True, timeout=20)
            check(r.returncode == 0, "after %s the port stayed exclusive: %s" % (way, r.stderr.strip()))


def socat_restarted():
    locks_dir = temp_dir()
    with PtyPair() as pair, Session() as s:
        start(s, "-b 115200 %s" % shlex.quote(pair.a), locks_dir)
        s.wait_for("Type ESCape for Menu")
        fd = pair.open_b()
        s.type("hello")
        read_until(fd, "hello")
        os.close(fd)
        pair.kill()
        gone = time.monotonic()
        s.wait_for("Line gone: %s hung up" % pair.a, timeout=10)
        print("  the line's message %.2f s after socat was killed" % (time.monotonic() - gone))
        rows = status_rows(s)
        check("Line gone: %s" % pair.a in rows[13], "status row 13: %r" % rows[13])
        check(not os.path.exists(os.path.join(locks_dir, "LCK..ttyA")),
              "the lock stayed on a gone port")
        pair.start()
        s.wait_for("Line back: %s" % pair.a, timeout=10)
        fd = pair.open_b()
        try:
            wait_until(lambda: line_rate(os.open(pair.a, os.O_RDWR | os.O_NOCTTY)) == (115200, 115200),
                       5, "the reopened port at 115200")
            s.type("again")
            read_until(fd, "again")
        finally:
            os.close(fd)
        code = s.quit()
        check(code == 0, "exit code %d" % code)


def exec_exit_3():
    with Session() as s:
        work = temp_dir()
        start(s, shlex.quote("exec:echo started; sleep 1; exit 3"), work)
        s.wait_for("Line gone: exec:echo started; sleep 1; exit 3 ended with exit status 3",
                   timeout=15)
        command(s, "o")
        s.wait_for("Line open again", timeout=10)
        s.wait_for("Line gone: exec:", timeout=15)
        code = s.quit()
        check(code == 0, "exit code %d after the line went away" % code)


def kermit_send_tcp_closes():
    """A server that takes the connection, passes it to gkermit -r, and cuts
    it once part of the file has arrived."""
    src, peer_dir = temp_dir(), temp_dir()
    with open(os.path.join(src, "big.bin"), "wb") as f:
        f.write(os.urandom(4 << 20))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    cut = threading.Event()
    done = {}

    def serve():
        conn, _ = listener.accept()
        kermit = subprocess.Popen(["gkermit", "-q", "-i", "-w", "-r"], cwd=peer_dir,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        out = os.path.join(peer_dir, "big.bin")

        def back():
            while True:
                data = kermit.stdout.read1(4096)
                if not data:
                    break
                try:
                    conn.sendall(data)
                except OSError:
                    break
        threading.Thread(target=back, daemon=True).start()
        conn.settimeout(0.05)
        while not (os.path.exists(out) and os.path.getsize(out) > 256 * 1024):
            try:
                data = conn.recv(4096)
            except socket.timeout:
                continue
            if not data:
                break
            kermit.stdin.write(data)
            kermit.stdin.flush()
        done["at"] = time.monotonic()
        conn.shutdown(socket.SHUT_RDWR)
        conn.close()
        cut.set()
        kermit.kill()
        kermit.wait()

    threading.Thread(target=serve, daemon=True).start()
    with Session() as s:
        start(s, "-m kermit tcp:127.0.0.1:%d" % port, src)
        s.wait_for("Type ESCape for Menu")
        command(s, "t", "File(s) to send: ")
        s.type("big.bin")
        s.keys("Enter")
        check(cut.wait(60), "the peer never got a quarter of the file")
        s.wait_for("File Not Transferred", timeout=10)
        took = time.monotonic() - done["at"]
        print("  the KERMIT send ended %.2f s after the peer closed" % took)
        check(took < 2.0, "the send took %.2f s to end on a closed connection" % took)
        s.wait_for("Line gone: tcp:127.0.0.1:%d closed by the remote" % port, timeout=10)

        code = s.quit()
        check(code == 0, "exit code %d" % code)
    listener.close()


if __name__ == "__main__":
    run_cases([
        ("the command line: help, version, bad words", command_line_words),
        ("rates, framing and flow control read back", rates_and_framing),
        ("locks: held, stale, a second program, gone at exit", locks),
        ("the port's exclusive mode given back at a quit and at SIGTERM", exclusive_mode_given_back),
        ("socat killed and started again", socat_restarted),
        ("an exec: program that exits with 3, started again", exec_exit_3),
        ("a TCP peer closes during a KERMIT send", kermit_send_tcp_closes),
    ])
