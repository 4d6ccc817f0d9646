"""ZMODEM with lrzsz's sz and rz, over an exec: line and over the relay:
the start that a remote sz or rz asks for, the r and t commands in both
checks, a receive that resumes what a killed sender left (sz -r), and a
cancel from each side."""
import os
import shlex
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read, start_vastrel,  # noqa: E402
                      command, set_mode, answer, run_peer, wait_any)
from harness import run_cases  # noqa: E402
from faults_support import children, vastrel_pid  # noqa: E402

RECEIVE_END = ["All files received", "File reception error", "cancelled", "Keep trying?"]
SEND_END = ["All files transmitted", "File transmission error", "cancelled", "Keep trying?"]


def sources():
    files = temp_dir()
    random_file(os.path.join(files, "big.bin"), 1 << 20, 11)
    random_file(os.path.join(files, "two words.txt"), 1000, 12)
    random_file(os.path.join(files, "empty.bin"), 0, 13)
    random_file(os.path.join(files, "My Firmware-v1.2.3.tar.gz"), 3000, 15)
    random_file(os.path.join(files, "README"), 100, 16)
    # A date the receiver must keep.
    os.utime(os.path.join(files, "big.bin"), (1000000000, 1000000000))
    return files


def quit_program(s):
    """q once the prompt shows: a key typed right after ESC would go to the
    line with it."""
    command(s, "q")
    check(s.exit_code() == 0, "the program did not end with 0")


def check_same(got_path, sent_path, what):
    got, sent = read(got_path), read(sent_path)
    check(got == sent, "%s: %d bytes arrived for %d sent, or they differ" %
          (what, len(got), len(sent)))


def auto_receive_exec():
    """sz run as the line's program: its start header opens the receive
    at once, into the current directory; names in the sender's case (upper,
    lower and mixed), dates kept."""
    src = sources()
    target = temp_dir()
    with Session() as s:
        s.run_vastrel(line="exec:cd %s && sz -q big.bin 'two words.txt' empty.bin "
                      "'My Firmware-v1.2.3.tar.gz' README 2>/dev/null" % shlex.quote(src), cwd=target)
        s.wait_for("All files received", timeout=90)
        check("(ZMODEM)  (CRC-32)" in s.rows()[3], "label: %r" % s.rows()[3])
        quit_program(s)
    for name in ("big.bin", "two words.txt", "empty.bin", "My Firmware-v1.2.3.tar.gz", "README"):
        check_same(os.path.join(target, name), os.path.join(src, name), name)
    check(int(os.stat(os.path.join(target, "big.bin")).st_mtime) == 1000000000,
          "the sender's date was not kept")
    print("  sz on an exec: line, auto-started: three files equal, date kept")


def auto_receive_shell():
    """sz typed twice in a remote shell: each start opens the receive, the
    report stays while the shell prints its prompt, and the shell's words
    after sz come whole, with nothing of the session ("OO") among them."""
    src = sources()
    target = temp_dir()
    with Session() as s:
        s.run_vastrel(line="exec:cd %s && PS1='PROMPT> ' exec bash --norc -i" % shlex.quote(src),
                      cwd=target)
        s.wait_for("PROMPT>", timeout=20)
        for turn in range(2):
            s.type("sz -q big.bin; echo status$?=%d" % turn)
            s.keys("Enter")
            s.wait_for("All files received", timeout=90)
            screen = s.wait_for(r"status0=%d\s*\nPROMPT>" % turn, timeout=30, regex=True)
            check("All files received" in s.rows()[1],
                  "the report went with the prompt: %r" % s.rows()[1])
            check("OO" not in screen, "the session's end shows:\n%s" % screen)
            check_same(os.path.join(target, "big.bin"), os.path.join(src, "big.bin"),
                       "shell receive %d" % turn)
        check(os.path.exists(os.path.join(target, "big.bin.~1~")), "the first copy was not kept")
        quit_program(s)
    print("  sz typed in a remote shell twice: equal, report kept, the shell's words whole")


def auto_send_exec():
    """rz run as the line's program: its ZRINIT asks for the files; three
    files go, with lower-case names."""
    src = sources()
    peer = temp_dir()
    with Session() as s:
        s.run_vastrel(line="exec:cd %s && rz -q -y 2>/dev/null" % shlex.quote(peer), cwd=src)
        s.wait_for("File(s) to send: ", timeout=30)
        answer(s, "big.bin two*.txt empty.bin")
        s.wait_for("All files transmitted", timeout=90)
        quit_program(s)
    for name in ("big.bin", "two words.txt", "empty.bin"):
        check_same(os.path.join(peer, name), os.path.join(src, name), name)
    print("  rz on an exec: line, auto-started send: three files equal")


