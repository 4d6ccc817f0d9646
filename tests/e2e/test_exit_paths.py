"""Ways out that are not the quit command, and a start without the standard
descriptors, with the real vastrel in tmux.

- An ending signal (SIGTERM, SIGINT, SIGQUIT sent to the program, SIGHUP by
  closing its terminal) while capture is on: the file holds the text that
  waited in memory.  The same for an ASCII receive.
- A prompt the remote leaves waiting reaches the capture file while the
  program runs on, so `tail -f` shows it.
- Started with standard input (and output) closed: nothing reaches the line
  that nobody typed.

The text each case looks for is also run in a plain tmux pane, to be sure
the remote prints what the case expects."""
import os
import signal
import subprocess
import time

from harness import command, Failure, Session, check, run_cases, temp_dir

SHELL = "exec:PS1='$ ' exec sh -i"


def program_pid(s, timeout=10.0):
    """The pid of the program the pane's shell runs in the foreground."""
    shell_pid = s._tmux("list-panes", "-t", "main", "-F", "#{pane_pid}").stdout.split()[0]
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["pgrep", "-P", shell_pid, "-x", "vastrel"],
                               stdout=subprocess.PIPE, text=True).stdout.split()
        if found:
            return int(found[0])
        time.sleep(0.05)
    raise Failure("no vastrel under the pane's shell")


def file_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def wait_file(path, pred, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while True:
        got = file_bytes(path)
        if got is not None and pred(got):
            return got
        if time.monotonic() > deadline:
            raise Failure("%s: %s holds %r" % (what, os.path.basename(path), got))
        time.sleep(0.05)


def plain_shows(command_line, text):
    """Plain tmux runs the same command; the screen shows text."""
    with Session() as p:
        p.shell(command_line)
        p.wait_for(text)


def start_capture(s, name):
    command(s, "c", "File to put text in: ")
    s.type(name)
    s.keys("Enter")
    s.wait_for("Now saving text in " + name.upper())


def shell_line(s, line, shows):
    s.type(line)
    s.keys("Enter")
    s.wait_for(shows)


def end_by(s, how, pid):
    """Ends the program the way a case names; returns its exit code, or None
    when the terminal itself went away."""
    if how == "SIGHUP":
        s.close()  # the terminal window goes: the kernel hangs up the program
        return None
    os.kill(pid, getattr(signal, how))
    return s.exit_code(timeout=15)


def capture_at(how):
    def case():
        drive = temp_dir()
        plain_shows("echo mark-$((6*7))", "mark-42")
        s = Session()
        try:
            s.run_vastrel(line=SHELL, cwd=drive)
            s.wait_for("Type ESCape for Menu")
            s.wait_for(r"^\$\s*$", regex=True)
            pid = program_pid(s)
            start_capture(s, "sig.log")
            shell_line(s, "echo mark-$((6*7))", "mark-42")
            code = end_by(s, how, pid)
            if code is not None:
                check(code == 128 + getattr(signal, how), "exit code %d after %s" % (code, how))
        finally:
            s.close()
        got = wait_file(os.path.join(drive, "SIG.LOG"), lambda b: b"mark-42\r\n" in b,
                        "capture after " + how)
        check(b"echo mark-$((6*7))" in got, "the typed command is missing: %r" % got)
    return case


def receive_at_signal():
    drive = temp_dir()
    text = b"".join(b"row %03d of the text\r\n" % i for i in range(40))
    with open(os.path.join(drive, "text.bin"), "wb") as f:
        f.write(text)
    line = "exec:stty -echo -onlcr; printf READY; read x; cat text.bin; printf END; exec sleep 600"
    with Session() as s:
        s.run_vastrel(line=line, cwd=drive)
        s.wait_for("READY")
        pid = program_pid(s)
        command(s, "n", "A)scii")
        s.type("a")
        s.wait_for("ASCII")
        s.keys("Enter")
        command(s, "r", "File to save text in: ")
        s.type("got.txt")
        s.keys("Enter")
        s.keys("Enter")
        s.wait_for("END")
        # Fewer than a block's 512 bytes since the last write: all of it waits.
        os.kill(pid, signal.SIGTERM)
        code = s.exit_code(timeout=15)
        check(code == 128 + signal.SIGTERM, "exit code %d" % code)
    got = file_bytes(os.path.join(drive, "GOT.TXT"))
    check(got == text + b"END", "received file holds %r" % (got[-60:] if got else got))


def waiting_prompt_is_written():
    drive = temp_dir()
    plain_shows("printf 'answer%s ' '>'", "answer>")
    with Session() as s:
        s.run_vastrel(line=SHELL, cwd=drive)
        s.wait_for("Type ESCape for Menu")
        s.wait_for(r"^\$\s*$", regex=True)
        start_capture(s, "tail.log")
        # The remote asks and waits: a few bytes, then a quiet line.
        s.type("printf 'answer%s ' '>'; read reply")
        s.keys("Enter")
        s.wait_for("answer>")
        got = wait_file(os.path.join(drive, "TAIL.LOG"), lambda b: b.endswith(b"answer> "),
                        "the waiting prompt while capture runs on")
        check(b"read reply" in got, "the command is missing: %r" % got)
        s.type("done")
        s.keys("Enter")
        s.wait_for(r"^\$\s*$", regex=True)
        check(s.quit() == 0, "quit failed")


def closed_descriptors(*closed):
    redirections = " ".join("%d>&-" % fd if fd else "0<&-" for fd in closed)

    def case():
        drive = temp_dir()
        out = os.path.join(drive, "line.out")
        ready = os.path.join(drive, "ready")
        # The remote records what reaches it; nothing is typed in this case.
        line = "exec:stty raw -echo; touch %s; exec cat > %s" % (ready, out)
        with Session() as s:
            s.run_vastrel(line=line, cwd=drive, args=redirections)
            pid = program_pid(s)
            wait_file(ready, lambda b: True, "the line's program did not start")
            # What was closed is /dev/null, not a descriptor the program opened.
            for fd in closed:
                target = os.readlink("/proc/%d/fd/%d" % (pid, fd))
                check(target == "/dev/null", "descriptor %d is %s" % (fd, target))
            # The tick alone used to type about 60 bytes a second: a second and
            # a half with nothing at the line is far past it.
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                got = file_bytes(out)
                check(not got, "bytes reached the line: %r" % got)
                time.sleep(0.05)
            check(os.path.exists("/proc/%d" % pid), "the program ended by itself")
            os.kill(pid, signal.SIGTERM)
            code = s.exit_code(timeout=15)
            check(code == 128 + signal.SIGTERM, "exit code %d" % code)
        check(not file_bytes(out), "bytes reached the line: %r" % file_bytes(out))
    return case


def main():
    run_cases([
        ("capture written at SIGTERM", capture_at("SIGTERM")),
        ("capture written at SIGINT", capture_at("SIGINT")),
        ("capture written at SIGQUIT", capture_at("SIGQUIT")),
        ("capture written when the terminal closes (SIGHUP)", capture_at("SIGHUP")),
        ("ASCII receive written at SIGTERM", receive_at_signal),
        ("a waiting prompt reaches the capture file", waiting_prompt_is_written),
        ("standard input closed", closed_descriptors(0)),
        ("standard input and output closed", closed_descriptors(0, 1)),
        ("all three standard descriptors closed", closed_descriptors(0, 1, 2)),
    ])


if __name__ == "__main__":
    main()
