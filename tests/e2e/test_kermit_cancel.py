"""A cancelled KERMIT transfer tells C-Kermit, in the remote shell (the
default line), as a person would use it: `kermit -s` or `kermit -r` typed at
the prompt, R or T, then ESC and "n" at "Keep trying?".  C-Kermit must exit
soon after (the shell prints its exit status), nothing it still sent may
reach the shell as typed input, and the shell must take a command again.
Each row a profile of C-Kermit: classic (stop and wait), sliding windows,
streaming."""
import os
import shlex
import time

from harness import Session, check, command, temp_dir, run_cases
from test_kermit_ckermit import start, CLASSIC

PEER_EXIT = 30  # seconds C-Kermit may take to see the error packet and leave


def profiles(directory):
    paths = {}
    for name, text in (("classic", CLASSIC), ("window", "set streaming off\n"),
                       ("streaming", "")):
        path = os.path.join(directory, name + ".ksc")
        with open(path, "w") as f:
            f.write(text)
        paths[name] = path
    return paths


def cancel(s):
    s.keys("Escape")
    s.wait_for("Keep trying?", timeout=10)
    s.type("n")


def peer_left(s):
    scr = s.wait_for("KERMIT-EXIT=", timeout=PEER_EXIT)
    # Packets that reached the shell as typed text would be run as commands.
    check("command not found" not in scr, "the shell got packets as input:\n%s" % scr)
    s.shell("echo alive-$((6*7))")
    s.wait_for("alive-42", timeout=10)


def receive_row(profile, source):
    home = temp_dir()
    with Session() as s:
        start(s, None, home)
        s.wait_for(r"^[$#]", regex=True)
        s.shell("cd %s && kermit %s -Y -q -i -s big.bin; echo KERMIT-EXIT=$?" %
                (shlex.quote(source), shlex.quote(profile)))
        command(s, "r", "Disk or directory to put files in, or * for default: ")
        s.type("*")
        s.keys("Enter")
        s.wait_for("Awaiting Data Block", timeout=20)
        began = time.monotonic()
        cancel(s)
        s.wait_for("File Not Transferred", timeout=15)
        peer_left(s)
        took = time.monotonic() - began
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    return took


def send_row(profile, source):
    there = temp_dir()
    with Session() as s:
        start(s, None, source)
        s.wait_for(r"^[$#]", regex=True)
        s.shell("cd %s && kermit %s -Y -q -i -r; echo KERMIT-EXIT=$?" %
                (shlex.quote(there), shlex.quote(profile)))
        command(s, "t", "File(s) to send: ")
        s.type("big.bin")
        s.keys("Enter")
        s.wait_for("Sending Data Block", timeout=20)
        began = time.monotonic()
        cancel(s)
        s.wait_for("File Not Transferred", timeout=15)
        peer_left(s)
        took = time.monotonic() - began
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    return took


def main():
    source = temp_dir()
    # Big enough that every profile is still busy when the cancel comes.
    with open(os.path.join(source, "big.bin"), "wb") as f:
        f.write(os.urandom(64 << 20))
    paths = profiles(temp_dir())
    cases = []
    for name in ("classic", "window", "streaming"):
        for way, row in (("receive", receive_row), ("send", send_row)):
            def case(row=row, path=paths[name], label="%s %s" % (way, name)):
                print("  %s: C-Kermit gone %.1f s after the cancel" % (label, row(path, source)))
            cases.append(("%s, %s" % (way, name), case))
    run_cases(cases)


if __name__ == "__main__":
    main()