def receive_command_relay(crc):
    """The r command with sz started on the relay afterwards; with the
    check off, sz is not offered CRC-32 and sends CRC-16 frames."""
    src = sources()
    target = temp_dir()
    with Relay(latency=1) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "ZMODEM", crc)
        command(s, "r", "Disk or directory to put files, or * for current: ")
        answer(s, "*")
        s.wait_for("Waiting for the sender", timeout=30)
        sz = run_peer(["sz", "-q", "big.bin"], relay.a, src)
        s.wait_for("All files received", timeout=90)
        label = s.rows()[3]
        check(("(CRC-32)" if crc else "(CRC-16)") in label, "label: %r" % label)
        code = sz.wait(timeout=30)
        quit_program(s)
    check(code == 0, "sz exited with %r" % code)
    check_same(os.path.join(target, "big.bin"), os.path.join(src, "big.bin"), "relay receive")
    print("  r command, sz through the relay, %s: equal" % ("CRC-32" if crc else "CRC-16"))


def send_command_relay(crc):
    src = sources()
    peer = temp_dir()
    with Relay(latency=1) as relay, Session() as s:
        start_vastrel(s, relay.b, src)
        set_mode(s, "ZMODEM", crc)
        command(s, "t", "File(s) to send: ")
        answer(s, "big.bin")
        s.wait_for("Waiting for the receiver", timeout=30)
        rz = run_peer(["rz", "-q", "-y"], relay.a, peer)
        s.wait_for("All files transmitted", timeout=90)
        code = rz.wait(timeout=30)
        quit_program(s)
    check(code == 0, "rz exited with %r" % code)
    check_same(os.path.join(peer, "big.bin"), os.path.join(src, "big.bin"), "relay send")
    print("  t command, rz through the relay, %s: equal" % ("CRC-32" if crc else "CRC-16"))


def wait_size(path, size, timeout=60, poll=0.05):
    deadline = time.monotonic() + timeout
    while not (os.path.exists(path) and os.path.getsize(path) >= size):
        check(time.monotonic() < deadline, "%s never reached %d bytes" % (path, size))
        time.sleep(poll)


def resume_after_killed_sender():
    """sz -r on an exec: line is killed part-way: the line goes with it and
    the receive ends at once; a new session's sz -r resumes from what is on
    disk, without a backup, when resume is allowed (VASTREL_ZMODEM_RESUME).
    A file of that name the program did not leave short is kept instead, and
    so is any when resume is not allowed."""
    src = temp_dir()
    random_file(os.path.join(src, "big.bin"), 4 << 20, 14)
    target = temp_dir()
    got = os.path.join(target, "big.bin")
    line = "exec:cd %s && exec sz -q -r big.bin 2>/dev/null" % shlex.quote(src)
    allowed = {"VASTREL_ZMODEM_RESUME": "on"}
    with Session() as s:
        s.run_vastrel(line=line, cwd=target, env=allowed)
        pid = vastrel_pid(s)
        wait_size(got, 1 << 20, poll=0.002)
        for child in children(pid):
            os.kill(child, signal.SIGKILL)
        # The line goes with its program: the receive ends at once.
        s.wait_for("Line gone", timeout=30)
        quit_program(s)
    kept = os.path.getsize(got)
    sent = read(os.path.join(src, "big.bin"))
    check(kept < len(sent), "the whole file arrived before the kill")
    check(read(got) == sent[:kept], "the part kept differs")
    with Session() as s:
        s.run_vastrel(line=line, cwd=target, env=allowed)
        s.wait_for("All files received", timeout=90)
        quit_program(s)
    check_same(got, os.path.join(src, "big.bin"), "resumed receive")
    # Without the resume the old part would have been kept as a backup.
    check(not os.path.exists(got + ".~1~"), "the file was received again, not resumed")
    # A file of the name that this program did not leave short (another
    # date), and any file when resume is not allowed: kept, never appended to.
    for env, what in ((allowed, "not left short here"), ({}, "resume not allowed")):
        with open(got, "wb") as f:
            f.write(b"the user's own file\n")
        if not env:
            stat = os.stat(os.path.join(src, "big.bin"))
            os.utime(got, (stat.st_mtime, stat.st_mtime))
        with Session() as s:
            s.run_vastrel(line=line, cwd=target, env=env)
            s.wait_for("All files received", timeout=90)
            quit_program(s)
        check_same(got, os.path.join(src, "big.bin"), what)
        backups = sorted(n for n in os.listdir(target) if n.startswith("big.bin.~"))
        check(backups and read(os.path.join(target, backups[-1])) == b"the user's own file\n",
              "%s: the old file was not kept (%r)" % (what, backups))
        for name in backups:
            os.remove(os.path.join(target, name))
    print("  sz -r killed after %d bytes, resumed: equal; other files kept" % kept)


def cancel_key_during_send():
    """The cancel key, "Keep trying?", n: the CANs end rz, which keeps
    nothing wrong reported good (its exit status is a failure)."""
    src = sources()
    peer = temp_dir()
    with Relay(pace=100000) as relay, Session() as s:
        start_vastrel(s, relay.b, src)
        set_mode(s, "ZMODEM", True)
        command(s, "t", "File(s) to send: ")
        answer(s, "big.bin")
        s.wait_for("Waiting for the receiver", timeout=30)
        rz = run_peer(["rz", "-q", "-y"], relay.a, peer)
        wait_size(os.path.join(peer, "big.bin"), 100000)
        s.keys("Escape")
        s.wait_for("Keep trying? [y,n]", timeout=30)
        s.type("n")
        s.wait_for("Transfer cancelled", timeout=30)
        code = rz.wait(timeout=30)
        quit_program(s)
    check(code != 0, "rz reported success after the cancel")
    print("  cancel key during a send: rz ended with %d" % code)


def cancel_from_sender():
    """CANs from the far end during a receive end it with the report."""
    src = sources()
    target = temp_dir()
    with Relay(pace=100000) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "ZMODEM", True)
        command(s, "r", "Disk or directory")
        answer(s, "*")
        s.wait_for("Waiting for the sender", timeout=30)
        sz = run_peer(["sz", "-q", "big.bin"], relay.a, src)
        wait_size(os.path.join(target, "big.bin"), 100000)
        sz.kill()
        sz.wait()
        fd = os.open(relay.a, os.O_RDWR | os.O_NOCTTY)
        os.write(fd, b"\x18" * 8 + b"\x08" * 8)
        os.close(fd)
        end = wait_any(s, RECEIVE_END, 60)
        check(end == "cancelled", "after the CANs: %r" % s.rows()[1])
        check("cancelled by the sender" in s.rows()[1], "status: %r" % s.rows()[1])
        quit_program(s)
    print("  CANs from the sender: cancelled by the sender")


def two_vastrels():
    """One program's t starts the other's receive by itself."""
    src = sources()
    target = temp_dir()
    with Relay(latency=1) as relay, Session() as a, Session() as b:
        start_vastrel(b, relay.b, target)
        start_vastrel(a, relay.a, src)
        set_mode(a, "ZMODEM", True)
        command(a, "t", "File(s) to send: ")
        answer(a, "big.bin two*.txt empty.bin")
        a.wait_for("All files transmitted", timeout=90)
        b.wait_for("All files received", timeout=30)
        quit_program(a)
        quit_program(b)
    for name in ("big.bin", "two words.txt", "empty.bin"):
        check_same(os.path.join(target, name), os.path.join(src, name), name)
    print("  Vastrel to Vastrel: three files equal")


def main():
    run_cases([
        ("sz auto-started on an exec: line", auto_receive_exec),
        ("sz typed in a remote shell", auto_receive_shell),
        ("rz auto-started on an exec: line", auto_send_exec),
        ("r from sz through the relay, CRC-32", lambda: receive_command_relay(True)),
        ("r from sz through the relay, CRC-16", lambda: receive_command_relay(False)),
        ("t to rz through the relay, CRC-32", lambda: send_command_relay(True)),
        ("t to rz through the relay, CRC-16", lambda: send_command_relay(False)),
        ("resume after a killed sz -r", resume_after_killed_sender),
        ("cancel key during a send", cancel_key_during_send),
        ("cancel from the sender", cancel_from_sender),
        ("two Vastrels", two_vastrels),
    ])


if __name__ == "__main__":
    main()
